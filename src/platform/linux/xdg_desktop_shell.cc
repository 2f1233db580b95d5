// The desktop's shell on Linux: addresses open through the desktop's opener (xdg-open), program
// icons are desktop entries in the user's desktop folder, marked trusted through gio where the
// desktop has it.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "log/log.h"
#include "platform/desktop_shell.h"
#include "platform/path.h"
#include "platform/process_runner.h"
#include "platform/strings.h"

namespace velm {
namespace {

// The full path of a program found in PATH; empty when none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& folder : Split(path ? path : "", ':')) {
    if (folder.empty())
      continue;
    const std::string candidate = JoinPath(folder, name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
      return candidate;
  }
  return "";
}

// A desktop entry's file name: the title without the characters a file name cannot hold.
std::string EntryFileName(const std::string& name) {
  std::string file;
  for (char c : name)
    file += (c == '/' || static_cast<unsigned char>(c) < ' ') ? '_' : c;
  return file + ".desktop";
}

class XdgDesktopShell : public DesktopShell {
 public:
  explicit XdgDesktopShell(ProcessRunner* runner) : runner_(runner) {}

  Status OpenAddress(const std::string& address) override {
    if (!IsWebAddress(address))
      return Status::Error("Not a web address: " + address);
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty() || !runner_)
      return Status::Error("No desktop opener (xdg-open) to open " + address);
    // The address is one argument by the Windows quoting rules the runner splits with.
    ProcessStartResult started = runner_->Start({opener, "\"" + address + "\"", ""});
    if (!started.ok())
      return Status::Error(started.message);
    return Status::Ok();
  }

  StatusOr<std::string> CreateProgramIcon(const ProgramIcon& icon) override {
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(icon.folder), ec);
    const std::string path = JoinPath(icon.folder, EntryFileName(icon.name));
    {
      std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
      out << DesktopEntryText(icon);
      if (!out.flush())
        return Status::Error("Cannot write the desktop entry " + path);
    }
    // Desktops start only entries that may be executed.
    std::filesystem::permissions(PathFromUtf8(path),
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    MarkTrusted(path);
    return path;
  }

 private:
  // GNOME's file manager asks before it starts an entry that is not marked trusted.
  void MarkTrusted(const std::string& path) {
    const std::string gio = FindProgram("gio");
    if (gio.empty() || !runner_)
      return;
    ProcessStartResult started =
        runner_->Start({gio, "set \"" + path + "\" metadata::trusted true", ""});
    if (!started.ok()) {
      VLOG_INFO("The desktop entry is not marked trusted: " << started.message);
      return;
    }
    StatusOr<int32_t> code = started.process->WaitForExit();
    if (!code.ok() || *code != 0)
      VLOG_INFO("The desktop does not mark " << path << " trusted");
  }

  ProcessRunner* runner_;
};

}  // namespace

std::unique_ptr<DesktopShell> CreateDesktopShell(ProcessRunner* runner) {
  return std::make_unique<XdgDesktopShell>(runner);
}

}  // namespace velm
