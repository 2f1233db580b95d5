#ifndef VELM_PLATFORM_PROCESS_RUNNER_H_
#define VELM_PLATFORM_PROCESS_RUNNER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace velm {

// What to start: a program file and its arguments written as a Windows command line (the text
// after the program name; the configuration's command lines are written for that form). The
// runner splits them by the Windows rules (windows_command_line.h) and never hands them to a
// shell.
struct ProcessStartInfo {
  std::string program;         // full path of the file to run
  std::string arguments;       // Windows-style argument text, may be empty
  std::string working_folder;  // the child's current folder; empty: the caller's
};

// Windows system error numbers a failed start reports, so the caller can log and act on them
// the same way on every platform.
enum class ProcessStartError : uint32_t {
  kNone = 0,
  kFileNotFound = 2,        // ERROR_FILE_NOT_FOUND
  kAccessDenied = 5,        // ERROR_ACCESS_DENIED
  kNotEnoughMemory = 8,     // ERROR_NOT_ENOUGH_MEMORY
  kGeneralFailure = 31,     // ERROR_GEN_FAILURE
  kBadExeFormat = 193,      // ERROR_BAD_EXE_FORMAT: also a Windows program without its runner
  kDirectoryInvalid = 267,  // ERROR_DIRECTORY: the working folder cannot be used
};

// A started program. Waited for at most once. Destroying it without waiting leaves the program
// running on its own ("detached"); the runner still collects its end so nothing lingers.
// One object is used by one thread.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // The system's process id, for logs.
  virtual int64_t id() const = 0;
  // Waits without a time limit and returns the exit code. A program ended by a signal reports
  // 128 + the signal number (the shells' convention), which the log names as such.
  virtual StatusOr<int32_t> WaitForExit() = 0;
};

// The outcome of a start: the process, or why it was not created.
struct ProcessStartResult {
  std::unique_ptr<ChildProcess> process;
  ProcessStartError error = ProcessStartError::kNone;
  std::string message;  // names the file and the cause when the start failed
  bool ok() const { return process != nullptr; }
};

// Starts programs. Thread-safe: starts may come from any thread.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessStartResult Start(const ProcessStartInfo& info) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_PROCESS_RUNNER_H_
