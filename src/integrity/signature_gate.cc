/*
 * Decides whether an installation file may run: only the listed file types reach the signature
 * check, and a failed check is tracked, shown to the user in a message box and posted to the
 * window as WM_SIGNATURE_FAILED.
 */
#include "integrity/signature_gate.h"

#include "integrity/signature_constants.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {

bool IsSignedInstallFileType(const std::string& path, bool accept_partial_names) {
  static const char* const kTypes[] = {".exe", ".msi", ".cab", ".mst"};
  static const char* const kPartialTypes[] = {".exe.partial", ".msi.partial", ".cab.partial",
                                              ".mst.partial"};
  for (const char* type : kTypes) {
    if (EndsWithIgnoreCase(path, type))
      return true;
  }
  // The ".partial" names are tried only when asked for; a bare ".partial" matches neither list.
  if (accept_partial_names) {
    for (const char* type : kPartialTypes) {
      if (EndsWithIgnoreCase(path, type))
        return true;
    }
  }
  return false;
}

bool CheckInstallFileSignature(SignatureVerifier& verifier,
                               const std::string& path,
                               bool allow_offer_partners,
                               bool lifetime_signing,
                               bool allow_cleaner,
                               bool accept_partial_names,
                               SignatureGateWindow& window) {
  // The type check comes first, so a refused type never reaches VerifyFileSignature.
  if (!IsSignedInstallFileType(path, accept_partial_names)) {
    VLOG_ERROR("File " << path << " is not of a type whose signature can be checked");
    verifier.Report(kActionUnsupportedFileType);
    window.messages().Post(WM_INSTALL_FAILED, 0, 0);
    verifier.SetExitCode(kExitCodeUnsupportedFileType);
    return false;
  }

  std::string error_text;
  const int kind = verifier.VerifyFileSignature(path, allow_offer_partners, lifetime_signing,
                                                allow_cleaner, &error_text);
  if (kind == SignatureVerifier::kSignatureVerified) {
    verifier.Report(kActionSignatureVerified);
    return true;
  }

  // The kind's own action first, then the general failure action, in this order.
  verifier.Report(SignatureVerifier::ActionName(kind));
  verifier.Report(kActionSignatureFail);
  window.BringIntoView();
  // These three kinds show the untrustworthy text; any other failing kind shows the text that
  // carries the error code.
  const bool untrustworthy = kind == SignatureVerifier::kSignatureUntrustworthy ||
                             kind == SignatureVerifier::kSignatureNotByVelm ||
                             kind == SignatureVerifier::kSignatureIssuerUnknown;
  std::string text =
      verifier.LoadText(untrustworthy ? kIdsSignatureUntrustworthy : kIdsSignatureNotVerified);
  // The error text first: a path may itself contain the other placeholder's brackets.
  text = ReplaceAll(text, kPlaceholderErrorCode, error_text);
  text = ReplaceAll(text, kPlaceholderFilePath, path);
  // The answer is not used, and the failure is posted only after the box returns.
  window.ShowMessageBox(text, kMbOk | kMbIconError);
  window.messages().Post(WM_SIGNATURE_FAILED, 0, 0);
  return false;
}

}  // namespace velm
