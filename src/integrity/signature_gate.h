#ifndef VELM_INTEGRITY_SIGNATURE_GATE_H_
#define VELM_INTEGRITY_SIGNATURE_GATE_H_

#include <string>

#include "integrity/signature_verifier.h"

namespace velm {

class MessageTarget;

// The window that asks the gate about a file: it receives the gate's messages and owns the
// message box the gate shows when the file is refused. Called on the caller's thread.
class SignatureGateWindow {
 public:
  virtual ~SignatureGateWindow() = default;
  virtual MessageTarget& messages() = 0;
  // Brings the window to the front so that the message box is seen.
  virtual void BringIntoView() = 0;
  // A message box titled with the application name; returns the answer.
  virtual int ShowMessageBox(const std::string& text, unsigned style) = 0;
};

// True when the last characters of `path` name a file type the installation runs: ".exe",
// ".msi", ".cab" or ".mst", or with `accept_partial_names` the same followed by ".partial"
// (ignoring case).
bool IsSignedInstallFileType(const std::string& path, bool accept_partial_names);

// The installation's signature gate: refuses a file of another type (WM_INSTALL_FAILED, exit
// code 218), checks the signature and, when it fails, reports why, tells the user and posts
// WM_SIGNATURE_FAILED. Returns true only for a verified file of an accepted signer.
bool CheckInstallFileSignature(SignatureVerifier& verifier,
                               const std::string& path,
                               bool allow_offer_partners,
                               bool lifetime_signing,
                               bool allow_cleaner,
                               bool accept_partial_names,
                               SignatureGateWindow& window);

}  // namespace velm

#endif  // VELM_INTEGRITY_SIGNATURE_GATE_H_
