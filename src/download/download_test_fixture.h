#ifndef VELM_DOWNLOAD_DOWNLOAD_TEST_FIXTURE_H_
#define VELM_DOWNLOAD_DOWNLOAD_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/download_manager2.h"
#include "download/download_rules.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_system_info.h"
#include "platform/fake/recording_message_target.h"
#include "platform/platform_factory.h"
#include "support/fault_http_server.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {

// Bytes that differ from block to block, so that a piece written at the wrong place shows.
inline std::string TestContent(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return content;
}

// A download engine against the fault server on loopback, with the recording window and
// tracker, a fake clock, pauses that return at once, and plenty of free space.
class DownloadFixture : public ::testing::Test {
 protected:
  DownloadFixture() { system_.free_bytes[dir_.path()] = 1ull << 40; }

  DownloadEnvironment Environment(Clock* clock = nullptr) {
    return {http_.get(), &system_, &tracker_, clock ? clock : &clock_, &sleeper_};
  }

  DownloadRequest Request(const std::string& server_path, int32_t size, bool resume = false) {
    DownloadRequest request;
    request.url = server_.Url(server_path);
    request.local_path = Local();
    request.resume_allowed = resume;
    request.window = &window_;
    request.size = size;
    request.tracking = {"gm", "1.0"};
    return request;
  }

  std::string Local() const { return dir_.Child("target.bin"); }

  // Runs one transfer to its end and returns the worker's result.
  int Run(const DownloadRequest& request) {
    manager_->StartFileTransfer(request);
    return manager_->Wait();
  }

  // Later calls of Events and Actions see only what arrives from now on.
  void ResetRecords() {
    message_mark_ = window_.messages().size();
    action_mark_ = tracker_.action_names().size();
  }

  // Every message as "NAME wParam lParam", with " (sent)" for a sent one.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    const auto messages = window_.messages();
    for (size_t i = message_mark_; i < messages.size(); ++i) {
      const auto& m = messages[i];
      const char* name = DownloadMessageName(m.message);
      events.push_back(std::string(name ? name : "?") + " " + std::to_string(m.wparam) + " " +
                       std::to_string(m.lparam) + (m.sent ? " (sent)" : ""));
    }
    return events;
  }
  // Events without the progress reports, whose number depends on timing.
  std::vector<std::string> EventsWithoutProgress() const {
    std::vector<std::string> events = Events();
    std::erase_if(events, [](const std::string& e) { return e.rfind("WM_DL_PROGRESS", 0) == 0; });
    return events;
  }
  size_t CountEvents(const std::string& prefix) const {
    const std::vector<std::string> events = Events();
    return std::count_if(events.begin(), events.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
  // Waits (10 s at most) until a message starting with `prefix` arrives after the mark.
  bool WaitForEvent(const std::string& prefix) const {
    for (int i = 0; i < 1000; ++i) {
      if (CountEvents(prefix) > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::vector<std::string> Actions() const {
    const std::vector<std::string> names = tracker_.action_names();
    return {names.begin() + static_cast<std::ptrdiff_t>(action_mark_), names.end()};
  }
  // The last action and the last message (without progress) after the mark; "" for none, so
  // that a test expecting one fails instead of reading past the end.
  std::string LastAction() const {
    const std::vector<std::string> actions = Actions();
    return actions.empty() ? "" : actions.back();
  }
  std::string LastEvent() const {
    const std::vector<std::string> events = EventsWithoutProgress();
    return events.empty() ? "" : events.back();
  }
  size_t CountAction(const std::string& action) const {
    const std::vector<std::string> actions = Actions();
    return std::count(actions.begin(), actions.end(), action);
  }
  // The Range header of every GET for `path` ("" for none), in order.
  std::vector<std::string> Ranges(const std::string& path) const {
    std::vector<std::string> ranges;
    for (const auto& r : server_.requests()) {
      if (r.path != path || r.method != "GET")
        continue;
      auto it = r.headers.find("range");
      ranges.push_back(it == r.headers.end() ? "" : it->second);
    }
    return ranges;
  }

  // Loopback servers are talked to directly.
  testing::ScopedEnv no_http_proxy_{"http_proxy", nullptr};
  testing::ScopedEnv no_https_proxy_{"https_proxy", nullptr};
  testing::ScopedEnv no_all_proxy_{"all_proxy", nullptr};
  testing::ScopedTempDir dir_;
  testing::FaultHttpServer server_;
  std::unique_ptr<HttpClient> http_ = CreateHttpClient({});
  FakeSystemInfo system_;
  RecordingActionTracker tracker_;
  RecordingMessageTarget window_;
  FakeClock clock_;
  FakeSleeper sleeper_{&clock_};
  size_t message_mark_ = 0;
  size_t action_mark_ = 0;
  std::unique_ptr<CDownloadManager2> manager_ = std::make_unique<CDownloadManager2>(Environment());
};

}  // namespace velm

#endif  // VELM_DOWNLOAD_DOWNLOAD_TEST_FIXTURE_H_
