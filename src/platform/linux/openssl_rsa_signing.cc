// Key generation and signing for the vendor's tools, on OpenSSL 3. Never linked into the
// installer.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/rsa_signing.h"

namespace velm {
namespace {

// Lets unique_ptr release an OpenSSL object with its matching free function.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// Appends the text of the oldest queued OpenSSL error, if there is one, then empties the queue so
// later calls start clean.
Status OpenSslError(const std::string& what) {
  std::string message = what;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    message += ": ";
    message += text;
  }
  ERR_clear_error();
  return Status::Error(message);
}

BioPtr ReadBio(std::string_view text) {
  // The BIO reads directly from the caller's text, which must outlive it.
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Writes the key with the given PEM writer into a memory BIO, then copies the bytes out before the
// BIO is freed.
StatusOr<std::string> ToText(int (*write)(BIO*, const EVP_PKEY*), const EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get(), key) != 1)
    return OpenSslError("Cannot write the key as PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The private key is written unencrypted, with no cipher and no passphrase.
int WritePrivate(BIO* bio, const EVP_PKEY* key) {
  return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
}
int WritePublic(BIO* bio, const EVP_PKEY* key) {
  return PEM_write_bio_PUBKEY(bio, key);
}

// Returns the named big-number parameter as big-endian bytes without leading zeros. For example,
// an exponent of 65537 gives the bytes 01 00 01.
StatusOr<std::vector<uint8_t>> BignumParam(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
    return OpenSslError("Cannot read the key");
  BignumPtr number(raw);
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(number.get())));
  BN_bn2bin(number.get(), bytes.data());
  return bytes;
}

StatusOr<RsaPublicKey> PublicNumbers(const EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "RSA") != 1)
    return Status::Error("The key is not an RSA key");
  StatusOr<std::vector<uint8_t>> modulus = BignumParam(key, OSSL_PKEY_PARAM_RSA_N);
  if (!modulus.ok())
    return modulus.status();
  StatusOr<std::vector<uint8_t>> exponent = BignumParam(key, OSSL_PKEY_PARAM_RSA_E);
  if (!exponent.ok())
    return exponent.status();
  // RsaPublicKey is filled exponent first, then modulus.
  return RsaPublicKey{std::move(*exponent), std::move(*modulus)};
}

// Stale errors are cleared first so that OpenSslError reports only what this read leaves behind.
// Keys that are not RSA are refused.
StatusOr<PkeyPtr> ReadPrivateKey(std::string_view pem) {
  ERR_clear_error();
  BioPtr bio = ReadBio(pem);
  PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key)
    return OpenSslError("Not a PEM private key");
  if (EVP_PKEY_is_a(key.get(), "RSA") != 1)
    return Status::Error("The key is not an RSA key");
  return key;
}

}  // namespace

StatusOr<RsaKeyPairPem> GenerateRsaKeyPair(int bits) {
  ERR_clear_error();
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  if (!key)
    return OpenSslError("Cannot generate an RSA key of " + std::to_string(bits) + " bits");
  // Both PEM texts come from the same generated key, so the public half always matches the private
  // one.
  StatusOr<std::string> private_pem = ToText(WritePrivate, key.get());
  if (!private_pem.ok())
    return private_pem.status();
  StatusOr<std::string> public_pem = ToText(WritePublic, key.get());
  if (!public_pem.ok())
    return public_pem.status();
  return RsaKeyPairPem{std::move(*private_pem), std::move(*public_pem)};
}

StatusOr<RsaPublicKey> ReadRsaPublicKeyPem(std::string_view pem) {
  // A plain text check gives a clearer message when a private key PEM is passed where a public one
  // is expected.
  if (pem.find("PRIVATE KEY-----") != std::string_view::npos) {
    return Status::Error("This is a private key; give the public key file instead");
  }
  ERR_clear_error();
  BioPtr bio = ReadBio(pem);
  PkeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key)
    return OpenSslError("Not a PEM public key");
  return PublicNumbers(key.get());
}

StatusOr<RsaPublicKey> PublicKeyOfPrivateKeyPem(std::string_view private_pem) {
  StatusOr<PkeyPtr> key = ReadPrivateKey(private_pem);
  if (!key.ok())
    return key.status();
  return PublicNumbers(key->get());
}

StatusOr<std::vector<uint8_t>> SignRsaSha512(std::string_view private_pem, std::string_view data) {
  StatusOr<PkeyPtr> key = ReadPrivateKey(private_pem);
  if (!key.ok())
    return key.status();
  MdContextPtr context(EVP_MD_CTX_new());
  size_t size = 0;
  // EVP_DigestSign is called twice. The first call passes a null buffer to learn the largest
  // possible signature size, and the second call signs. The final size can be smaller, hence the
  // resize.
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), nullptr, "SHA512", nullptr, nullptr, key->get(),
                            nullptr) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return OpenSslError("Cannot sign");
  }
  std::vector<uint8_t> signature(size);
  if (EVP_DigestSign(context.get(), signature.data(), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return OpenSslError("Cannot sign");
  }
  signature.resize(size);
  return signature;
}

}  // namespace velm
