#ifndef VELM_PLATFORM_SIGNATURE_CRYPTO_H_
#define VELM_PLATFORM_SIGNATURE_CRYPTO_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The steps of hashing signed data and verifying its signature, in the order they run. Each
// step has its own failure name in the checks of integrity/signed_hash.cc; the numbers never
// change. Step 9 (building the key blob) belongs to the caller.
enum class CryptoStep : int {
  kNone = 0,
  kOpenHashAlgorithm = 1,   // the "SHA512" algorithm
  kReadObjectLength = 2,    // a property of the hash algorithm
  kAllocateHashObject = 3,  // the hash state
  kReadDigestLength = 4,    // must be 64 bytes
  kAllocateDigest = 5,
  kCreateHash = 6,
  kHashData = 7,  // the signed data in one call
  kFinishHash = 8,
  kBuildKeyBlob = 9,
  kOpenSignatureAlgorithm = 10,  // the RSA signature algorithm
  kImportKey = 11,               // the RSA public key blob
  kVerifySignature = 12,
};

// The outcome of a cryptographic operation: the step that failed (kNone on success) and the
// library's own error text for the log.
struct CryptoResult {
  CryptoStep failed_step = CryptoStep::kNone;
  std::string detail;

  bool ok() const { return failed_step == CryptoStep::kNone; }
  static CryptoResult Ok() { return {}; }
  static CryptoResult Failed(CryptoStep step, std::string detail) {
    return {step, std::move(detail)};
  }
};

// SHA-512 and RSASSA-PKCS1-v1_5 signature verification, as the signed configuration and the
// signed external addresses need them. Thread-safe: the methods keep no state between calls.
class SignatureCrypto {
 public:
  virtual ~SignatureCrypto() = default;

  // Steps 1 to 8: the SHA-512 digest (64 bytes) of `data`, computed in one call.
  virtual CryptoResult Sha512(std::string_view data, std::vector<uint8_t>* digest) = 0;

  // Steps 10 to 12: verifies `signature` over the SHA-512 `digest` with PKCS #1 v1.5 padding
  // and the hash algorithm named in it, using the public key in `key_blob` (the RSA public key
  // blob of platform/rsa_public_key_blob.h).
  virtual CryptoResult VerifyRsaSha512(std::span<const uint8_t> key_blob,
                                       std::span<const uint8_t> digest,
                                       std::span<const uint8_t> signature) = 0;
};

// The system's implementation (platform/linux: OpenSSL 3 EVP). Lives as long as the process.
SignatureCrypto& SystemSignatureCrypto();

}  // namespace velm

#endif  // VELM_PLATFORM_SIGNATURE_CRYPTO_H_
