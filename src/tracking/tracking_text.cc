/*
 * Percent-encodes text for tracking URLs one UTF-16 unit at a time. Surrogate halves are encoded
 * separately, each as its own four-digit group.
 */
#include "tracking/tracking_text.h"

#include "platform/strings.h"

namespace velm {

std::string EncodeTrackingText(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string encoded;
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    const bool keep = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
                      (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.' ||
                      unit == u'_';
    if (keep) {
      encoded += static_cast<char>(unit);
      continue;
    }
    encoded += '%';
    // Shifts of 12, 8, 4 and 0 emit the nibbles from high to low: unit 0x00f6 gives 0, 0, f, 6.
    for (int shift = 12; shift >= 0; shift -= 4)
      encoded += kHex[(unit >> shift) & 0xF];
  }
  return encoded;
}

}  // namespace velm
