#ifndef VELM_LOG_LOG_H_
#define VELM_LOG_LOG_H_

#include <ctime>
#include <functional>
#include <sstream>
#include <string>

#include "platform/log_backend.h"

namespace velm {

// The program's one diagnostic log: a file per day in the temp folder, written through the
// logging back end. Process-wide; every function may be called from any thread once Install
// and Open have run on the main thread.
class Log {
 public:
  // Where the log's inputs come from; tests give their own.
  struct Environment {
    LogBackend* backend = nullptr;
    std::function<std::string()> temp_path;  // ends with a separator, or empty
    std::function<std::tm()> local_now;
  };

  // Sets the back end and environment. Must precede Open.
  static void Install(Environment environment);

  // Opens the log: "<temp><prefix><YYYYMMDD>.log", appended to when it exists already.
  static void Open(const std::string& log_name, const std::string& file_prefix);
  static void LogHeader();
  static void LogFooter();
  // Writes the footer's trailing line of two tabs and shuts the back end down (flush, close).
  static void Shutdown();

  // The file name Open uses for `prefix` on `date` with `temp_path` in front.
  static std::string FileName(const std::string& temp_path,
                              const std::string& prefix,
                              const std::tm& date);

  static bool IsEnabled(LogLevel level);
  static void Write(LogLevel level, const std::string& message, const LogLocation& where);
};

}  // namespace velm

// Log a line built with stream syntax: VLOG_INFO("Downloaded " << bytes << " bytes").
// The message is only built when the level is enabled.
#define VELM_LOG_AT(level, expr)                                                        \
  do {                                                                                  \
    if (::velm::Log::IsEnabled(level)) {                                                \
      std::ostringstream velm_log_stream_;                                              \
      velm_log_stream_ << expr;                                                         \
      ::velm::Log::Write(level, velm_log_stream_.str(),                                 \
                         ::velm::LogLocation{__FILE__, __PRETTY_FUNCTION__, __LINE__}); \
    }                                                                                   \
  } while (0)

#define VLOG_INFO(expr) VELM_LOG_AT(::velm::LogLevel::kInfo, expr)
#define VLOG_ERROR(expr) VELM_LOG_AT(::velm::LogLevel::kError, expr)

#endif  // VELM_LOG_LOG_H_
