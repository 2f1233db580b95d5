// MD5 on OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "platform/md5_hasher.h"

namespace velm {
namespace {

// Owns one EVP MD5 context and frees it on destruction; copying is deleted so the context is freed
// exactly once. After any failed update, later updates are ignored and Finish reports failure.
class OpenSslMd5Hasher : public Md5Hasher {
 public:
  explicit OpenSslMd5Hasher(EVP_MD_CTX* context) : context_(context) {}
  ~OpenSslMd5Hasher() override { EVP_MD_CTX_free(context_); }
  OpenSslMd5Hasher(const OpenSslMd5Hasher&) = delete;
  OpenSslMd5Hasher& operator=(const OpenSslMd5Hasher&) = delete;

  void Update(const void* data, size_t size) override {
    if (failed_ || size == 0)
      return;
    if (EVP_DigestUpdate(context_, data, size) != 1)
      failed_ = true;
  }

  bool Finish(std::array<uint8_t, 16>* digest) override {
    unsigned int length = 0;
    bool ok = !failed_ && EVP_DigestFinal_ex(context_, digest->data(), &length) == 1 &&
              length == digest->size();
    // Finish always reinitialises the context for MD5, so the hasher can start a new digest; if
    // that fails, the next Finish fails as well.
    failed_ = EVP_DigestInit_ex2(context_, EVP_md5(), nullptr) != 1;
    return ok;
  }

 private:
  EVP_MD_CTX* context_;
  bool failed_ = false;
};

}  // namespace

// Returns null when the context cannot be allocated or set up for MD5.
std::unique_ptr<Md5Hasher> CreateMd5Hasher() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr)
    return nullptr;
  if (EVP_DigestInit_ex2(context, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  return std::make_unique<OpenSslMd5Hasher>(context);
}

}  // namespace velm
