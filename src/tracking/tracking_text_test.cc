#include "tracking/tracking_text.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(TrackingTextTest, KeepsSafeAsciiAndEncodesEveryOtherUtf16Unit) {
  const struct {
    std::string text, encoded;
  } kCases[] = {
      {"Abc-1.2_z", "Abc-1.2_z"},         {"a b/c", "a%0020b%002fc"}, {"Jörg", "J%00f6rg"},
      {"\xE3\x80\x82", "%3002"},           // ideographic full stop
      {"\xF0\x9F\x98\x80", "%d83d%de00"},  // outside the BMP: two surrogate units
  };
  for (const auto& c : kCases)
    EXPECT_EQ(EncodeTrackingText(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace velm
