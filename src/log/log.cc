/*
 * Keeps the process-wide log's configuration in one state object that is never freed. Install
 * stores the environment, Open builds the day's file name and configures the back end once, and
 * Shutdown closes it. Write and IsEnabled read the open flag without the mutex, so they forward to
 * the back end only between Open and Shutdown.
 */
#include "log/log.h"

#include <atomic>
#include <mutex>

#include "platform/clock.h"

namespace velm {
namespace {

struct LogState {
  std::mutex mutex;  // guards Install/Open/Shutdown against each other, not Write
  Log::Environment environment;
  std::string log_name;
  // Set only under the mutex, but read without it by Write and IsEnabled.
  std::atomic<bool> open{false};
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: workers may log at exit
  return *state;
}

}  // namespace

void Log::Install(Environment environment) {
  std::lock_guard<std::mutex> guard(State().mutex);
  State().environment = std::move(environment);
}

std::string Log::FileName(const std::string& temp_path,
                          const std::string& prefix,
                          const std::tm& date) {
  char day[16];
  // For 13 December 2026 day is "20261213", so temp "/tmp/" and prefix "X_" give
  // "/tmp/X_20261213.log".
  std::strftime(day, sizeof day, "%Y%m%d", &date);
  return temp_path + prefix + day + ".log";
}

void Log::Open(const std::string& log_name, const std::string& file_prefix) {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.log_name = log_name;
  LogBackend* backend = state.environment.backend;
  // A second Open still replaces log_name for the header and footer, but does not configure the
  // back end again.
  if (backend == nullptr || state.open)
    return;
  std::tm now{};
  if (state.environment.local_now) {
    now = state.environment.local_now();
  } else {
    now = LocalTimeOf(std::time(nullptr));
  }
  // An unusable temp folder gives an empty prefix: the file lands in the current folder.
  std::string temp = state.environment.temp_path ? state.environment.temp_path() : std::string();
  backend->Configure(log_name, FileName(temp, file_prefix, now));
  state.open = true;
}

void Log::LogHeader() {
  VLOG_INFO("=== Started logging of " << State().log_name << " ===");
}

void Log::LogFooter() {
  VLOG_INFO("=== Stopped logging of " << State().log_name << " ===");
}

void Log::Shutdown() {
  // Written before open is cleared, so this line still passes IsEnabled and reaches the file.
  VLOG_INFO("\t\t");
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.environment.backend != nullptr && state.open) {
    state.environment.backend->Shutdown();
  }
  state.open = false;
}

bool Log::IsEnabled(LogLevel level) {
  LogState& state = State();
  return state.open && state.environment.backend != nullptr &&
         state.environment.backend->IsEnabled(level);
}

void Log::Write(LogLevel level, const std::string& message, const LogLocation& where) {
  LogState& state = State();
  if (state.open && state.environment.backend != nullptr) {
    state.environment.backend->Write(level, message, where);
  }
}

}  // namespace velm
