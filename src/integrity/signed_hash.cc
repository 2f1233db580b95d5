/*
 * Checks RSA over SHA-512 signatures carried as hex text on three kinds of data: a configuration
 * file, a newer installer (signed over a context prefix plus its bytes) and an external address.
 * Each check reads its inputs within size limits and checks the signature text's length before
 * calling Verify. Verify hashes through the SignatureCrypto interface, builds a key blob from the
 * "<exponent hex>:<modulus hex>" setting and verifies the signature. Failures are logged, reported
 * as tracked actions named after the failing step, and returned in a SignatureCheckResult. The
 * free helpers define the key-setting, signature-text and installer-data formats that the signing
 * side also uses.
 */
#include "integrity/signed_hash.h"

#include <fstream>

#include "integrity/hex.h"
#include "integrity/integrity_constants.h"
#include "log/log.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

// On kTooBig the output holds only the prefix read so far.
enum class ReadOutcome { kOk, kCannotOpen, kTooBig };

// Reads a whole file in chunks of 4096 bytes, giving up as soon as it holds more than `limit`
// bytes, so that an oversized file is never read completely.
ReadOutcome ReadLimited(const std::string& path, size_t limit, std::string* content) {
  content->clear();
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in.is_open())
    return ReadOutcome::kCannotOpen;
  char chunk[kSignatureReadChunk];
  while (in) {
    in.read(chunk, sizeof chunk);
    // gcount also covers a short final read, so the last partial chunk is kept. With limit 256, a
    // 300-byte file already passes the limit after the first chunk, giving kTooBig.
    content->append(chunk, static_cast<size_t>(in.gcount()));
    // A file of exactly limit bytes is accepted; only more than limit fails.
    if (content->size() > limit)
      return ReadOutcome::kTooBig;
  }
  // A folder opens but does not read.
  if (in.bad())
    return ReadOutcome::kCannotOpen;
  return ReadOutcome::kOk;
}

// A null tracker or an empty failure name reports nothing.
void Report(const SignatureTracking& tracking, const std::string& failure) {
  if (tracking.tracker != nullptr && !failure.empty()) {
    tracking.tracker->TrackAction(tracking.gm_id, failure, tracking.downloaded_version);
  }
}

// Only the failure name is set on the returned result. The log line is prefixed with `check`,
// which defaults to the configuration check's name.
SignatureCheckResult FileFailure(const char* failure,
                                 const std::string& why,
                                 const SignatureTracking& tracking,
                                 const char* check = "CheckConfigurationSignature") {
  VLOG_ERROR(check << ": " << failure << ": " << why);
  Report(tracking, failure);
  SignatureCheckResult result;
  result.failure = failure;
  return result;
}

}  // namespace

// Steps numbered 0 or 1 use the bare prefix; later steps append their number, so step 3 with
// prefix "P" gives "P3".
std::string SignatureFailureName(const char* prefix, CryptoStep step) {
  const int number = static_cast<int>(step);
  return number <= 1 ? std::string(prefix) : prefix + std::to_string(number);
}

// A null crypto falls back to SystemSignatureCrypto(). Only a pointer is kept, so a crypto passed
// in must outlive the verifier.
SignedHashVerifier::SignedHashVerifier(std::string configuration_key,
                                       std::string address_key,
                                       SignatureCrypto* crypto)
    : configuration_key_(std::move(configuration_key)),
      address_key_(std::move(address_key)),
      crypto_(crypto != nullptr ? crypto : &SystemSignatureCrypto()) {}

SignedHashVerifier SignedHashVerifier::FromSettings(const Settings& settings,
                                                    SignatureCrypto* crypto) {
  return SignedHashVerifier(settings.Get(kConfigurationPublicKeySetting),
                            settings.Get(kAddressPublicKeySetting), crypto);
}

SignatureCheckResult SignedHashVerifier::CheckConfiguration(
    const std::string& configuration_path,
    const std::string& hash_path,
    const SignatureTracking& tracking) const {
  std::string configuration;
  // One byte over kMaxSignedConfigurationSize gives kActionFileFailedTooBig, and the rest of the
  // file is not read.
  switch (ReadLimited(configuration_path, kMaxSignedConfigurationSize, &configuration)) {
    case ReadOutcome::kCannotOpen:
      return FileFailure(kActionFileFailedOpening, "cannot open " + configuration_path, tracking);
    case ReadOutcome::kTooBig:
      return FileFailure(kActionFileFailedTooBig,
                         configuration_path + " holds more than " +
                             std::to_string(kMaxSignedConfigurationSize) + " bytes",
                         tracking);
    case ReadOutcome::kOk:
      break;
  }
  std::string signature_text;
  // The signature file's limit is its exact expected length. A longer file is caught here and a
  // shorter one by the size check below, and both report the wrong-size action.
  switch (ReadLimited(hash_path, kSignatureTextLength, &signature_text)) {
    case ReadOutcome::kCannotOpen:
      return FileFailure(kActionFileFailedOpeningHash, "cannot open " + hash_path, tracking);
    case ReadOutcome::kTooBig:
      return FileFailure(
          kActionFileFailedHashWrongSize,
          hash_path + " holds more than " + std::to_string(kSignatureTextLength) + " bytes",
          tracking);
    case ReadOutcome::kOk:
      break;
  }
  if (signature_text.size() != kSignatureTextLength) {
    return FileFailure(kActionFileFailedHashWrongSize,
                       hash_path + " holds " + std::to_string(signature_text.size()) +
                           " bytes instead of " + std::to_string(kSignatureTextLength),
                       tracking);
  }
  // Verified with configuration_key_; track_last_step is true, so a plain signature mismatch is
  // also tracked.
  SignatureCheckResult result =
      Verify(configuration, signature_text, configuration_key_, kActionFileFailedHashAlgorithm,
             /*track_last_step=*/true, tracking);
  // Only a failure to open the hash or signature algorithm counts as a cryptography error; a
  // key-blob or verification failure does not.
  result.cryptography_error = result.failed_step == CryptoStep::kOpenHashAlgorithm ||
                              result.failed_step == CryptoStep::kOpenSignatureAlgorithm;
  if (result.passed) {
    VLOG_INFO("CheckConfigurationSignature: the signature of " << configuration_path
                                                               << " is valid");
  }
  return result;
}

SignatureCheckResult SignedHashVerifier::CheckInstaller(const std::string& installer_path,
                                                        const std::string& signature_path,
                                                        const SignatureTracking& tracking) const {
  constexpr char kCheck[] = "CheckInstallerSignature";
  std::string installer;
  // Installer reads use their own actions and log with the installer check's name.
  switch (ReadLimited(installer_path, kMaxSignedInstallerSize, &installer)) {
    case ReadOutcome::kCannotOpen:
      return FileFailure(kActionNewInstallerFailedOpening, "cannot open " + installer_path,
                         tracking, kCheck);
    case ReadOutcome::kTooBig:
      return FileFailure(
          kActionNewInstallerFailedTooBig,
          installer_path + " holds more than " + std::to_string(kMaxSignedInstallerSize) + " bytes",
          tracking, kCheck);
    case ReadOutcome::kOk:
      break;
  }
  std::string signature_text;
  switch (ReadLimited(signature_path, kSignatureTextLength, &signature_text)) {
    case ReadOutcome::kCannotOpen:
      return FileFailure(kActionNewInstallerFailedOpeningSignature, "cannot open " + signature_path,
                         tracking, kCheck);
    // Unlike the configuration check, an oversized signature file is not its own case. It falls
    // through and fails the exact-length check below with the wrong-size action.
    case ReadOutcome::kTooBig:
    case ReadOutcome::kOk:
      break;
  }
  if (signature_text.size() != kSignatureTextLength) {
    return FileFailure(kActionNewInstallerFailedSignatureWrongSize,
                       signature_path + " does not hold exactly " +
                           std::to_string(kSignatureTextLength) + " bytes",
                       tracking, kCheck);
  }
  // Uses the configuration key over the same prefixed data SignInstaller signs.
  SignatureCheckResult result =
      Verify(InstallerSignedData(installer), signature_text, configuration_key_,
             kActionNewInstallerFailedHashAlgorithm, /*track_last_step=*/true, tracking);
  result.cryptography_error = result.failed_step == CryptoStep::kOpenHashAlgorithm ||
                              result.failed_step == CryptoStep::kOpenSignatureAlgorithm;
  if (result.passed) {
    VLOG_INFO(kCheck << ": the signature of " << installer_path << " is valid");
  }
  return result;
}

SignatureCheckResult SignedHashVerifier::CheckAddress(std::string_view url,
                                                      std::string_view url_hash,
                                                      const SignatureTracking& tracking) const {
  // The address signature arrives as a string, not a file, so only its length is checked before
  // verification.
  if (url_hash.size() != kSignatureTextLength) {
    VLOG_ERROR("CheckExternalUrlSignature: " << kActionUrlHashMismatch << ": the signature of "
                                             << url << " has " << url_hash.size()
                                             << " characters instead of " << kSignatureTextLength);
    Report(tracking, kActionUrlHashMismatch);
    SignatureCheckResult result;
    result.failure = kActionUrlHashMismatch;
    return result;
  }
  // With track_last_step false, a signature that just does not match returns no failure name and
  // no tracked action. Failures at earlier steps are still reported.
  return Verify(url, url_hash, address_key_, kActionUrlHashFailedHashAlgorithm,
                /*track_last_step=*/false, tracking);
}

SignatureCheckResult SignedHashVerifier::Verify(std::string_view data,
                                                std::string_view signature_text,
                                                const std::string& key_setting,
                                                const char* failure_prefix,
                                                bool track_last_step,
                                                const SignatureTracking& tracking) const {
  const std::vector<uint8_t> signature = DecodeSignatureText(signature_text);
  std::vector<uint8_t> digest;
  // Each step runs only if the previous one succeeded, so crypto ends up holding the first failing
  // step.
  CryptoResult crypto = crypto_->Sha512(data, &digest);
  if (crypto.ok()) {
    // The key setting is parsed on every call, so a bad setting surfaces here as a kBuildKeyBlob
    // failure, not at construction.
    StatusOr<std::vector<uint8_t>> blob = SignatureKeyBlobFromSetting(key_setting);
    if (!blob.ok()) {
      crypto = CryptoResult::Failed(CryptoStep::kBuildKeyBlob, blob.status().message());
    } else {
      crypto = crypto_->VerifyRsaSha512(*blob, digest, signature);
    }
  }
  SignatureCheckResult result;
  if (crypto.ok()) {
    result.passed = true;
    return result;
  }
  result.failed_step = crypto.failed_step;
  const std::string name = SignatureFailureName(failure_prefix, crypto.failed_step);
  VLOG_ERROR("Signature check failed at step " << static_cast<int>(crypto.failed_step) << " ("
                                               << name << "): " << crypto.detail);
  // Reported whenever the failure is before the final verification step, or when the caller asked
  // for that step to be tracked too.
  if (crypto.failed_step != CryptoStep::kVerifySignature || track_last_step) {
    result.failure = name;
    Report(tracking, name);
  }
  return result;
}

// SignInstaller and CheckInstaller both go through this function, so the signed and the verified
// bytes are built the same way.
std::string InstallerSignedData(std::string_view installer) {
  std::string data = kInstallerSignatureContext;
  data.append(installer);
  return data;
}

std::string InstallerSignatureFileNameFor(std::string_view path) {
  // The same naming rule as the installer's digest file, with another extension.
  std::string name = Md5FileNameFor(path);
  // Cuts off the digest extension's length, not counting its terminator, so the extension below
  // replaces it on the same base name.
  name.resize(name.size() - (sizeof kMd5FileExtension - 1));
  return name + kInstallerSignatureExtension;
}

// The result is stored as an expected and a computed value, so the digest checker's own comparison
// matches only when the signature passed.
void StoreSignatureResult(const SignatureCheckResult& result, Md5Helper* digest_checker) {
  digest_checker->SetExpected(kSignatureCheckOk);
  digest_checker->SetComputed(result.passed ? kSignatureCheckOk : kSignatureCheckNotOk);
}

// Only the first colon splits the text. Blanks around each half are trimmed, and both halves must
// be non-empty strict hex.
StatusOr<RsaPublicKey> ParsePublicKeySetting(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return Status::Error("a public key setting is \"<exponent hex>:<modulus hex>\"");
  }
  std::optional<std::vector<uint8_t>> exponent = DecodeHexStrict(Trim(text.substr(0, colon)));
  std::optional<std::vector<uint8_t>> modulus = DecodeHexStrict(Trim(text.substr(colon + 1)));
  if (!exponent || !modulus || exponent->empty() || modulus->empty()) {
    return Status::Error("the exponent and the modulus of a public key must be hexadecimal");
  }
  return RsaPublicKey{std::move(*exponent), std::move(*modulus)};
}

std::string FormatPublicKeySetting(const RsaPublicKey& key) {
  return ToLowerHex(key.exponent) + ":" + ToLowerHex(key.modulus);
}

StatusOr<std::vector<uint8_t>> SignatureKeyBlobFromSetting(std::string_view setting) {
  StatusOr<RsaPublicKey> key = ParsePublicKeySetting(setting);
  if (!key.ok())
    return key.status();
  // Beyond the byte counts, the modulus's first byte must have its top bit set, so a 128-byte
  // value with leading zero bits is refused as shorter than 1024 bits.
  if (key->exponent.size() != kSignatureKeyExponentSize ||
      key->modulus.size() != kSignatureKeyModulusSize || (key->modulus[0] & 0x80) == 0) {
    return Status::Error("the public key must have a 3-byte exponent and a 1024-bit modulus, not " +
                         std::to_string(key->exponent.size()) + " and " +
                         std::to_string(key->modulus.size()) + " bytes");
  }
  return BuildRsaPublicKeyBlob(*key);
}

// Lowercase hex, two characters per byte, so a 128-byte signature gives the 256-character text.
std::string EncodeSignatureText(std::span<const uint8_t> signature) {
  return ToLowerHex(signature);
}

// Uses lenient decoding, unlike the strict decoding of key settings.
std::vector<uint8_t> DecodeSignatureText(std::string_view text) {
  return DecodeHexLenient(text);
}

}  // namespace velm
