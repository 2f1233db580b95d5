/*
 * Converts between bytes and hexadecimal text. Encoding uses a fixed lower-case table, while both
 * decoders share Nibble, and the strict one only validates before handing the text to the lenient
 * one.
 */
#include "integrity/hex.h"

namespace velm {
namespace {

// Gives 0 to 15, or -1 for any other character.
int Nibble(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ToLowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::vector<uint8_t> DecodeHexLenient(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  // Stops before a lone last digit, so "abc" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = Nibble(text[i]);
    int low = Nibble(text[i + 1]);
    // An invalid digit becomes 0, so "zf" decodes to 0x0F.
    bytes.push_back(static_cast<uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low)));
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> DecodeHexStrict(std::string_view text) {
  if (text.size() % 2 != 0)
    return std::nullopt;
  for (char c : text) {
    if (Nibble(c) < 0)
      return std::nullopt;
  }
  // Every character is valid and the length is even here, so the lenient decode gives exact bytes.
  return DecodeHexLenient(text);
}

}  // namespace velm
