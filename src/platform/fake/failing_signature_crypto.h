#ifndef VELM_PLATFORM_FAKE_FAILING_SIGNATURE_CRYPTO_H_
#define VELM_PLATFORM_FAKE_FAILING_SIGNATURE_CRYPTO_H_

#include "platform/signature_crypto.h"

namespace velm {

// Test double: the system's implementation, except that the step named in `fail_at` fails as
// the library would report it. Steps the caller runs itself (kBuildKeyBlob) are not affected.
class FailingSignatureCrypto : public SignatureCrypto {
 public:
  explicit FailingSignatureCrypto(CryptoStep fail_at) : fail_at_(fail_at) {}

  CryptoResult Sha512(std::string_view data, std::vector<uint8_t>* digest) override {
    if (fail_at_ >= CryptoStep::kOpenHashAlgorithm && fail_at_ <= CryptoStep::kFinishHash) {
      return CryptoResult::Failed(fail_at_, "injected failure");
    }
    return SystemSignatureCrypto().Sha512(data, digest);
  }
  CryptoResult VerifyRsaSha512(std::span<const uint8_t> key_blob,
                               std::span<const uint8_t> digest,
                               std::span<const uint8_t> signature) override {
    if (fail_at_ >= CryptoStep::kOpenSignatureAlgorithm) {
      return CryptoResult::Failed(fail_at_, "injected failure");
    }
    return SystemSignatureCrypto().VerifyRsaSha512(key_blob, digest, signature);
  }

 private:
  CryptoStep fail_at_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAILING_SIGNATURE_CRYPTO_H_
