#ifndef VELM_PLATFORM_FAKE_RECORDING_LOG_BACKEND_H_
#define VELM_PLATFORM_FAKE_RECORDING_LOG_BACKEND_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/log_backend.h"

namespace velm {

// A log back end for tests that read the road of a run from the log: keeps every line
// written, at every level, until taken. Thread-safe.
class RecordingLogBackend : public LogBackend {
 public:
  void Configure(const std::string&, const std::string&) override {}
  bool IsEnabled(LogLevel) const override { return true; }
  void Write(LogLevel, const std::string& message, const LogLocation&) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(message);
  }
  void Shutdown() override {}

  std::vector<std::string> TakeLines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_RECORDING_LOG_BACKEND_H_
