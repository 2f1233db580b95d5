#ifndef VELM_PLATFORM_LOG_BACKEND_H_
#define VELM_PLATFORM_LOG_BACKEND_H_

#include <string>

namespace velm {

enum class LogLevel {
  kInfo = 0,
  kError = 1,
};

struct LogLocation {
  const char* file = "";
  const char* function = "";
  int line = 0;
};

// The library that writes the log file. Write may be called from any thread.
class LogBackend {
 public:
  virtual ~LogBackend() = default;
  // Sets up one appender writing `file_path` in append mode with the layout "%d - %m%n" and a
  // logger named `logger_name`. Called once per process; a file that cannot be created leaves
  // the program running without a log.
  virtual void Configure(const std::string& logger_name, const std::string& file_path) = 0;
  virtual bool IsEnabled(LogLevel level) const = 0;
  virtual void Write(LogLevel level, const std::string& message, const LogLocation& where) = 0;
  // Flushes and closes the file.
  virtual void Shutdown() = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LOG_BACKEND_H_
