// SHA-512 and RSA PKCS #1 v1.5 verification on OpenSSL 3's EVP interface. Each library call
// maps to one step of CryptoStep, so that a failure is reported under the same name as on the
// other platforms.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <new>

#include "platform/rsa_public_key_blob.h"
#include "platform/signature_crypto.h"

namespace velm {
namespace {

// The length of a SHA-512 digest in bytes.
constexpr size_t kSha512Size = 64;

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using MdPtr = std::unique_ptr<EVP_MD, Deleter<EVP_MD, EVP_MD_free>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// The failing call's name and OpenSSL's error text, which the check logs.
CryptoResult Fail(CryptoStep step, const char* call) {
  std::string detail = call;
  // Only the oldest queued error is reported, and clearing the queue afterwards lets the next
  // check start empty.
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    detail += " failed: ";
    detail += text;
  } else {
    detail += " failed";
  }
  ERR_clear_error();
  return CryptoResult::Failed(step, detail);
}

// Converts big-endian bytes to a BIGNUM; the result is null when allocation fails, and callers
// check for that.
BignumPtr ToBignum(const std::vector<uint8_t>& bytes) {
  return BignumPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Holds no state, so one shared instance serves every caller. Each method clears the error queue
// first, then returns at the first failing call with that call's step.
class OpenSslSignatureCrypto : public SignatureCrypto {
 public:
  CryptoResult Sha512(std::string_view data, std::vector<uint8_t>* digest) override {
    ERR_clear_error();
    MdPtr md(EVP_MD_fetch(nullptr, "SHA512", nullptr));
    if (!md)
      return Fail(CryptoStep::kOpenHashAlgorithm, "EVP_MD_fetch(SHA512)");
    // EVP needs no length for the hash object, so a positive block size is what passes the
    // kReadObjectLength step.
    if (EVP_MD_get_block_size(md.get()) <= 0) {
      return Fail(CryptoStep::kReadObjectLength, "EVP_MD_get_block_size");
    }
    MdContextPtr context(EVP_MD_CTX_new());
    if (!context)
      return Fail(CryptoStep::kAllocateHashObject, "EVP_MD_CTX_new");
    if (EVP_MD_get_size(md.get()) != static_cast<int>(kSha512Size)) {
      return Fail(CryptoStep::kReadDigestLength, "EVP_MD_get_size");
    }
    // The digest is resized to 64 zero bytes. An allocation failure becomes the kAllocateDigest
    // step instead of escaping as an exception.
    try {
      digest->assign(kSha512Size, 0);
    } catch (const std::bad_alloc&) {
      return CryptoResult::Failed(CryptoStep::kAllocateDigest, "out of memory");
    }
    if (EVP_DigestInit_ex2(context.get(), md.get(), nullptr) != 1) {
      return Fail(CryptoStep::kCreateHash, "EVP_DigestInit_ex2");
    }
    if (EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1) {
      return Fail(CryptoStep::kHashData, "EVP_DigestUpdate");
    }
    unsigned int length = 0;
    // Also fails when the library reports any length other than 64.
    if (EVP_DigestFinal_ex(context.get(), digest->data(), &length) != 1 || length != kSha512Size) {
      return Fail(CryptoStep::kFinishHash, "EVP_DigestFinal_ex");
    }
    return CryptoResult::Ok();
  }

  CryptoResult VerifyRsaSha512(std::span<const uint8_t> key_blob,
                               std::span<const uint8_t> digest,
                               std::span<const uint8_t> signature) override {
    ERR_clear_error();
    // The import context is created before the blob is parsed, so a missing RSA implementation
    // fails at kOpenSignatureAlgorithm before kImportKey.
    PkeyContextPtr import_context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!import_context) {
      return Fail(CryptoStep::kOpenSignatureAlgorithm, "EVP_PKEY_CTX_new_from_name(RSA)");
    }
    StatusOr<RsaPublicKey> key = ParseRsaPublicKeyBlob(key_blob);
    if (!key.ok())
      return CryptoResult::Failed(CryptoStep::kImportKey, key.status().message());
    PkeyPtr pkey;
    {
      BignumPtr n = ToBignum(key->modulus);
      BignumPtr e = ToBignum(key->exponent);
      ParamBuildPtr build(OSSL_PARAM_BLD_new());
      if (!n || !e || !build ||
          OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
          OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return Fail(CryptoStep::kImportKey, "OSSL_PARAM_BLD_push_BN");
      }
      ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
      EVP_PKEY* raw = nullptr;
      if (!params || EVP_PKEY_fromdata_init(import_context.get()) != 1 ||
          EVP_PKEY_fromdata(import_context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return Fail(CryptoStep::kImportKey, "EVP_PKEY_fromdata");
      }
      pkey.reset(raw);
    }
    PkeyContextPtr verify_context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    // Verification expects PKCS #1 v1.5 padding around a SHA-512 DigestInfo. The digest passed in
    // is checked as it is, not hashed again.
    if (!verify_context || EVP_PKEY_verify_init(verify_context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(verify_context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(verify_context.get(), EVP_sha512()) != 1) {
      return Fail(CryptoStep::kVerifySignature, "EVP_PKEY_verify_init");
    }
    // A digest of any length other than 64 bytes is refused before the library is called.
    if (digest.size() != kSha512Size ||
        EVP_PKEY_verify(verify_context.get(), signature.data(), signature.size(), digest.data(),
                        digest.size()) != 1) {
      return Fail(CryptoStep::kVerifySignature, "EVP_PKEY_verify");
    }
    return CryptoResult::Ok();
  }
};

}  // namespace

// Created on first use and never deleted, so it stays usable during static destruction;
// initialisation of a function-local static is thread-safe.
SignatureCrypto& SystemSignatureCrypto() {
  static OpenSslSignatureCrypto* crypto = new OpenSslSignatureCrypto();
  return *crypto;
}

}  // namespace velm
