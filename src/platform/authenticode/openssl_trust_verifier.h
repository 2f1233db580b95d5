#ifndef VELM_PLATFORM_AUTHENTICODE_OPENSSL_TRUST_VERIFIER_H_
#define VELM_PLATFORM_AUTHENTICODE_OPENSSL_TRUST_VERIFIER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/trust_verifier.h"

namespace velm {

// Authenticode trust verification of PE, MSI/MST and CAB files on OpenSSL: the embedded PKCS #7
// signature, the file's digest, the chain to pinned trust roots (never the system's bundle) at
// the RFC 3161 time stamp's time when there is a valid one, else now, and the code-signing
// usage. Nested signatures are checked the same way; every one must pass.
//
// Revocation is not checked: nothing may be fetched, and the roots file carries no lists.
//
// Thread-safe: the trusted roots are loaded once and only read afterwards.
class OpenSslTrustVerifier : public TrustVerifier {
 public:
  // `roots_pem_path`: a PEM file of the trusted root certificates; empty or unreadable means
  // no root is trusted (logged). `now`: seconds since 1970 for "now"; empty means the system
  // clock.
  explicit OpenSslTrustVerifier(const std::string& roots_pem_path,
                                std::function<int64_t()> now = {});
  ~OpenSslTrustVerifier() override;

  uint32_t VerifyFile(const std::string& path, const TrustCheckOptions& options) override;
  std::unique_ptr<SignatureMessage> OpenSignature(const std::string& path) override;

  // How many roots were loaded, for diagnostics.
  int root_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_AUTHENTICODE_OPENSSL_TRUST_VERIFIER_H_
