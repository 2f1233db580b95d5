#ifndef VELM_PLATFORM_WINDOWS_COMMAND_LINE_H_
#define VELM_PLATFORM_WINDOWS_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Splits the arguments part of a Windows command line (the text after the program name) the
// way a Windows program's C runtime hands them to main(), so a set-up started here sees the
// same arguments as on Windows:
//   - blanks and tabs outside quotes separate arguments;
//   - a double quote switches quoting on or off and is not part of the argument; "" gives an
//     empty argument;
//   - inside quotes, two double quotes in a row give one literal double quote and quoting goes
//     on (the C runtime's rule since 2008);
//   - 2n backslashes before a double quote give n backslashes and the quote acts as above;
//     2n+1 backslashes before it give n backslashes and a literal double quote;
//   - backslashes anywhere else are literal;
//   - an opening quote without its closing one runs to the end of the text.
// Never fails: every text has a reading, and an unbalanced quote is read as Windows reads it.
std::vector<std::string> SplitWindowsCommandLine(std::string_view arguments);

// The inverse for one argument: quotes it (when needed) so that SplitWindowsCommandLine gives
// it back unchanged.
std::string QuoteWindowsArgument(std::string_view argument);

}  // namespace velm

#endif  // VELM_PLATFORM_WINDOWS_COMMAND_LINE_H_
