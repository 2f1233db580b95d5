#ifndef VELM_PLATFORM_TRUST_VERIFIER_H_
#define VELM_PLATFORM_TRUST_VERIFIER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velm {

// Trust-error codes of the platform's trust verification, as 32-bit values. Numbers never
// change; the core compares results against them.
inline constexpr uint32_t kTrustOk = 0;
inline constexpr uint32_t kTrustErrorTimeStamp = 0x80096005;      // time stamp invalid
inline constexpr uint32_t kTrustErrorCertSignature = 0x80096004;  // certificate signature bad
inline constexpr uint32_t kTrustErrorBadDigest = 0x80096010;      // digest or signature mismatch
inline constexpr uint32_t kTrustErrorBasicConstraints = 0x80096019;
inline constexpr uint32_t kTrustErrorProviderUnknown = 0x800B0001;
inline constexpr uint32_t kTrustErrorSubjectFormUnknown = 0x800B0003;  // not a signable format
inline constexpr uint32_t kTrustErrorSubjectNotTrusted = 0x800B0004;
inline constexpr uint32_t kTrustErrorNoSignature = 0x800B0100;
inline constexpr uint32_t kTrustErrorExpired = 0x800B0101;
inline constexpr uint32_t kTrustErrorUntrustedRoot = 0x800B0109;
inline constexpr uint32_t kTrustErrorChaining = 0x800B010A;
inline constexpr uint32_t kTrustErrorRevoked = 0x800B010C;
inline constexpr uint32_t kTrustErrorWrongUsage = 0x800B0110;
inline constexpr uint32_t kTrustErrorExplicitDistrust = 0x800B0111;
inline constexpr uint32_t kTrustErrorUntrustedCa = 0x800B0112;
inline constexpr uint32_t kTrustErrorBadAlgorithm = 0x80090008;        // unsupported digest
inline constexpr uint32_t kTrustErrorNoSignerCert = 0x80096002;        // signer certificate missing
inline constexpr uint32_t kTrustErrorMalformedSignature = 0x80096011;  // undecodable signature
inline constexpr uint32_t kTrustErrorFileNotFound = 0x80070002;
inline constexpr uint32_t kTrustErrorAccessDenied = 0x80070005;
inline constexpr uint32_t kTrustErrorReadFault = 0x8007001E;

// What the caller asks of one trust check.
struct TrustCheckOptions {
  // Lifetime signing: the signing certificate must be valid now, whatever a time stamp says.
  bool lifetime_signing = false;
};

// The simple display names of one signer's certificate and of its issuer (the common name, else
// the first organisation, ...). Empty when the certificate has none.
struct SignerCertificateNames {
  std::string subject;
  std::string issuer;
};

// The file's embedded signature opened as a message with its certificate store. Signers are
// numbered from 0: the primary signature's signer, then the signers of nested signatures in
// the order they appear.
class SignatureMessage {
 public:
  enum class SignerRead {
    kOk = 0,
    kInvalidIndex = 1,  // there is no signer with this index
    kSizeError = 2,     // the signer information's size could not be read
    kAllocError = 3,    // no memory for the signer information
    kReadError = 4,     // the signer information could not be read
  };

  virtual ~SignatureMessage() = default;
  // Reads the signer information of signer `index`.
  virtual SignerRead ReadSigner(size_t index) = 0;
  // Finds the certificate of signer `index` (after a successful ReadSigner) in the message's
  // store by issuer and serial number. False when the store has no such certificate.
  virtual bool FindSignerCertificate(size_t index, SignerCertificateNames* names) = 0;
};

// The platform's Authenticode trust verification of PE, MSI/MST and CAB files: digest,
// signature, chain to the trusted roots, code-signing usage, time stamp.
//
// Implementations keep no state between calls that the caller can see and may be used from
// any thread, one call at a time per object unless the implementation says otherwise.
class TrustVerifier {
 public:
  virtual ~TrustVerifier() = default;
  // Verifies every signature embedded in the file at `path`. Returns kTrustOk or the trust-error
  // code that tells why the file is not trusted.
  virtual uint32_t VerifyFile(const std::string& path, const TrustCheckOptions& options) = 0;
  // Opens the file's embedded signature for reading its signers; null when the file has no
  // readable signature.
  virtual std::unique_ptr<SignatureMessage> OpenSignature(const std::string& path) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_TRUST_VERIFIER_H_
