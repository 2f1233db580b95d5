/*
 * Checks GM id validation, extraction of an embedded id from byte strings, and the round trip of
 * stamping, restamping and reading back from a file. Pad fills with 'x', which matches neither
 * marker, so the test bytes contain the markers only where a row puts them.
 */
#include "app/gm_id.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velm {
namespace {

std::string Start() {
  return EmbeddedGmIdStartMarker();
}
std::string End() {
  return EmbeddedGmIdEndMarker();
}
std::string Pad(size_t n) {
  return std::string(n, 'x');
}

TEST(GmIdTest, Validation) {
  struct Case {
    std::string gm_id;
    bool valid;
  };
  // An empty id counts as valid here; EmbedGmId refuses it on its own.
  const Case cases[] = {
      {"", true},
      {"Offer_2026-a", true},
      {std::string(30, 'a'), true},
      {std::string(31, 'a'), false},
      {"a..b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidGmId(c.gm_id), c.valid) << c.gm_id;
  // 30 two-byte characters are 60 bytes but 30 characters.
  std::string umlauts;
  // Each pair of bytes is one two-byte UTF-8 character, so the limit is tested in characters
  // rather than bytes.
  for (int i = 0; i < 30; ++i)
    umlauts += "\xC3\xA4";
  EXPECT_TRUE(IsValidGmId(umlauts));
  EXPECT_FALSE(IsValidGmId(umlauts + "\xC3\xA4"));
}

TEST(GmIdTest, ExtractEmbedded) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // Most rows put at least one byte before the start marker, because a marker at position 0 reads
  // as not found.
  const Case cases[] = {
      {"plain", Pad(5) + Start() + "offer1" + End() + Pad(20), "offer1"},
      {"no markers", Pad(200), ""},
      {"only start", Pad(5) + Start() + "offer1" + Pad(60), ""},
      {"marker at position 0 counts as not found", Start() + "offer1" + End() + Pad(20), ""},
      {"99 bytes", Pad(1) + Start() + Pad(99) + End() + Pad(10), Pad(99)},
      {"100 bytes ignored", Pad(1) + Start() + Pad(100) + End() + Pad(10), ""},
      {"empty value ignored", Pad(1) + Start() + End() + Pad(10), ""},
      {"end before start", Pad(1) + End() + "x" + Start() + Pad(10), ""},
      {"last block wins", Pad(1) + Start() + "old" + End() + Start() + "new" + End() + Pad(10),
       "new"},
      {"end marker ending the file", Pad(1) + Start() + "v" + End(), "v"},
      {"tiny file", "abc", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractEmbeddedGmId(c.bytes), c.expected) << c.name;
}

TEST(GmIdTest, EmbedThenReadBackAndRestamp) {
  // The literal is split so that the hex escape cannot swallow the letters after it.
  const std::string program =
      "\x7F"
      "ELF" +
      Pad(1000);
  StatusOr<std::string> once = EmbedGmId(program, "first");
  ASSERT_TRUE(once.ok());
  StatusOr<std::string> twice = EmbedGmId(*once, "second");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(ExtractEmbeddedGmId(*twice), "second");
  // "second" is one byte longer than "first", so a replaced block grows the file by exactly 1.
  EXPECT_EQ(twice->size(), once->size() + 1);  // replaced, not appended
  EXPECT_FALSE(EmbedGmId(program, "../etc").ok());
  EXPECT_FALSE(EmbedGmId(program, "").ok());

  // A missing file is an error, unlike a file without markers, which gives "".
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.Child("installer"), *twice);
  EXPECT_EQ(*ReadEmbeddedGmId(dir.Child("installer")), "second");
  EXPECT_FALSE(ReadEmbeddedGmId(dir.Child("missing")).ok());
}

}  // namespace
}  // namespace velm
