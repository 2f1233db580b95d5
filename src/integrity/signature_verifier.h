#ifndef VELM_INTEGRITY_SIGNATURE_VERIFIER_H_
#define VELM_INTEGRITY_SIGNATURE_VERIFIER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/trust_verifier.h"

namespace velm {

class ActionTrackerInterface;
class Settings;

// The publisher names of the partners whose files are accepted when the caller allows them.
// They are deployment settings (offer_partner_publishers, cleaner_partner_publisher).
struct PartnerPublishers {
  std::vector<std::string> offer_partner;  // the optional-offer partner's two names
  std::string cleaner;                     // the browser clean-up partner's name

  static PartnerPublishers FromSettings(const Settings& settings);
};

// Checks the Authenticode signature of a downloaded file and accepts only the maker's
// publisher (or an allowed partner's) from one of the accepted certification authorities.
//
// Keeps no state between calls: VerifyFileSignature may run on the controller's thread or on
// the installation thread. The waits between certificate-reading tries block the caller.
class SignatureVerifier {
 public:
  // Result kinds of VerifyFileSignature. Values never change.
  enum verification_result : int {
    kSignatureVerified = 0,
    kSignatureUntrustworthy = 2,  // the trust verification gave one of the listed trust errors
    kSignatureOtherError = 3,     // any other failure of the trust check or of reading signers
    kSignatureNotByVelm = 4,      // a signer is not an accepted publisher
    kSignatureIssuerUnknown = 5,  // a signer's issuer is not an accepted authority
  };

  // What the verifier works with. Every function may be empty (then it does nothing), except
  // that `trust` must be set.
  struct Environment {
    TrustVerifier* trust = nullptr;
    ActionTrackerInterface* tracker = nullptr;
    // The run's GM id and downloaded version, read whenever an action is reported.
    std::function<std::string()> gm_id;
    std::function<std::string()> downloaded_version;
    // Sets the process's exit code.
    std::function<void(int)> set_exit_code;
    // Blocks the calling thread; tests pass a recorder.
    std::function<void(std::chrono::milliseconds)> sleep;
    // The text of a string resource in the interface language (the gate's messages).
    std::function<std::string(int)> load_string;
    PartnerPublishers partners;
  };

  explicit SignatureVerifier(Environment environment);

  // Checks the file at `path`. `error_text` (may be null) receives the trust error as
  // "0x%08x" or the name of the certificate-reading failure; `signers` (may be null) receives
  // the names of the signers that were read, for diagnostics.
  verification_result VerifyFileSignature(const std::string& path,
                                          bool allow_offer_partners,
                                          bool lifetime_signing,
                                          bool allow_cleaner,
                                          std::string* error_text,
                                          std::vector<SignerCertificateNames>* signers = nullptr);

  // The tracked action that stands for a result kind.
  static const char* ActionName(int kind);
  // True for the trust errors that make a file untrustworthy (kind 2) rather than unchecked.
  static bool IsUntrustworthyTrustError(uint32_t error);
  // The accepted-name rules, compared ignoring case.
  bool IsAcceptedPublisher(const std::string& subject,
                           bool allow_offer_partners,
                           bool allow_cleaner) const;
  static bool IsAcceptedIssuer(const std::string& issuer);

  // Reports `action` to the tracker with the run's GM id and downloaded version.
  void Report(const std::string& action) const;
  void SetExitCode(int code) const;
  std::string LoadText(int id) const;

 private:
  // One pass over the signers. Returns the kind; for kind 3 `failure` names what failed.
  verification_result CheckSigners(const std::string& path,
                                   bool allow_offer_partners,
                                   bool allow_cleaner,
                                   std::string* failure,
                                   std::vector<SignerCertificateNames>* signers);

  Environment env_;
};

// Exit codes set by the signature checks. Values never change.
inline constexpr int kExitCodeSignerChecked = 217;
inline constexpr int kExitCodeUnsupportedFileType = 218;

// Certificate-reading tries and the wait after a failed one.
inline constexpr int kSignerCheckTries = 3;
inline constexpr std::chrono::milliseconds kSignerCheckRetryWait{5000};

}  // namespace velm

#endif  // VELM_INTEGRITY_SIGNATURE_VERIFIER_H_
