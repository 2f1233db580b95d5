/*
 * Checks that BuildRsaPublicKeyBlob produces the exact byte layout and that ParseRsaPublicKeyBlob
 * reads it back unchanged. It also damages fresh copies of a good blob in single, known ways and
 * expects each damaged copy to be refused.
 */
#include "platform/rsa_public_key_blob.h"

#include <gtest/gtest.h>

#include <functional>

namespace velm {
namespace {

// The first modulus byte, 0xC3, has its top bit set, so SignificantBits of the 128-byte modulus is
// exactly 1024, matching the header the test expects.
RsaPublicKey Key1024() {
  RsaPublicKey key;
  key.exponent = {0x01, 0x00, 0x01};
  key.modulus.assign(128, 0x5A);
  key.modulus[0] = 0xC3;
  return key;
}

TEST(RsaPublicKeyBlobTest, BuildsTheFixedLayoutAndReadsItBack) {
  std::vector<uint8_t> blob = BuildRsaPublicKeyBlob(Key1024());
  // 24 header bytes + 3 exponent bytes + 128 modulus bytes = 155.
  ASSERT_EQ(blob.size(), 155u);
  // The six words, least significant byte first: the magic, the bit length 1024 (0x400 written as
  // 00 04 00 00), exponent length 3, modulus length 128, and two zero prime lengths.
  const std::vector<uint8_t> header = {'R', 'S', 'A', '1', 0x00, 0x04, 0, 0, 3, 0, 0, 0,
                                       128, 0,   0,   0,   0,    0,    0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.begin() + 24), header);
  // The exponent begins right after the header at byte 24, and the modulus's first byte, 0xC3,
  // follows at byte 24 + 3 = 27.
  EXPECT_EQ(blob[24], 0x01);
  EXPECT_EQ(blob[27], 0xC3);

  StatusOr<RsaPublicKey> back = ParseRsaPublicKeyBlob(blob);
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_EQ(back->exponent, Key1024().exponent);
  EXPECT_EQ(back->modulus, Key1024().modulus);
}

TEST(RsaPublicKeyBlobTest, RefusesDamagedBlobs) {
  // Each damage breaks one specific check. 20 bytes is below the 24-byte header. Byte 3 is part of
  // the magic word. Byte 4 set to 1 turns the bit length into 0x401, which no longer matches 1024.
  // Byte 16 is the first prime length. Removing or adding a byte breaks the size sum. Byte 8 is
  // the only non-zero byte of the exponent length, so zeroing it makes the length 0.
  const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>*)>>> cases = {
      {"short", [](auto* b) { b->resize(20); }},
      {"magic", [](auto* b) { (*b)[3] = '2'; }},
      {"bit length", [](auto* b) { (*b)[4] = 0x01; }},
      {"prime length", [](auto* b) { (*b)[16] = 1; }},
      {"truncated modulus", [](auto* b) { b->pop_back(); }},
      {"extra byte", [](auto* b) { b->push_back(0); }},
      {"zero exponent length", [](auto* b) { (*b)[8] = 0; }},
  };
  // Each case starts from a newly built blob, so damages never add up. The case name is printed
  // when a damaged blob is wrongly accepted.
  for (const auto& [name, damage] : cases) {
    std::vector<uint8_t> blob = BuildRsaPublicKeyBlob(Key1024());
    damage(&blob);
    EXPECT_FALSE(ParseRsaPublicKeyBlob(blob).ok()) << name;
  }
}

}  // namespace
}  // namespace velm
