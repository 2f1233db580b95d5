#ifndef VELM_CONFIG_VALUE_SYNTAX_H_
#define VELM_CONFIG_VALUE_SYNTAX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

// The value syntaxes of the configuration file and the small text rules the model applies.
// Pure functions on UTF-8 text; safe on any thread.
namespace velm {

// A Windows colour value: red + green * 256 + blue * 65536.
using ColorRef = uint32_t;
inline constexpr ColorRef kColorNone = 0xFFFFFFFF;
inline constexpr ColorRef kColorBlack = 0x000000;
inline constexpr ColorRef kColorWhite = 0xFFFFFF;

// True only for "true", ignoring letter case.
bool ReadBoolValue(std::string_view text);

// A signed decimal read as "%d" / "%lld" read it: leading white space skipped, an optional
// sign, then digits up to the first non-digit. False (and `value` untouched) when there is no
// digit. Values beyond the type's range stop at its limit.
bool ReadInt32Value(std::string_view text, int32_t* value);
bool ReadInt64Value(std::string_view text, int64_t* value);

// The number made of the leading decimal digits; 0 when the text does not start with one.
int32_t ReadLeadingDigits(std::string_view text);

// "R,G,B" read as "%d,%d,%d": each number clamped to 0..255, a missing one counts as 0.
ColorRef ReadColourValue(std::string_view text);

// 4 to 6 decimal digits and nothing else.
bool IsPiValue(std::string_view text);

// "download" 0, "installation" 1, anything else 2.
int32_t ReadDownloadOrInstallation(std::string_view text);

// Splits at every character of `separators`; empty pieces are dropped.
std::vector<std::string> SplitList(std::string_view text, std::string_view separators);

// Every character is A-Z, a-z, 0-9, "-" or "."; the empty name passes.
bool IsValidSelectionName(std::string_view name);
// The longest selection name, in characters.
inline constexpr size_t kMaxSelectionNameLength = 10;
// A name that passes IsValidSelectionName and has at most kMaxSelectionNameLength characters.
bool IsUsableSelectionName(std::string_view name);

// Whether `code` is in an exit code list such as "0, 1641..3010, 5..": comma-separated items,
// each a number or a range "m..n", "..n" or "m.."; numbers are signed decimals compared as
// unsigned 32-bit values, so -1 stands for 4294967295. The empty list holds only 0.
bool IsCodeInList(uint32_t code, std::string_view list);

// The major and minor numbers of a version text "major.minor".
struct VersionNumbers {
  uint32_t major = 0;
  uint32_t minor = 0;
};
VersionNumbers ReadVersionNumbers(std::string_view version);
// Format versions this program reads: major 0, or 1 with minor at most 13.
bool IsXmlVersionSupported(std::string_view version);
// Whether `version` is this program's version (1.13) or later.
bool IsStubVersionAtLeast(std::string_view version);

// Whether a file name from the configuration stays inside the folder it is joined to: no
// separator ("\" or "/"), no "..", no drive or stream colon. The empty name passes.
bool IsContainedFileName(std::string_view name);

// A registry value named as "HKLM\key\value" ("HKCU\", "HKCR\" for the other roots, compared
// ignoring letter case). The last "\" separates the key from the value name, which may be empty
// (the key's default value).
struct RegistryValuePath {
  RegistryRoot root;
  std::string key;
  std::string name;
};
// Nothing for another root, a rest without "\" or a rest that starts with "\".
std::optional<RegistryValuePath> ParseRegistryValuePath(std::string_view path);

}  // namespace velm

#endif  // VELM_CONFIG_VALUE_SYNTAX_H_
