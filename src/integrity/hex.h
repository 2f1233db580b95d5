#ifndef VELM_INTEGRITY_HEX_H_
#define VELM_INTEGRITY_HEX_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string ToLowerHex(std::span<const uint8_t> bytes);

// Two digits per byte, high nibble first; "0"-"9", "a"-"f" and "A"-"F" are accepted and any other
// character counts as the nibble 0, as the installer has always read signature texts. A final
// odd digit is ignored.
std::vector<uint8_t> DecodeHexLenient(std::string_view text);

// The same, but any character other than a hexadecimal digit, or an odd length, gives none.
std::optional<std::vector<uint8_t>> DecodeHexStrict(std::string_view text);

}  // namespace velm

#endif  // VELM_INTEGRITY_HEX_H_
