/*
 * Converts between an RsaPublicKey and the fixed blob layout declared in the header.
 * BuildRsaPublicKeyBlob writes six little-endian header words, then the exponent and modulus bytes
 * exactly as given. ParseRsaPublicKeyBlob checks the header and lengths before copying the two
 * byte runs back out. SignificantBits links the two directions: Build stores its result as the
 * bit-length word, and Parse recomputes it from the modulus it read and requires the two to match.
 */
#include "platform/rsa_public_key_blob.h"

#include <string>

namespace velm {
namespace {

// Appends the least significant byte first, so the bit length 1024 (0x400) becomes 00 04 00 00.
void PutWord(uint32_t value, std::vector<uint8_t>* out) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads the 32-bit word at `index`, meaning bytes index*4 to index*4+3. The caller must make sure
// those bytes exist, because there is no bounds check here. The loop runs from byte 3 down to 0 so
// that byte 3 ends up most significant: the bytes 00 04 00 00 give 0x400.
uint32_t GetWord(std::span<const uint8_t> blob, size_t index) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | blob[index * 4 + i];
  return value;
}

// Leading zero bytes are skipped; an empty or all-zero number gives 0. Example: for {0x00, 0xC3,
// 0x5A}, first is 1, bits starts at (3-1-1)*8 = 8, and 0xC3 adds 8 more, for 16. A 128-byte
// modulus starting with 0xC3 gives 127*8 + 8 = 1024.
uint32_t SignificantBits(const std::vector<uint8_t>& number) {
  size_t first = 0;
  while (first < number.size() && number[first] == 0)
    ++first;
  if (first == number.size())
    return 0;
  uint32_t bits = static_cast<uint32_t>((number.size() - first - 1) * 8);
  for (uint8_t top = number[first]; top != 0; top >>= 1)
    ++bits;
  return bits;
}

}  // namespace

// Reserves exactly the final size: 24 header bytes plus the two numbers. Leading zero bytes of the
// exponent or modulus are kept and counted in the byte lengths, while the bit-length word ignores
// them.
std::vector<uint8_t> BuildRsaPublicKeyBlob(const RsaPublicKey& key) {
  std::vector<uint8_t> blob;
  blob.reserve(kRsaPublicKeyBlobHeaderSize + key.exponent.size() + key.modulus.size());
  PutWord(kRsaPublicKeyBlobMagic, &blob);
  PutWord(SignificantBits(key.modulus), &blob);
  PutWord(static_cast<uint32_t>(key.exponent.size()), &blob);
  PutWord(static_cast<uint32_t>(key.modulus.size()), &blob);
  // The two prime lengths are 0; Parse refuses any other value.
  PutWord(0, &blob);
  PutWord(0, &blob);
  blob.insert(blob.end(), key.exponent.begin(), key.exponent.end());
  blob.insert(blob.end(), key.modulus.begin(), key.modulus.end());
  return blob;
}

StatusOr<RsaPublicKey> ParseRsaPublicKeyBlob(std::span<const uint8_t> blob) {
  // This check must come first, because every GetWord below reads from bytes 0 to 23.
  if (blob.size() < kRsaPublicKeyBlobHeaderSize) {
    return Status::Error("RSA public key blob too short (" + std::to_string(blob.size()) +
                         " bytes)");
  }
  if (GetWord(blob, 0) != kRsaPublicKeyBlobMagic) {
    return Status::Error("RSA public key blob has the wrong magic");
  }
  // The three words are widened to 64 bits, so that 24 plus two lengths of up to 0xFFFFFFFF each
  // cannot wrap around in the size check below.
  const uint64_t bits = GetWord(blob, 1);
  const uint64_t exponent_size = GetWord(blob, 2);
  const uint64_t modulus_size = GetWord(blob, 3);
  if (GetWord(blob, 4) != 0 || GetWord(blob, 5) != 0) {
    return Status::Error("RSA public key blob carries primes; only public keys are accepted");
  }
  // The lengths must fill the blob exactly; a missing or extra byte fails. Example: 24 + 3 + 128
  // must equal 155.
  if (exponent_size == 0 || modulus_size == 0 ||
      kRsaPublicKeyBlobHeaderSize + exponent_size + modulus_size != blob.size()) {
    return Status::Error("RSA public key blob lengths do not match its size");
  }
  RsaPublicKey key;
  // After the size check, exponent_size is known to fit inside the blob, so this pointer
  // arithmetic stays in range.
  auto exponent_begin = blob.begin() + kRsaPublicKeyBlobHeaderSize;
  auto modulus_begin = exponent_begin + static_cast<ptrdiff_t>(exponent_size);
  key.exponent.assign(exponent_begin, modulus_begin);
  key.modulus.assign(modulus_begin, blob.end());
  // The bit-length word is compared with the modulus's significant bits, not with 8 × its byte
  // count. A modulus with a leading zero byte therefore needs a correspondingly smaller bit
  // length.
  if (SignificantBits(key.modulus) != bits) {
    return Status::Error("RSA public key blob bit length " + std::to_string(bits) +
                         " does not match its modulus");
  }
  return key;
}

}  // namespace velm
