/*
 * Splits an installer property command line into NAME=value pairs in one left-to-right scan: skip
 * blanks, read a name, require "=", then read either a double-quoted value or a bare value that
 * runs to the next blank. The first malformed token stops the scan and returns an error; no pairs
 * are returned with it.
 */
#include "install/msi_command_line.h"

namespace velm {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
    return true;
  return !first && ((c >= '0' && c <= '9') || c == '.');
}

}  // namespace

StatusOr<std::vector<MsiProperty>> ParseMsiCommandLine(std::string_view line) {
  std::vector<MsiProperty> properties;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i]))
      ++i;
    if (i >= n)
      break;
    const size_t name_start = i;
    while (i < n && IsNameChar(line[i], i == name_start))
      ++i;
    std::string name(line.substr(name_start, i - name_start));
    // An empty name covers tokens such as "/qn" or "=1". The message quotes the whole token up to
    // the next blank, so "/qn" is reported as "/qn" and not as an empty name.
    if (name.empty() || i >= n || line[i] != '=') {
      size_t end = i;
      while (end < n && !IsBlank(line[end]))
        ++end;
      return Status::Error("\"" + std::string(line.substr(name_start, end - name_start)) +
                           "\" is not a property setting NAME=value");
    }
    ++i;  // '='
    std::string value;
    if (i < n && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (line[i] == '"') {
          // A doubled quote inside quotes yields one quote. For example "say ""hi""" reads as: say
          // "hi".
          if (i + 1 < n && line[i + 1] == '"') {
            value.push_back('"');
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        value.push_back(line[i++]);
      }
      if (!closed)
        return Status::Error("the value of " + name + " has no closing double quote");
      // A closing quote must be followed by a blank or the end, so "x"y is refused.
      if (i < n && !IsBlank(line[i]))
        return Status::Error("text follows the closing quote of " + name + "'s value");
    } else {
      while (i < n && !IsBlank(line[i])) {
        if (line[i] == '"')
          return Status::Error("a double quote stands inside the value of " + name);
        value.push_back(line[i++]);
      }
    }
    properties.emplace_back(std::move(name), std::move(value));
  }
  return properties;
}

}  // namespace velm
