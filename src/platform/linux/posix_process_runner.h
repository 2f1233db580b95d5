#ifndef VELM_PLATFORM_LINUX_POSIX_PROCESS_RUNNER_H_
#define VELM_PLATFORM_LINUX_POSIX_PROCESS_RUNNER_H_

#include <string>

#include "platform/process_runner.h"

namespace velm {

// Starts programs with posix_spawn, never through a shell. A file that starts with "MZ" is a
// Windows program: it runs through the Windows-program runner (the setting
// windows_program_runner, e.g. "wine"; its own text is split by the Windows rules too, so it
// may carry options), and without one the start fails as "process not created" with a log
// line that names the setting. ELF programs and scripts with a "#!" line run directly.
//
// The child gets its own process group (as a new process group on Windows), the caller's
// environment, default signal handling and an empty signal mask.
class PosixProcessRunner : public ProcessRunner {
 public:
  explicit PosixProcessRunner(std::string windows_program_runner);
  ProcessStartResult Start(const ProcessStartInfo& info) override;

 private:
  std::string windows_program_runner_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_POSIX_PROCESS_RUNNER_H_
