/*
 * Starts a program as a child process and returns a handle that waits for its exit code. Start
 * checks the program file and reads its first two bytes to decide whether it must go through the
 * configured Windows-program runner. It builds argv by splitting the runner text and the argument
 * string by Windows rules, then spawns the child with reset signal handling in a new process
 * group. Each early failure goes through Failure, which logs the message; errno values are mapped
 * to ProcessStartError by FromErrno. A PosixChildProcess that is dropped without a wait has its
 * child reaped on a detached thread.
 */
#include "platform/linux/posix_process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "log/log.h"
#include "platform/windows_command_line.h"

extern char** environ;

namespace velm {
namespace {

constexpr char kRunnerSetting[] = "windows_program_runner";

// Turns an errno value, from stat or from a posix_spawn return, into the start error the caller
// sees; any value not listed becomes kGeneralFailure.
ProcessStartError FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ProcessStartError::kFileNotFound;
    case EACCES:
    case EPERM:
      return ProcessStartError::kAccessDenied;
    case ENOMEM:
    case E2BIG:
      return ProcessStartError::kNotEnoughMemory;
    case ENOEXEC:
      return ProcessStartError::kBadExeFormat;
    default:
      return ProcessStartError::kGeneralFailure;
  }
}

// Builds a failed result and logs its message, so each early return in Start is logged exactly
// once.
ProcessStartResult Failure(ProcessStartError error, std::string message) {
  ProcessStartResult result;
  result.error = error;
  result.message = std::move(message);
  VLOG_ERROR(result.message);
  return result;
}

// True when the file starts with the two bytes of a Windows program's DOS header.
bool IsWindowsProgram(const std::string& path) {
  // An open or read failure, or a file shorter than two bytes, counts as not a Windows program, so
  // Start then tries to run the file directly.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char magic[2] = {0, 0};
  const ssize_t got = read(fd, magic, sizeof(magic));
  close(fd);
  return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

class PosixChildProcess : public ChildProcess {
 public:
  explicit PosixChildProcess(pid_t pid) : pid_(pid) {}
  ~PosixChildProcess() override {
    if (waited_)
      return;
    // Detached: the program runs on; a background wait collects its end so it leaves no zombie.
    const pid_t pid = pid_;
    std::thread([pid] {
      int status = 0;
      // Retries only when interrupted by a signal; any other failure simply ends the thread.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }

  int64_t id() const override { return pid_; }

  // Blocks until the child ends. A normal exit returns its 0..255 status; death by signal returns
  // 128 plus the signal number, so SIGKILL (9) gives 137. A second call fails without calling
  // waitpid.
  StatusOr<int32_t> WaitForExit() override {
    if (waited_)
      return Status::Error("process " + std::to_string(pid_) + " was already waited for");
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    // Set even when waitpid fails, so neither a later call nor the destructor waits for this pid
    // again.
    waited_ = true;
    if (got < 0)
      return Status::Error("waiting for process " + std::to_string(pid_) +
                           " failed: " + std::strerror(errno));
    if (WIFEXITED(status))
      return static_cast<int32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      VLOG_ERROR("Process " << pid_ << " was ended by signal " << WTERMSIG(status));
      return static_cast<int32_t>(128 + WTERMSIG(status));
    }
    return Status::Error("process " + std::to_string(pid_) + " ended in an unknown way");
  }

 private:
  pid_t pid_;
  bool waited_ = false;
};

// The spawn attributes and file actions, released with the object.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

PosixProcessRunner::PosixProcessRunner(std::string windows_program_runner)
    : windows_program_runner_(std::move(windows_program_runner)) {}

ProcessStartResult PosixProcessRunner::Start(const ProcessStartInfo& info) {
  struct stat st {};
  // stat comes first so a missing or unreachable file reports its own errno (ENOENT gives
  // kFileNotFound) before anything is spawned.
  if (stat(info.program.c_str(), &st) != 0) {
    const int error = errno;
    return Failure(FromErrno(error), "Cannot start " + info.program + ": " + std::strerror(error));
  }
  // A folder or device node is refused as access denied.
  if (!S_ISREG(st.st_mode))
    return Failure(ProcessStartError::kAccessDenied,
                   "Cannot start " + info.program + ": not a regular file");

  std::vector<std::string> argv;
  bool search_path = false;
  if (IsWindowsProgram(info.program)) {
    // The runner text may carry its own options, and the program path is appended after all of its
    // words.
    std::vector<std::string> runner = SplitWindowsCommandLine(windows_program_runner_);
    if (runner.empty()) {
      return Failure(ProcessStartError::kBadExeFormat,
                     "Cannot start the Windows program " + info.program + ": the setting " +
                         kRunnerSetting + " names no Windows-program runner");
    }
    argv = std::move(runner);
    // A bare runner name ("wine") is looked up in PATH, as a user would start it.
    search_path = argv[0].find('/') == std::string::npos;
  }
  // The program is argv[0] when run directly, or the first argument after the runner's words.
  // Example: runner "probe out 7", program setup.exe, arguments /q "a b" gives {probe, out, 7,
  // setup.exe, /q, a b}.
  argv.push_back(info.program);
  for (std::string& arg : SplitWindowsCommandLine(info.arguments))
    argv.push_back(std::move(arg));

  // raw points into argv's strings, so argv must not change until the spawn returns; the trailing
  // nullptr ends the array as exec requires.
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (std::string& arg : argv)
    raw.push_back(arg.data());
  raw.push_back(nullptr);

  SpawnSetup setup;
  // The child starts with no blocked signals and with the four signals below reset to default
  // handling, whatever the caller blocked or ignored.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&setup.attr_, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  // Process group 0 makes the child the leader of a new group whose id is its own pid.
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  // The attributes set above take effect only for the flags named here.
  posix_spawnattr_setflags(&setup.attr_,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // An empty working folder leaves the child in the caller's current folder; otherwise it is
  // checked here, so a bad one reports kDirectoryInvalid instead of a spawn error.
  if (!info.working_folder.empty()) {
    struct stat folder {};
    if (stat(info.working_folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
      return Failure(ProcessStartError::kDirectoryInvalid,
                     "Cannot start " + info.program + ": the working folder " +
                         info.working_folder + " is not a folder");
    }
    posix_spawn_file_actions_addchdir_np(&setup.actions_, info.working_folder.c_str());
  }

  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno; only a bare runner name uses
  // posix_spawnp's PATH search.
  const int error =
      search_path ? posix_spawnp(&pid, raw[0], &setup.actions_, &setup.attr_, raw.data(), environ)
                  : posix_spawn(&pid, raw[0], &setup.actions_, &setup.attr_, raw.data(), environ);
  if (error != 0) {
    // raw[0] is the runner when there is one, so the message names both what was executed and the
    // requested program.
    return Failure(FromErrno(error), "Cannot start " + std::string(raw[0]) + " for " +
                                         info.program + ": " + std::strerror(error));
  }
  ProcessStartResult result;
  result.process = std::make_unique<PosixChildProcess>(pid);
  return result;
}

}  // namespace velm
