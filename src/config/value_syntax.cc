/*
 * Turns the configuration file's value texts into numbers, colours, lists, versions and registry
 * paths, and holds the small text checks the model applies. ScanDecimal is the shared reader
 * behind the integer, colour and exit-code-list readers, and ReadLeadingUnsigned behind the
 * leading-digit and version readers; both stop at their type's limits rather than overflowing.
 * Every function works on its arguments alone and keeps no state.
 */
#include "config/value_syntax.h"

#include <algorithm>
#include <limits>

#include "platform/strings.h"

namespace velm {
namespace {

// The white space "%d" skips.
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads [white space][sign]digits at `*pos` as "%lld" does, stopping at the limits of the range
// instead of overflowing. Advances `*pos` past what was read; false when there is no digit.
bool ScanDecimal(std::string_view text, size_t* pos, int64_t* value) {
  size_t i = *pos;
  while (i < text.size() && IsScanSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Without a digit neither *pos nor *value changes, even when white space or a sign was skipped.
  if (i >= text.size() || !IsDigit(text[i]))
    return false;
  // Accumulate the magnitude as a negative number, which has room for the minimum.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t result = 0;
  bool saturated = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    int digit = text[i] - '0';
    // result * 10 - digit stays at or above kMin exactly when result >= (kMin + digit) / 10, the
    // division truncating toward zero. Trace: at result -922337203685477580, digit 8 gives kMin
    // and digit 9 saturates. Later digits are still consumed, so *pos ends after all of them.
    if (saturated || result < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    result = result * 10 - digit;
  }
  // A positive magnitude of exactly kMin, as in "9223372036854775808", cannot be negated, so it
  // also becomes the maximum.
  if (saturated) {
    *value = negative ? kMin : std::numeric_limits<int64_t>::max();
  } else if (negative) {
    *value = result;
  } else {
    *value = result == kMin ? std::numeric_limits<int64_t>::max() : -result;
  }
  *pos = i;
  return true;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The leading decimal digits as an unsigned number, stopping at the largest value.
uint32_t ReadLeadingUnsigned(std::string_view text) {
  uint64_t result = 0;
  for (char c : text) {
    if (!IsDigit(c))
      break;
    // The min keeps result at most 4294967295 after each step, so result * 10 + 9 always fits in
    // 64 bits; "99999999999" gives 4294967295.
    result = std::min<uint64_t>(result * 10 + static_cast<uint64_t>(c - '0'),
                                std::numeric_limits<uint32_t>::max());
  }
  return static_cast<uint32_t>(result);
}

// A signed decimal of an exit code list, compared as an unsigned 32-bit value.
uint32_t ReadListNumber(std::string_view text) {
  size_t pos = 0;
  int64_t value = 0;
  if (!ScanDecimal(text, &pos, &value))
    return 0;
  // "-1" stays -1 and converts to 4294967295; "5000000000" is clamped to 2147483647 first; text
  // without a digit counts as 0.
  return static_cast<uint32_t>(ClampToInt32(value));
}

}  // namespace

bool ReadBoolValue(std::string_view text) {
  return EqualsIgnoreCase(text, "true");
}

bool ReadInt32Value(std::string_view text, int32_t* value) {
  size_t pos = 0;
  int64_t read = 0;
  if (!ScanDecimal(text, &pos, &read))
    return false;
  *value = ClampToInt32(read);
  return true;
}

bool ReadInt64Value(std::string_view text, int64_t* value) {
  size_t pos = 0;
  return ScanDecimal(text, &pos, value);
}

int32_t ReadLeadingDigits(std::string_view text) {
  return static_cast<int32_t>(
      std::min<uint32_t>(ReadLeadingUnsigned(text), std::numeric_limits<int32_t>::max()));
}

// "255,128,0" gives 255 | 128 << 8 = 33023; "10, 20" gives 10 | 20 << 8 = 5130 because the reader
// skips white space after a comma, while "10 ,20" stops after 10. Values below 0 become 0, above
// 255 become 255.
ColorRef ReadColourValue(std::string_view text) {
  uint32_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    // The commas are literal characters of the format: white space before one ends the read.
    if (i > 0) {
      if (pos >= text.size() || text[pos] != ',')
        break;
      ++pos;
    }
    int64_t value = 0;
    if (!ScanDecimal(text, &pos, &value))
      break;
    parts[i] = static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
  }
  return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

bool IsPiValue(std::string_view text) {
  return text.size() >= 4 && text.size() <= 6 && std::all_of(text.begin(), text.end(), IsDigit);
}

int32_t ReadDownloadOrInstallation(std::string_view text) {
  if (text == "download")
    return 0;
  if (text == "installation")
    return 1;
  return 2;
}

std::vector<std::string> SplitList(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // start reaches text.size() after a trailing separator or on empty text and then adds no piece;
  // start = end + 1 at the end stops the loop. "a,,b," split at "," gives "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos)
      end = text.size();
    if (end > start)
      pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool IsValidSelectionName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '.';
  });
}

bool IsUsableSelectionName(std::string_view name) {
  // Valid names are ASCII, so bytes are characters here.
  return name.size() <= kMaxSelectionNameLength && IsValidSelectionName(name);
}

bool IsCodeInList(uint32_t code, std::string_view list) {
  const std::string trimmed = Trim(list);
  std::string_view items = trimmed;
  if (items.empty())
    return code == 0;
  // Splits at the first comma and recurses on both sides, each trimmed again, so a leading or
  // trailing comma only drops its empty side; "0, 1641..3010" checks "0" and then the range.
  size_t comma = items.find(',');
  if (comma != std::string_view::npos) {
    if (comma == 0)
      return IsCodeInList(code, items.substr(1));
    if (comma == items.size() - 1)
      return IsCodeInList(code, items.substr(0, comma));
    return IsCodeInList(code, items.substr(0, comma)) ||
           IsCodeInList(code, items.substr(comma + 1));
  }
  // "5.." accepts every code from 5 up, "..3" every code up to 3; bounds go through
  // ReadListNumber, so "..-1" covers every code.
  size_t dots = items.find("..");
  if (dots != std::string_view::npos) {
    const std::string low = Trim(items.substr(0, dots));
    const std::string high = Trim(items.substr(dots + 2));
    if (!low.empty() && !high.empty()) {
      return ReadListNumber(low) <= code && code <= ReadListNumber(high);
    }
    if (!high.empty())
      return code <= ReadListNumber(high);
    if (!low.empty())
      return code >= ReadListNumber(low);
    return false;  // ".." alone bounds nothing and names no code
  }
  return code == ReadListNumber(items);
}

VersionNumbers ReadVersionNumbers(std::string_view version) {
  size_t dot = version.find('.');
  // Without a dot the part before it is empty and the minor number is read from the start.
  std::string_view before =
      dot == std::string_view::npos ? std::string_view() : version.substr(0, dot);
  std::string_view after = dot == std::string_view::npos ? version : version.substr(dot + 1);
  // The minor part reads at most its first ten characters; "1.13" gives 1 and 13, "7" gives 0 and
  // 7.
  return {ReadLeadingUnsigned(before), ReadLeadingUnsigned(after.substr(0, 10))};
}

bool IsXmlVersionSupported(std::string_view version) {
  VersionNumbers v = ReadVersionNumbers(version);
  // "1.13" and "0.99" pass, "1.14" and "2.0" do not.
  return v.major == 0 || (v.major == 1 && v.minor <= 13);
}

bool IsStubVersionAtLeast(std::string_view version) {
  VersionNumbers v = ReadVersionNumbers(version);
  // "1.2" fails because minor 2 is below 13; "2.0" passes.
  return v.major > 1 || (v.major == 1 && v.minor >= 13);
}

bool IsContainedFileName(std::string_view name) {
  // Any "..", even inside a name such as "a..b", fails.
  return name.find_first_of("\\/:") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

std::optional<RegistryValuePath> ParseRegistryValuePath(std::string_view path) {
  if (path.size() < 5)
    return std::nullopt;
  const std::string_view prefix = path.substr(0, 5);
  RegistryValuePath value;
  if (EqualsIgnoreCase(prefix, "HKLM\\")) {
    value.root = RegistryRoot::kLocalMachine;
  } else if (EqualsIgnoreCase(prefix, "HKCU\\")) {
    value.root = RegistryRoot::kCurrentUser;
  } else if (EqualsIgnoreCase(prefix, "HKCR\\")) {
    value.root = RegistryRoot::kClassesRoot;
  } else {
    return std::nullopt;
  }
  const std::string_view rest = path.substr(5);
  const size_t last = rest.rfind('\\');
  // rfind returns npos on an empty rest, so front() is reached only when rest has a character.
  // "HKLM\Software\Velm\Path" gives key "Software\Velm" and name "Path"; "HKLM\Key\" gives an
  // empty name.
  if (last == std::string_view::npos || rest.front() == '\\')
    return std::nullopt;
  value.key = std::string(rest.substr(0, last));
  value.name = std::string(rest.substr(last + 1));
  return value;
}

}  // namespace velm
