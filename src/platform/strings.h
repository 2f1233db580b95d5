#ifndef VELM_PLATFORM_STRINGS_H_
#define VELM_PLATFORM_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by every library. Texts are UTF-8 in std::string; where a format counts
// UTF-16 code units (page data, tracking parameters) the caller converts with Utf8ToUtf16.
namespace velm {

std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);

// White space as the framework's trimming sees it: blank, tab, CR, LF, VT, FF.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);

std::vector<std::string> Split(std::string_view text, char separator);

// Replaces every occurrence of `from` (non-empty) by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Conversions between UTF-8 and UTF-16. Invalid UTF-8 sequences become U+FFFD; unpaired
// surrogates become U+FFFD in the other direction.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Decimal parsing that refuses anything but an optional sign followed by digits. Out-of-range
// values and empty text fail.
bool ParseInt64(std::string_view text, long long* value);
bool ParseInt32(std::string_view text, int* value);

}  // namespace velm

#endif  // VELM_PLATFORM_STRINGS_H_
