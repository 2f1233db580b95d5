#ifndef VELM_PLATFORM_RSA_PUBLIC_KEY_BLOB_H_
#define VELM_PLATFORM_RSA_PUBLIC_KEY_BLOB_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/status.h"

namespace velm {

// An RSA public key as its two numbers, each most significant byte first.
struct RsaPublicKey {
  std::vector<uint8_t> exponent;
  std::vector<uint8_t> modulus;
};

// The RSA public key blob ("RSAPUBLICBLOB") through which the installer hands a public key to
// the cryptography layer: a header of six little-endian 32-bit words (magic "RSA1", the key's
// bit length, the exponent's and the modulus's byte lengths, two prime lengths of 0), then the
// exponent and the modulus, most significant byte first. A 1024-bit key with a 3-byte exponent
// makes a blob of kRsaPublicKeyBlobHeaderSize + 3 + 128 = 155 bytes.
inline constexpr size_t kRsaPublicKeyBlobHeaderSize = 24;
inline constexpr uint32_t kRsaPublicKeyBlobMagic = 0x31415352;  // "RSA1" read little-endian

// The bit length written is that of the modulus (its significant bits).
std::vector<uint8_t> BuildRsaPublicKeyBlob(const RsaPublicKey& key);

// Reads a blob back; refuses a wrong magic, lengths that do not add up to the blob's size,
// prime lengths other than 0, an empty exponent or modulus, and a bit length that does not
// match the modulus.
StatusOr<RsaPublicKey> ParseRsaPublicKeyBlob(std::span<const uint8_t> blob);

}  // namespace velm

#endif  // VELM_PLATFORM_RSA_PUBLIC_KEY_BLOB_H_
