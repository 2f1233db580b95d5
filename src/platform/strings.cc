/*
 * Byte-level text helpers that ignore the locale. Case folding touches ASCII letters only, so
 * UTF-8 multi-byte sequences pass through unchanged. UTF-8 and UTF-16 convert in both directions,
 * and each malformed sequence or lone surrogate becomes U+FFFD. Integer parsing checks the
 * characters itself before strtoll runs, so only a sign and digits are accepted.
 */
#include "platform/strings.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace velm {
namespace {

// Only a-z change; bytes of 0x80 and above, such as the parts of a UTF-8 sequence, are returned
// unchanged.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Compares characters directly, so the locale has no effect and negative char values need no cast.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Emits 1 to 4 bytes by range, e.g. U+20AC gives E2 82 AC; callers pass values up to 0x10FFFF.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = UpperAscii(c);
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = LowerAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i]))
      return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size check comes first because text.size() - suffix.size() would wrap around, and substr
  // would then throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// An empty part matches anywhere, as find does; the loop bound i + part.size() <= text.size()
// cannot underflow after the size check above.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  if (part.empty())
    return true;
  if (part.size() > text.size())
    return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsIgnoreCase(text.substr(i, part.size()), part))
      return true;
  }
  return false;
}

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i]))
    ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsSpace(text[n - 1]))
    --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) {
  return TrimRight(TrimLeft(text));
}

// Always returns at least one part: "" gives {""}, "a,,b" gives a, "", b, and a trailing separator
// yields a trailing empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // With an empty `from`, find would match at `start` forever without advancing.
  if (from.empty())
    return std::string(text);
  size_t start = 0;
  while (true) {
    size_t pos = text.find(from, start);
    if (pos == std::string_view::npos)
      break;
    out.append(text.substr(start, pos - start));
    out.append(to);
    // The search resumes after the replaced match, so "aaa" with "aa" replaced by "b" gives "ba".
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Stray continuation bytes and lead bytes of 0xF8 and above keep this default and consume one
    // byte.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      bool valid = i + len <= text.size();
      // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
      // four.
      char32_t value = c & (0xFF >> (len + 1));
      for (size_t k = 1; valid && k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) {
          valid = false;
        } else {
          value = (value << 6) | (cc & 0x3F);
        }
      }
      // kMin is indexed by length and rejects overlong forms: C0 80 decodes to 0, which is below
      // 0x80.
      static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (valid && value >= kMin[len] && value <= 0x10FFFF &&
          !(value >= 0xD800 && value <= 0xDFFF)) {
        cp = value;
      } else {
        // Only the lead byte is consumed on failure, so the following bytes are examined again on
        // their own.
        len = 1;
        cp = 0xFFFD;
      }
    }
    // Splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A pair is taken only when a high surrogate is directly followed by a low one; any other
    // surrogate half becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(cp, &out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(0xFFFD, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

// The digit check rejects what strtoll would otherwise accept, such as leading spaces and trailing
// text. The copy gives strtoll a NUL-terminated buffer, and errno is cleared because strtoll sets
// ERANGE only on overflow. `value` is left untouched on failure.
bool ParseInt64(std::string_view text, long long* value) {
  if (text.empty())
    return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size())
    return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9')
      return false;
  }
  std::string copy(text);
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(copy.c_str(), &end, 10);
  if (errno == ERANGE)
    return false;
  *value = parsed;
  return true;
}

bool ParseInt32(std::string_view text, int* value) {
  long long wide = 0;
  if (!ParseInt64(text, &wide))
    return false;
  // "2147483648" parses as a 64-bit value but exceeds INT_MAX, so it fails here.
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return false;
  }
  *value = static_cast<int>(wide);
  return true;
}

}  // namespace velm
