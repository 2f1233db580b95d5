#include "platform/desktop_shell.h"

#include "platform/strings.h"

namespace velm {
namespace {

// A value of the Exec key: quoted, with the characters the format reserves escaped.
std::string ExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The key's own escape level: every backslash once more.
  return ReplaceAll(quoted, "\\", "\\\\");
}

// A string value: no line breaks.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r')
      c = ' ';
  }
  return line;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  size_t host = 0;
  if (StartsWithIgnoreCase(address, "http://")) {
    host = 7;
  } else if (StartsWithIgnoreCase(address, "https://")) {
    host = 8;
  } else {
    return false;
  }
  if (address.size() <= host || address[host] == '/')
    return false;
  for (char c : address) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
      return false;
  }
  return true;
}

std::string DesktopEntryText(const ProgramIcon& icon) {
  std::string exec;
  if (!icon.runner.empty())
    exec = ExecArgument(icon.runner) + " ";
  exec += ExecArgument(icon.program);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         OneLine(icon.name) + "\nComment=" + OneLine(icon.description) + "\nExec=" + exec +
         "\nPath=" + OneLine(icon.working_folder) + "\nTerminal=false\n";
}

}  // namespace velm
