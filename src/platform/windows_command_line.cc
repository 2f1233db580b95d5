#include "platform/windows_command_line.h"

namespace velm {

std::vector<std::string> SplitWindowsCommandLine(std::string_view arguments) {
  std::vector<std::string> result;
  size_t i = 0;
  const size_t n = arguments.size();
  for (;;) {
    while (i < n && (arguments[i] == ' ' || arguments[i] == '\t'))
      ++i;
    if (i >= n)
      break;
    std::string current;
    bool quoted = false;
    while (i < n) {
      const char c = arguments[i];
      if (!quoted && (c == ' ' || c == '\t'))
        break;
      if (c == '\\') {
        size_t backslashes = 0;
        while (i < n && arguments[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && arguments[i] == '"') {
          current.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            current.push_back('"');
            ++i;
          }
          // An even count leaves the quote to the next round, where it switches quoting.
        } else {
          current.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && arguments[i + 1] == '"') {
          current.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      current.push_back(c);
      ++i;
    }
    result.push_back(std::move(current));
  }
  return result;
}

std::string QuoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself is escaped.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes before the closing quote are doubled so it stays a closing quote.
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

}  // namespace velm
