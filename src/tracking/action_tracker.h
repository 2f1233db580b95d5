#ifndef VELM_TRACKING_ACTION_TRACKER_H_
#define VELM_TRACKING_ACTION_TRACKER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/message_loop.h"
#include "platform/registry_store.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

// Fixed names of tracking. Part of the tracking contract; never change.
inline constexpr char kTrackingPath[] = "/update10l.php?app=StubInstaller2";
inline constexpr char kActionSignatureFail[] = "SignatureFail";
inline constexpr char kTrackerSessionKey[] = "SOFTWARE\\Velm\\Setup";
inline constexpr char kTrackerSessionValue[] = "StubInstallerSession";
inline constexpr char kCountryKey[] = "Control Panel\\International";
inline constexpr char kCountryValue[] = "iCountry";

struct ActionTrackerOptions {
  std::string tracking_host;  // host or host:port of http://HOST/update10l.php
  std::string version;        // the installer's version, the "v" parameter
  HttpClient* http = nullptr;
  RegistryStore* registry = nullptr;
  // The tick count (ms) and the pauses. A null sleeper: the tracker's own, on `clock`.
  Clock* clock = SystemClock();
  Sleeper* sleeper = nullptr;
  // Seconds since 1970 at construction; unset: the system's time.
  std::optional<int64_t> start_unix_seconds;
};

// Reports what the installer does to the tracking endpoint as HTTP GET requests.
//
// Threading: every public method may be called from any thread (the window thread and the
// install thread do) and only queues under one lock; one sender thread (WorkerMain) sends the
// queued URLs in order, paced, without holding the lock during a request. Reports are held back
// (holding queue) until the run is sampled or forced, and sent only while tracking is allowed.
// The destructor stops the sender within about 50 ms, cancelling a request in flight. Stop and
// Flush wait for the sender in a way that keeps answering sent messages when called on the
// owner thread of a message loop (WaitableEvent, platform/message_loop.h): the end of a run
// never holds up a worker that waits for the UI thread.
class CActionTracker : public ActionTrackerInterface {
 public:
  explicit CActionTracker(ActionTrackerOptions options);  // starts the sender
  ~CActionTracker() override;
  CActionTracker(const CActionTracker&) = delete;
  CActionTracker& operator=(const CActionTracker&) = delete;

  void TrackAction(const std::string& gm_id,
                   const std::string& action,
                   const std::string& downloaded_version) override;
  void TrackMSIErrorMessage(const std::string& gm_id,
                            const std::string& encoded_text,
                            const std::string& raw_line,
                            bool error) override;
  void SetExtraParameters(const std::string& text) override;
  void Flush() override;

  void SetSampleDivisor(int divisor) override;
  int GetSampleDivisor() const override;
  bool IsSelected() const override;
  void SetTrackingAllowed(bool allowed) override;
  bool IsTrackingAllowed() const override;
  void SetUserAgreed(bool agreed) override;
  bool HasUserAgreed() const override;
  void SetChoice(const std::string& choice) override;
  std::string GetChoice() const override;
  void SetCase(const std::string& case_name) override;
  std::string GetCase() const override;

  std::string ServerResponseStatistics(const std::string& url,
                                       const std::string& suffix,
                                       int count) override;

  void Stop() override;

  // For tests: the per-process values the sampling and the "rnd" parameter come from.
  uint32_t random_value() const { return random_value_; }
  bool sampled() const;

 private:
  void WorkerMain();
  // Wakes the sender and a waiting Flush: the queues, the permission or the request in flight
  // changed.
  void NotifyChanged();
  // Moves the holding queue into the send queue. Lock held.
  void ReleaseHeld();
  void Queue(std::string url);  // lock held
  std::string KeepAliveUrl() const;
  int64_t NowSeconds() const;
  uint32_t TickCount() const;
  // Sends one GET; the time it took in ms, or nothing when it failed.
  std::optional<int64_t> Send(const std::string& url,
                              std::chrono::milliseconds connect_timeout,
                              bool from_worker);

  const ActionTrackerOptions options_;
  const std::string endpoint_;  // "http://HOST/update10l.php?app=StubInstaller2"
  std::unique_ptr<InterruptibleSleeper> own_sleeper_;
  Sleeper* const sleeper_;
  const std::chrono::milliseconds clock_at_start_;
  const int64_t start_seconds_;
  uint32_t random_value_ = 0;
  uint32_t rnd_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string previous_action_;
  int64_t last_seconds_;
  int divisor_ = 100;
  bool sampled_ = false;
  bool tracking_allowed_ = true;
  bool user_agreed_ = false;
  bool forced_ = false;
  bool something_sent_ = false;
  bool quit_ = false;
  bool in_flight_ = false;
  HttpTransfer* current_transfer_ = nullptr;
  std::string choice_, case_;
  std::deque<std::string> send_queue_;
  std::deque<std::string> holding_queue_;
  std::map<std::string, int64_t> message_map_;
  std::string extra_parameters_;

  // Raised by NotifyChanged for a waiting Flush, which re-checks its condition.
  WaitableEvent changed_event_;
  // Signalled by the sender thread as its last act.
  WaitableEvent worker_ended_;
  std::thread worker_;
};

}  // namespace velm

#endif  // VELM_TRACKING_ACTION_TRACKER_H_
