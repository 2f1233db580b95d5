#ifndef VELM_PLATFORM_DESKTOP_SHELL_H_
#define VELM_PLATFORM_DESKTOP_SHELL_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace velm {

class ProcessRunner;

// An icon on the user's desktop that starts a program.
struct ProgramIcon {
  std::string folder;  // where the icon goes (the user's desktop folder)
  std::string name;    // the icon's title, also its file name
  std::string description;
  std::string program;         // full path of the program
  std::string working_folder;  // the program's current folder
  // The program that runs `program` when the system cannot start it itself (the
  // windows_program_runner setting); empty: `program` is started directly.
  std::string runner;
};

// The desktop's shell: opens web addresses in the user's browser and places program icons.
// Thread-safe.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Opens an http or https address in the user's default browser, without waiting for it.
  // Any other address is refused.
  virtual Status OpenAddress(const std::string& address) = 0;
  // Places the icon; returns the file it wrote. The icon is marked trusted where the desktop
  // supports that; a desktop that does not is no error.
  virtual StatusOr<std::string> CreateProgramIcon(const ProgramIcon& icon) = 0;
};

// True for an address that starts with "http://" or "https://" (any letter case) and names a
// host, and holds no blank or control character.
bool IsWebAddress(std::string_view address);

// The text of a desktop entry (freedesktop.org format) for `icon`.
std::string DesktopEntryText(const ProgramIcon& icon);

// The shell of the system the build is for; programs are started through `runner`.
std::unique_ptr<DesktopShell> CreateDesktopShell(ProcessRunner* runner);

}  // namespace velm

#endif  // VELM_PLATFORM_DESKTOP_SHELL_H_
