#ifndef VELM_APP_EXIT_STATUS_H_
#define VELM_APP_EXIT_STATUS_H_

#include <string>

namespace velm {

// The process exit status for a run's 32-bit exit code: 0..255 pass unchanged, every other code
// becomes kExitStatusCodeOutOfRange (app_constants.h), because a POSIX exit status keeps only the
// low 8 bits and would turn 0x800B0100 into 0, that is success.
int ToProcessExitStatus(int exit_code);

// The exit code as the log shows it: decimal and as the 32-bit hexadecimal a Windows result is
// read in, e.g. "-2146762496 (0x800b0100)".
std::string DescribeExitCode(int exit_code);

}  // namespace velm

#endif  // VELM_APP_EXIT_STATUS_H_
