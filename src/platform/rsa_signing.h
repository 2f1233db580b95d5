#ifndef VELM_PLATFORM_RSA_SIGNING_H_
#define VELM_PLATFORM_RSA_SIGNING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rsa_public_key_blob.h"
#include "platform/status.h"

// The vendor's side of the signatures: key generation and signing with a private key. Only the
// vendor's tools link an implementation of these functions (library velm_platform_linux_signing);
// the installer itself never reads or holds a private key.
namespace velm {

struct RsaKeyPairPem {
  std::string private_pem;  // PKCS #8 "PRIVATE KEY", unencrypted
  std::string public_pem;   // "PUBLIC KEY" (SubjectPublicKeyInfo)
};

// A new RSA key pair of `bits` bits with the public exponent 65537.
StatusOr<RsaKeyPairPem> GenerateRsaKeyPair(int bits);

// The public numbers of a "PUBLIC KEY" PEM text. A private key is refused, so that a file
// holding one is never taken where a public key belongs.
StatusOr<RsaPublicKey> ReadRsaPublicKeyPem(std::string_view pem);

// The public numbers that belong to a private key PEM text.
StatusOr<RsaPublicKey> PublicKeyOfPrivateKeyPem(std::string_view private_pem);

// An RSASSA-PKCS1-v1_5 signature over the SHA-512 digest of `data`; as many bytes as the
// modulus has.
StatusOr<std::vector<uint8_t>> SignRsaSha512(std::string_view private_pem, std::string_view data);

}  // namespace velm

#endif  // VELM_PLATFORM_RSA_SIGNING_H_
