#ifndef VELM_INTEGRITY_SIGNED_HASH_H_
#define VELM_INTEGRITY_SIGNED_HASH_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "integrity/md5_helper.h"
#include "platform/rsa_public_key_blob.h"
#include "platform/settings.h"
#include "platform/signature_crypto.h"
#include "platform/status.h"
#include "tracking/action_tracker_interface.h"

// The signed hash of the configuration ("VelmInstaller2.hash") and the signed external download
// addresses (`externalUrl` with `externalUrlHash`).
//
// Both are RSASSA-PKCS1-v1_5 signatures with SHA-512 over the exact signed bytes, made with a
// 1024-bit RSA key and written as 256 hexadecimal digits. The two public keys are deployment
// settings (kConfigurationPublicKeySetting, kAddressPublicKeySetting in
// integrity/integrity_constants.h); the matching private keys stay with the vendor's tool.
namespace velm {

// Where a failed check reports its failure name (ActionTrackerInterface::TrackAction with these
// identifiers). A null tracker reports nothing; the failure is still logged.
struct SignatureTracking {
  ActionTrackerInterface* tracker = nullptr;
  std::string gm_id;
  std::string downloaded_version;
};

struct SignatureCheckResult {
  bool passed = false;
  // The failure name that was tracked ("FileFailedTooBig", "UrlHashMismatch", ...); empty when
  // the check passed, and for an address whose signature does not verify (only logged).
  std::string failure;
  // The cryptographic step that failed, when the failure came from one (else kNone).
  CryptoStep failed_step = CryptoStep::kNone;
  // The configuration check could not open the hash or the signature algorithm. The controller
  // keeps this in its cryptography-error flag for the cancel prompt.
  bool cryptography_error = false;
};

// Checks signatures with the two public keys. The keys are given as setting texts and read on
// each check, so that a malformed key fails the check that needs it (step 9), not start-up.
//
// Thread-safe: a check keeps no state between calls. The checks read files on the calling
// thread (the controller's).
class SignedHashVerifier {
 public:
  // `crypto` null: the system's implementation.
  SignedHashVerifier(std::string configuration_key,
                     std::string address_key,
                     SignatureCrypto* crypto = nullptr);
  static SignedHashVerifier FromSettings(const Settings& settings,
                                         SignatureCrypto* crypto = nullptr);

  // Checks that `hash_path` holds the signature of the bytes of `configuration_path`. Refuses
  // a configuration of more than 100000 bytes and a signature file that is not exactly 256
  // bytes. Each failure is logged and tracked under its name.
  SignatureCheckResult CheckConfiguration(const std::string& configuration_path,
                                          const std::string& hash_path,
                                          const SignatureTracking& tracking = {}) const;

  // Checks the detached signature of the newer installer: `signature_path` must hold the
  // 256-character signature, made with the configuration key, of the context text
  // kInstallerSignatureContext followed by the bytes of `installer_path`. Refuses an installer
  // of more than kMaxSignedInstallerSize bytes and a signature file that is not exactly 256
  // bytes. Each failure is logged and tracked under its name ("NewInstallerFailed...").
  //
  // The caller must keep the file from changing between this check and its start (the
  // controller holds it open against writers, as it does for every checked file).
  SignatureCheckResult CheckInstaller(const std::string& installer_path,
                                      const std::string& signature_path,
                                      const SignatureTracking& tracking = {}) const;

  // Checks one external address (UTF-8, its bytes are what is signed) against its signature
  // text. A signature text that is not exactly 256 bytes fails as "UrlHashMismatch". The caller
  // empties both strings of a failed entry and keeps the entry.
  SignatureCheckResult CheckAddress(std::string_view url,
                                    std::string_view url_hash,
                                    const SignatureTracking& tracking = {}) const;

 private:
  SignatureCheckResult Verify(std::string_view data,
                              std::string_view signature_text,
                              const std::string& key_setting,
                              const char* failure_prefix,
                              bool track_last_step,
                              const SignatureTracking& tracking) const;

  std::string configuration_key_;
  std::string address_key_;
  SignatureCrypto* crypto_;
};

// The bytes the installer signature covers: kInstallerSignatureContext, then the file's bytes.
std::string InstallerSignedData(std::string_view installer);

// The name of the detached signature that goes with the newer installer's path or address: the
// extension of its file name replaced by ".sig", or ".sig" appended when it has none
// (".../VelmInstaller.exe" -> ".../VelmInstaller.sig").
std::string InstallerSignatureFileNameFor(std::string_view path);

// Hands the configuration check's outcome to the digest checker as its result pair: expected
// "ok", computed "ok" when the check passed and "not ok" otherwise. The controller's digest
// handler then compares the pair as it does for a file digest.
void StoreSignatureResult(const SignatureCheckResult& result, Md5Helper* digest_checker);

// The failure name of a cryptographic step: the prefix alone for step 1, else the prefix and
// the step number ("FileFailedHashAlgorithm12").
std::string SignatureFailureName(const char* prefix, CryptoStep step);

// A public key setting: the exponent and the modulus in hexadecimal, separated by ":"
// ("010001:c0ffee..."). White space around the parts is ignored.
StatusOr<RsaPublicKey> ParsePublicKeySetting(std::string_view text);
std::string FormatPublicKeySetting(const RsaPublicKey& key);

// The key blob the check hands to the cryptography layer: only a 1024-bit modulus (128 bytes,
// top bit set) with a 3-byte exponent makes the 155-byte blob.
StatusOr<std::vector<uint8_t>> SignatureKeyBlobFromSetting(std::string_view setting);

// A signature as its 256-character text (lower-case hexadecimal), and back. Decoding accepts
// both letter cases and counts any other character as the nibble 0; the text must be exactly
// 256 characters long (checked by the caller).
std::string EncodeSignatureText(std::span<const uint8_t> signature);
std::vector<uint8_t> DecodeSignatureText(std::string_view text);

}  // namespace velm

#endif  // VELM_INTEGRITY_SIGNED_HASH_H_
