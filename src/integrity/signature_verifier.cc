/*
 * Decides whether a downloaded file's code signature is acceptable, in two stages. First comes the
 * platform trust check through env_.trust. Then every signer's certificate names are read, and
 * each must name an accepted publisher and an issuer starting with an accepted prefix. A trust
 * failure returns at once, with its code as error text, tracking parameter and exit code. A
 * signer-reading failure is retried up to kSignerCheckTries times with a wait between tries, and
 * each failure is reported as a tracked action. Every side effect goes through the Environment,
 * where a null tracker or an empty function skips it.
 */
#include "integrity/signature_verifier.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "integrity/signature_constants.h"
#include "log/log.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "resources/string_table.h"
#include "tracking/action_tracker_interface.h"

namespace velm {
namespace {

// snprintf truncates to 63 characters plus the terminator; with "0x%08x", 0x800B0100 gives
// "0x800b0100".
std::string FormatCode(const char* format, uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof(text), format, static_cast<unsigned>(code));
  return text;
}

}  // namespace

// Offer-partner names come from a list setting. The cleaner name is trimmed, and an empty result
// disables that partner in IsAcceptedPublisher.
PartnerPublishers PartnerPublishers::FromSettings(const Settings& settings) {
  PartnerPublishers partners;
  partners.offer_partner = settings.GetList("offer_partner_publishers");
  partners.cleaner = Trim(settings.Get("cleaner_partner_publisher"));
  return partners;
}

SignatureVerifier::SignatureVerifier(Environment environment) : env_(std::move(environment)) {}

// Any kind outside the four named ones, including kSignatureOtherError, maps to the other-error
// action.
const char* SignatureVerifier::ActionName(int kind) {
  switch (kind) {
    case kSignatureVerified:
      return kActionSignatureVerified;
    case kSignatureUntrustworthy:
      return kActionSignatureUntrustworthy;
    case kSignatureNotByVelm:
      return kActionSignatureNotByVelm;
    case kSignatureIssuerUnknown:
      return kActionSignatureIssuerUnknown;
    default:
      return kActionSignatureOtherError;
  }
}

// Only the listed trust codes count as untrustworthy (kind 2); every other non-OK code, such as a
// missing file, becomes kind 3 in VerifyFileSignature.
bool SignatureVerifier::IsUntrustworthyTrustError(uint32_t error) {
  switch (error) {
    case kTrustErrorTimeStamp:
    case kTrustErrorBadDigest:
    case kTrustErrorProviderUnknown:
    case kTrustErrorSubjectNotTrusted:
    case kTrustErrorNoSignature:
    case kTrustErrorUntrustedRoot:
    case kTrustErrorChaining:
    case kTrustErrorRevoked:
    case kTrustErrorWrongUsage:
    case kTrustErrorExplicitDistrust:
    case kTrustErrorUntrustedCa:
      return true;
    default:
      return false;
  }
}

// The built-in publisher is accepted whatever the flags are. Partner names must match the whole
// subject, ignoring case, and an empty configured name never matches.
bool SignatureVerifier::IsAcceptedPublisher(const std::string& subject,
                                            bool allow_offer_partners,
                                            bool allow_cleaner) const {
  if (EqualsIgnoreCase(subject, kVelmPublisher))
    return true;
  if (allow_offer_partners) {
    for (const std::string& name : env_.partners.offer_partner) {
      if (!name.empty() && EqualsIgnoreCase(subject, name))
        return true;
    }
  }
  return allow_cleaner && !env_.partners.cleaner.empty() &&
         EqualsIgnoreCase(subject, env_.partners.cleaner);
}

// This is a prefix match that ignores case; the tests show that a prefix includes its trailing
// blank, so a name that runs straight on after it fails.
bool SignatureVerifier::IsAcceptedIssuer(const std::string& issuer) {
  for (const char* prefix : kAcceptedIssuerPrefixes) {
    if (StartsWithIgnoreCase(issuer, prefix))
      return true;
  }
  return false;
}

void SignatureVerifier::Report(const std::string& action) const {
  if (!env_.tracker)
    return;
  // The GM id and version are fetched when the report is made, not at construction, so later
  // changes show up.
  env_.tracker->TrackAction(env_.gm_id ? env_.gm_id() : std::string(), action,
                            env_.downloaded_version ? env_.downloaded_version() : std::string());
}

void SignatureVerifier::SetExitCode(int code) const {
  if (env_.set_exit_code)
    env_.set_exit_code(code);
}

std::string SignatureVerifier::LoadText(int id) const {
  // Without a load_string function the English resource text is used.
  return env_.load_string ? env_.load_string(id) : EnglishString(id);
}

SignatureVerifier::verification_result SignatureVerifier::VerifyFileSignature(
    const std::string& path,
    bool allow_offer_partners,
    bool lifetime_signing,
    bool allow_cleaner,
    std::string* error_text,
    std::vector<SignerCertificateNames>* signers) {
  // A null error_text is redirected to a local, so the rest of the method can write to error
  // unconditionally.
  std::string unused_error;
  std::string& error = error_text ? *error_text : unused_error;
  // Both outputs are reset first, so a caller's stale value never survives, even on success.
  error.clear();
  if (signers)
    signers->clear();

  TrustCheckOptions options;
  options.lifetime_signing = lifetime_signing;
  const uint32_t result = env_.trust->VerifyFile(path, options);
  if (result != kTrustOk) {
    // The trust verification's result is a signed 32-bit value; its decimal form is negative.
    VLOG_ERROR("File " << path << " signature could not be verified, error "
                       << static_cast<int32_t>(result));
    // Lowercase and zero-padded to eight hex digits, e.g. 0x800B0100 becomes "0x800b0100".
    error = FormatCode("0x%08x", result);
    // The parameter is attached to the tracker rather than reported as an action; it goes out with
    // the next tracked action.
    if (env_.tracker)
      env_.tracker->SetExtraParameters(FormatCode(kTrustErrorParameterFormat, result));
    // On a trust failure the exit code is the trust result reinterpreted as signed, not
    // kExitCodeSignerChecked.
    SetExitCode(static_cast<int32_t>(result));
    return IsUntrustworthyTrustError(result) ? kSignatureUntrustworthy : kSignatureOtherError;
  }
  VLOG_ERROR("File " << path << " signature verified");

  // The certificates are read anew on each try: a failure to read them is usually passing
  // (a file still held by a scanner, a busy cryptographic service).
  verification_result kind = kSignatureOtherError;
  // Tries stop at the first kind other than kSignatureOtherError. A refusal (kind 4 or 5) is
  // therefore final and never retried.
  for (int attempt = 1; attempt <= kSignerCheckTries; ++attempt) {
    std::string failure;
    kind = CheckSigners(path, allow_offer_partners, allow_cleaner, &failure, signers);
    if (kind != kSignatureOtherError)
      break;
    VLOG_ERROR("Reading the signers of " << path << " failed (" << failure << "), try " << attempt
                                         << " of " << kSignerCheckTries);
    // When every try fails, error_text keeps the last try's failure name.
    error = failure;
    Report(failure);
    // No wait follows the final try, so three failures give two waits of kSignerCheckRetryWait.
    if (attempt < kSignerCheckTries && env_.sleep)
      env_.sleep(kSignerCheckRetryWait);
  }
  // Set on every path past the trust check, whatever the kind.
  SetExitCode(kExitCodeSignerChecked);
  return kind;
}

// Opens the signature message afresh and walks the signers by index until ReadSigner reports an
// invalid index. The first signer that breaks any rule ends the walk, so kind 0 needs every signer
// to pass.
SignatureVerifier::verification_result SignatureVerifier::CheckSigners(
    const std::string& path,
    bool allow_offer_partners,
    bool allow_cleaner,
    std::string* failure,
    std::vector<SignerCertificateNames>* signers) {
  if (signers)
    signers->clear();
  std::unique_ptr<SignatureMessage> message = env_.trust->OpenSignature(path);
  if (!message) {
    *failure = kCertCryptQueryObjectError;
    return kSignatureOtherError;
  }
  // The loop has no end condition; it ends only through one of the returns inside it.
  for (size_t index = 0;; ++index) {
    switch (message->ReadSigner(index)) {
      case SignatureMessage::SignerRead::kOk:
        break;
      case SignatureMessage::SignerRead::kInvalidIndex:
        // Past the last signer: every signer has been accepted. A message without any signer
        // is a reading failure.
        if (index > 0)
          return kSignatureVerified;
        *failure = kCertCryptGetSignerSizeError;
        return kSignatureOtherError;
      case SignatureMessage::SignerRead::kSizeError:
        *failure = kCertCryptGetSignerSizeError;
        return kSignatureOtherError;
      case SignatureMessage::SignerRead::kAllocError:
        *failure = kCertLocalAllocError;
        return kSignatureOtherError;
      case SignatureMessage::SignerRead::kReadError:
        *failure = kCertCryptGetSignerError;
        return kSignatureOtherError;
    }
    SignerCertificateNames names;
    if (!message->FindSignerCertificate(index, &names)) {
      *failure = kCertNoCertInStore;
      return kSignatureOtherError;
    }
    // An empty subject is treated as a reading failure, so it is retried, rather than as a
    // refusal.
    if (names.subject.empty()) {
      *failure = kCertSignerNameEmpty;
      return kSignatureOtherError;
    }
    VLOG_INFO("Certificate subject: " << names.subject);
    // The publisher is checked before the issuer's emptiness or prefix, so a foreign publisher
    // gives kind 4 even when the issuer is unknown.
    if (!IsAcceptedPublisher(names.subject, allow_offer_partners, allow_cleaner)) {
      // The refused signer is still appended, so the caller can see who signed.
      if (signers)
        signers->push_back(names);
      return kSignatureNotByVelm;
    }
    if (names.issuer.empty()) {
      *failure = kCertIssuerNameEmpty;
      return kSignatureOtherError;
    }
    VLOG_INFO("Certificate issuer: " << names.issuer);
    // Appended before the issuer check, so when an issuer is refused, the last entry of signers is
    // that signer.
    if (signers)
      signers->push_back(names);
    if (!IsAcceptedIssuer(names.issuer))
      return kSignatureIssuerUnknown;
  }
}

}  // namespace velm
