/*
 * Maps a run's exit code to a process exit status, and formats the code for the log in decimal and
 * hexadecimal.
 */
#include "app/exit_status.h"

#include <cstdint>
#include <cstdio>

#include "app/app_constants.h"

namespace velm {

int ToProcessExitStatus(int exit_code) {
  return exit_code >= 0 && exit_code <= 255 ? exit_code : kExitStatusCodeOutOfRange;
}

std::string DescribeExitCode(int exit_code) {
  char hex[16];
  // The cast to uint32_t prints a negative code as its 32-bit pattern, e.g. -2146762496 as
  // 0x800b0100.
  std::snprintf(hex, sizeof(hex), "0x%08x", static_cast<uint32_t>(exit_code));
  return std::to_string(exit_code) + " (" + hex + ")";
}

}  // namespace velm
