#include <algorithm>
#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app_constants.h"
#include "app/controller_constants.h"
#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "diag/commands.h"
#include "download/download_manager2.h"
#include "download/download_rules.h"
#include "platform/message_loop.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm::tools {
namespace {

// This tool's own message: a tracked action waits to be printed.
constexpr uint32_t kActionMessage = 0x8000;  // WM_APP

// Hands every tracked action to the window's thread, so that actions and messages print in
// the order in which the worker produced them.
class ConsoleTracker : public ActionTrackerInterface {
 public:
  void set_window(MessageTarget* window) { window_ = window; }
  void TrackAction(const std::string&, const std::string& action, const std::string&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(action);
    }
    window_->Post(kActionMessage, 0, 0);
  }
  void TrackMSIErrorMessage(const std::string&,
                            const std::string&,
                            const std::string&,
                            bool) override {}
  void SetExtraParameters(const std::string&) override {}
  void Flush() override {}

  std::string Next() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty())
      return "";
    std::string action = pending_.front();
    pending_.pop_front();
    return action;
  }

 private:
  MessageTarget* window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::string> pending_;
};

// Pauses no longer than the given limit (short pauses for scripted runs).
class CappedSleeper : public Sleeper {
 public:
  explicit CappedSleeper(std::chrono::milliseconds cap) : cap_(cap) {}
  bool SleepFor(std::chrono::milliseconds duration) override {
    return inner_.SleepFor(std::min(duration, cap_));
  }
  void RequestStop() override { inner_.RequestStop(); }
  void Reset() override { inner_.Reset(); }
  bool stop_requested() const override { return inner_.stop_requested(); }

 private:
  std::chrono::milliseconds cap_;
  InterruptibleSleeper inner_;
};

bool ParseMilliseconds(const std::string& text, uint32_t* value) {
  int parsed = 0;
  if (!ParseInt32(text, &parsed) || parsed < 0)
    return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

// Runs one transfer through the download engine as the controller would, with this thread's
// message loop as the window: prints each message as "NAME wParam lParam" and each tracked
// action as "ACTION name" in the order they happen. Exit 0 after WM_DL_FINISHED; 1 after
// WM_SHOW_ERROR_TEXT, WM_DL_ATTEMPT_FAILED, WM_DL_NO_SPACE or the no-response time-out.
int DownloadDiagCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--size", "--md5list", "--pause-ms", "--no-response-ms"},
                   {"--resume", "--accept-present", "--repair", "--plain"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  constexpr char kUsage[] =
      "usage: download URL PATH [--size N] [--resume] [--accept-present] [--repair] [--plain] "
      "[--md5list TEXT] [--pause-ms N] [--no-response-ms N]";
  if (parser.positional().size() != 2)
    return Fail(kUsage, 2);
  DownloadRequest request;
  request.url = parser.positional()[0];
  request.local_path = parser.positional()[1];
  request.resume_allowed = parser.Has("--resume");
  request.accept_present_file = parser.Has("--accept-present") ? 1 : 0;
  request.block_repair = parser.Has("--repair") ? 1 : 0;
  request.plain_download = parser.Has("--plain") ? 1 : 0;
  request.md5list = parser.Value("--md5list");
  if (parser.Has("--size")) {
    int size = 0;
    if (!ParseInt32(parser.Value("--size"), &size) || size < 0)
      return Fail("--size takes a number of bytes", 2);
    request.size = size;
    // A size given here is the file's own, as for a data file of the configuration.
    request.exact_size = size > 0;
  }
  // The controller's no-response watch; --no-response-ms shortens both of its periods.
  uint32_t pause_ms = static_cast<uint32_t>(kRetryPause.count()), no_response_override_ms = 0;
  if (parser.Has("--pause-ms") && !ParseMilliseconds(parser.Value("--pause-ms"), &pause_ms))
    return Fail("--pause-ms takes a number of milliseconds", 2);
  const bool override_no_response = parser.Has("--no-response-ms");
  if (override_no_response &&
      !ParseMilliseconds(parser.Value("--no-response-ms"), &no_response_override_ms)) {
    return Fail("--no-response-ms takes a number of milliseconds", 2);
  }
  auto no_response_ms = [&](uint32_t period) {
    return override_no_response ? no_response_override_ms : period;
  };

  const Settings settings = LoadToolSettings();
  std::vector<std::string> problems;
  std::unique_ptr<HttpClient> client = CreateHttpClient(HttpClientOptionsFromSettings(
      settings, std::string("VelmInstaller/") + kOwnVersion, &problems));
  for (const std::string& line : problems)
    std::cerr << "settings: " << line << "\n";
  std::unique_ptr<SystemInfo> system = CreateSystemInfo();
  ConsoleTracker tracker;
  CappedSleeper sleeper{std::chrono::milliseconds(pause_ms)};
  MessageLoop loop;
  int exit_code = -1;
  std::unique_ptr<CDownloadManager2> manager;

  auto finish = [&](int code) {
    if (exit_code < 0) {
      exit_code = code;
      loop.PostQuitMessage(code);
    }
  };
  std::unique_ptr<Window> window;
  window = std::make_unique<Window>(
      loop, [&](uint32_t message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        if (message == kActionMessage) {
          std::cout << "ACTION " << tracker.Next() << "\n";
          return 0;
        }
        if (message == WM_TIMER && wparam == kTimerNoResponse) {
          std::cout << "WM_TIMER " << wparam << " 0\n";
          window->KillTimer(kTimerNoResponse);
          manager->StopTransfer();
          finish(1);
          return 0;
        }
        const char* name = DownloadMessageName(message);
        if (name == nullptr)
          return 0;
        if (message == WM_DL_FILE_COMPLETE) {
          // Sent messages overtake posted ones: print what was posted before it first.
          loop.RunUntilIdle();
        }
        std::cout << name << " " << wparam << " " << lparam << std::endl;
        if (std::optional<uint32_t> period = NoResponsePeriodAfter(message))
          window->SetTimer(kTimerNoResponse, no_response_ms(*period));
        switch (message) {
          case WM_DL_FINISHED:
            finish(0);
            break;
          case WM_SHOW_ERROR_TEXT:
          case WM_DL_ATTEMPT_FAILED:
          case WM_DL_NO_SPACE:
            finish(1);
            break;
          default:
            break;
        }
        return 0;
      });
  tracker.set_window(window.get());

  DownloadEnvironment environment;
  environment.http = client.get();
  environment.system = system.get();
  environment.tracker = &tracker;
  environment.sleeper = &sleeper;
  environment.stop_wait = std::min(environment.stop_wait, std::chrono::milliseconds(pause_ms));
  manager = std::make_unique<CDownloadManager2>(environment);
  request.window = window.get();
  window->SetTimer(kTimerNoResponse, no_response_ms(kNoResponseFirstDataMs));
  manager->StartFileTransfer(request);
  loop.Run();
  // The worker ends right after its last report; print whatever it posted meanwhile.
  window->KillTimer(kTimerNoResponse);
  manager->Wait();
  loop.RunUntilIdle();
  std::cout.flush();
  return exit_code;
}

}  // namespace velm::tools
