/*
 * Collects tracking reports as URLs and sends them one at a time from a worker thread that is
 * started in the constructor and ended by Stop. Callers build URLs under mutex_ through
 * TrackAction and TrackMSIErrorMessage. Queue either sends them on or holds them back, depending
 * on whether this run is sampled. The worker waits on changed_ until tracking is allowed and work
 * is queued, paces itself with a shrinking pause, and adds order and timing fields. Flush and Stop
 * coordinate with it through in_flight_, quit_ and the changed signals.
 */
#include "tracking/action_tracker.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "log/caught_exception.h"
#include "log/log.h"
#include "platform/strings.h"
#include "tracking/extra_parameters.h"
#include "tracking/tracking_text.h"

namespace velm {
namespace {

// The longest single wait on changed_, so quit_ and tracking_allowed_ are checked again at least
// this often even when no notification arrives.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kFirstPause = std::chrono::milliseconds(2000);
constexpr auto kShortestPause = std::chrono::milliseconds(500);
// Compared with differences of 32-bit millisecond tick counts, hence a plain integer instead of a
// chrono duration.
constexpr uint32_t kKeepAliveAfterMs = 30000;
constexpr auto kActionConnectTimeout = std::chrono::milliseconds(10000);
constexpr auto kProbeConnectTimeout = std::chrono::milliseconds(2000);
constexpr auto kProbePause = std::chrono::milliseconds(500);
// A request that receives nothing for this long is given up, so that a silent endpoint cannot
// hold the sender (and with it every later report) forever.
constexpr auto kReceiveTimeout = std::chrono::milliseconds(30000);
// Flush waits at most this long: the end of a run never hangs on a slow or unreachable endpoint.
constexpr auto kFlushLimit = std::chrono::seconds(30);
// Once this many sends have been timed, their statistics are added to the next request and then
// started over.
constexpr int kStatisticsEvery = 5;
constexpr size_t kCountryMaxLength = 9;

// Lines of an installer log that carry the user's identity are never reported.
bool IsPrivateLogLine(const std::string& line) {
  return line.find("Property(S): USERNAME =") != std::string::npos ||
         line.find("Property(S): COMPANYNAME =") != std::string::npos ||
         ContainsIgnoreCase(line, "\\Users\\");
}

// Running timing figures in milliseconds; shortest starts at the largest value so the first Add
// always replaces it.
struct Timings {
  int count = 0;
  int64_t shortest = std::numeric_limits<int64_t>::max();
  int64_t longest = 0;
  int64_t total = 0;

  void Add(int64_t ms) {
    ++count;
    shortest = std::min(shortest, ms);
    longest = std::max(longest, ms);
    total += ms;
  }
  // "&rc<s>=N&ri<s>=MIN&rm<s>=MAX&ra<s>=AVG"
  std::string Format(const std::string& suffix) const {
    // The average uses integer division, e.g. 100, 200 and 301 give ra=200; an empty set gives an
    // average of 0.
    return "&rc" + suffix + "=" + std::to_string(count) + "&ri" + suffix + "=" +
           std::to_string(shortest) + "&rm" + suffix + "=" + std::to_string(longest) + "&ra" +
           suffix + "=" + std::to_string(count ? total / count : 0);
  }
};

}  // namespace

// The thread is started last, after every field it reads has been initialised. A sleeper is
// created and owned here only when the options supply none.
CActionTracker::CActionTracker(ActionTrackerOptions options)
    : options_(std::move(options)),
      endpoint_("http://" + options_.tracking_host + kTrackingPath),
      own_sleeper_(options_.sleeper ? nullptr
                                    : std::make_unique<InterruptibleSleeper>(options_.clock)),
      sleeper_(options_.sleeper ? options_.sleeper : own_sleeper_.get()),
      clock_at_start_(options_.clock->Now()),
      start_seconds_(
          options_.start_unix_seconds.value_or(static_cast<int64_t>(std::time(nullptr)))),
      last_seconds_(start_seconds_) {
  // random_value_ is in 0..9999; sampled when 10000/divisor is at least that value, e.g. divisor 5
  // selects values up to 2000.
  const uint32_t tick = TickCount();
  random_value_ = static_cast<uint32_t>(
      (static_cast<uint64_t>(tick) ^ static_cast<uint64_t>(start_seconds_)) % 10000);
  // The tick count squared wraps at 32 bits, as the tick count itself does.
  const uint32_t square = tick * tick;
  // Example: tick 100000 squares to 1410065408 after the 32-bit wrap; dividing by 10^7 gives 141,
  // which is added to start_seconds_ before taking the remainder by 1000.
  rnd_ = static_cast<uint32_t>((square / 10000000 + static_cast<uint64_t>(start_seconds_)) % 1000);
  sampled_ = static_cast<uint32_t>(10000 / divisor_) >= random_value_;
  worker_ = std::thread([this] {
    WorkerMain();
    worker_ended_.Signal();
  });
}

CActionTracker::~CActionTracker() {
  Stop();
}

// Cancels the running request under the lock so the worker is not stuck inside Send, then wakes
// every wait.
void CActionTracker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    if (current_transfer_)
      current_transfer_->Cancel();
  }
  NotifyChanged();
  sleeper_->RequestStop();
  // On the worker's own thread, waiting for the worker to end would never return, so the wait and
  // join are skipped there.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_ended_.Wait(SystemClock());
    worker_.join();
  }
}

void CActionTracker::NotifyChanged() {
  changed_.notify_all();
  changed_event_.Signal();
}

int64_t CActionTracker::NowSeconds() const {
  // Elapsed time comes from the injected clock, so changing the wall clock during a run does not
  // move report times.
  return start_seconds_ + (options_.clock->Now() - clock_at_start_).count() / 1000;
}

uint32_t CActionTracker::TickCount() const {
  return static_cast<uint32_t>(options_.clock->Now().count());
}

std::string CActionTracker::KeepAliveUrl() const {
  return endpoint_ + "&prevAction=&action=&v=" + EncodeTrackingText(options_.version);
}

void CActionTracker::ReleaseHeld() {
  for (std::string& url : holding_queue_)
    send_queue_.push_back(std::move(url));
  holding_queue_.clear();
}

// Once sampled or forced, held URLs are released ahead of the new one, keeping their order;
// unselected URLs stay held and are never sent. Only released URLs set something_sent_.
void CActionTracker::Queue(std::string url) {
  if (sampled_ || forced_) {
    ReleaseHeld();
    send_queue_.push_back(std::move(url));
    something_sent_ = true;
  } else {
    holding_queue_.push_back(std::move(url));
  }
}

void CActionTracker::TrackAction(const std::string& gm_id,
                                 const std::string& action,
                                 const std::string& downloaded_version) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string details;
    if (!gm_id.empty())
      details += " gmId=>" + gm_id;
    if (!choice_.empty())
      details += " choice=>" + choice_;
    if (!case_.empty())
      details += " case=>" + case_;
    if (!downloaded_version.empty())
      details += " downloaded-version=>" + downloaded_version;
    VLOG_INFO("TrackAction " << action << details);

    // A signature failure is always reported: forcing selection with divisor 1 also releases all
    // held URLs at the Queue call below.
    if (action == kActionSignatureFail) {
      sampled_ = true;
      forced_ = true;
      divisor_ = 1;
    }
    const std::string version = EncodeTrackingText(options_.version);
    // Aggregated installer messages go out before the action, each carrying its summed weight.
    for (const auto& [url, count] : message_map_) {
      Queue(url + "&m=" + std::to_string(count) + "&v=" + version);
    }
    message_map_.clear();

    const int64_t now = NowSeconds();
    // time is whole minutes since start; delta rounds: 40 s gives (40+20)/60 = 1, 39 s gives 0.
    std::string url = endpoint_ + "&gmId=" + EncodeTrackingText(gm_id) +
                      "&time=" + std::to_string((now - start_seconds_) / 60) +
                      "&delta=" + std::to_string((now - last_seconds_ + 20) / 60) +
                      "&prevAction=" + EncodeTrackingText(previous_action_) +
                      "&action=" + EncodeTrackingText(action);
    url += "&m=" + std::to_string(sampled_ ? divisor_ : 0) + "&v=" + version;
    if (!choice_.empty())
      url += "&t=" + EncodeTrackingText(choice_);
    if (!case_.empty())
      url += "&c=" + EncodeTrackingText(case_);
    if (!downloaded_version.empty())
      url += "&dver=" + EncodeTrackingText(downloaded_version);
    // Extra parameters travel with a single action and are then cleared.
    url += extra_parameters_;
    extra_parameters_.clear();
    Queue(std::move(url));
    previous_action_ = action;
    last_seconds_ = now;
  }
  NotifyChanged();
}

void CActionTracker::TrackMSIErrorMessage(const std::string& gm_id,
                                          const std::string& encoded_text,
                                          const std::string& raw_line,
                                          bool error) {
  if (IsPrivateLogLine(raw_line))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string url = endpoint_ + "&gmId=" + EncodeTrackingText(gm_id) +
                    (error ? "&msierror=" : "&msimsg=") + encoded_text;
  if (!choice_.empty())
    url += "&t=" + EncodeTrackingText(choice_);
  if (!case_.empty())
    url += "&c=" + EncodeTrackingText(case_);
  // Identical messages add up: three with divisor 10 produce m=30 at the next TrackAction.
  message_map_[url] += divisor_;
}

void CActionTracker::SetExtraParameters(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  extra_parameters_ = MergeExtraParameters(extra_parameters_, text);
}

void CActionTracker::Flush() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A final keep-alive is queued only if something was actually released for sending.
    if (tracking_allowed_ && something_sent_)
      send_queue_.push_back(KeepAliveUrl());
  }
  NotifyChanged();
  // Waits for the last request to finish too, not only for the queue to empty. The limit is
  // real time, whatever clock the tracker paces itself by.
  const std::chrono::milliseconds deadline = SystemClock()->Now() + kFlushLimit;
  size_t unsent = 0;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Ends once nothing is queued and no request is running, or when sending cannot go on.
      if (quit_ || !tracking_allowed_ || (send_queue_.empty() && !in_flight_))
        return;
      unsent = send_queue_.size();
      // Under the lock: a change after this check signals again.
      changed_event_.Reset();
    }
    // A false result means the deadline passed, so the loop ends with the error below.
    if (!changed_event_.Wait(SystemClock(), deadline))
      break;
  }
  VLOG_ERROR("Flush: gave up after " << kFlushLimit.count() << " s with " << unsent
                                     << " reports unsent");
}

void CActionTracker::SetSampleDivisor(int divisor) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (divisor <= 1) {
    divisor_ = 1;
    sampled_ = true;
    return;
  }
  if (divisor == divisor_)
    return;
  const bool grows = divisor > divisor_;
  divisor_ = divisor;
  // Growing the divisor can only drop a sampled run, and shrinking can only add an unsampled one;
  // e.g. random 1500: divisor 5 samples, 10 does not. forced_ is untouched.
  if ((grows && sampled_) || (!grows && !sampled_)) {
    sampled_ = static_cast<uint32_t>(10000 / divisor) >= random_value_;
  }
}

int CActionTracker::GetSampleDivisor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return divisor_;
}

bool CActionTracker::IsSelected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sampled_ || forced_;
}

bool CActionTracker::sampled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sampled_;
}

void CActionTracker::SetTrackingAllowed(bool allowed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tracking_allowed_ = allowed;
  }
  NotifyChanged();
}

bool CActionTracker::IsTrackingAllowed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tracking_allowed_;
}

void CActionTracker::SetUserAgreed(bool agreed) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_agreed_ = agreed;
}

bool CActionTracker::HasUserAgreed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_agreed_;
}

void CActionTracker::SetChoice(const std::string& choice) {
  std::lock_guard<std::mutex> lock(mutex_);
  choice_ = choice;
}

std::string CActionTracker::GetChoice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return choice_;
}

void CActionTracker::SetCase(const std::string& case_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  case_ = case_name;
}

std::string CActionTracker::GetCase() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return case_;
}

std::optional<int64_t> CActionTracker::Send(const std::string& url,
                                            std::chrono::milliseconds connect_timeout,
                                            bool from_worker) {
  HttpRequest request;
  request.url = url;
  request.connect_timeout = connect_timeout;
  request.receive_timeout = kReceiveTimeout;
  std::unique_ptr<HttpTransfer> transfer = options_.http->Open(request);
  // Registering the transfer lets Stop cancel it; checking quit_ first keeps a new request from
  // starting after Stop.
  if (from_worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_)
      return std::nullopt;
    current_transfer_ = transfer.get();
  }
  const std::chrono::milliseconds started = options_.clock->Now();
  const bool sent = transfer->Send();
  const int64_t elapsed = (options_.clock->Now() - started).count();
  if (from_worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_transfer_ = nullptr;
  }
  if (!sent) {
    const HttpError& error = transfer->error();
    // A request the tracker cancelled itself on stopping is no failure worth a line.
    if (error.kind != HttpErrorKind::kCancelled)
      VLOG_ERROR(CaughtExceptionText("Action", CaughtKindOf(error), error.message));
    return std::nullopt;
  }
  // Probes count only when the status is 200; the worker accepts any completed response.
  if (!from_worker && transfer->status_code() != 200)
    return std::nullopt;
  return elapsed;
}

std::string CActionTracker::ServerResponseStatistics(const std::string& url,
                                                     const std::string& suffix,
                                                     int count) {
  std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
    VLOG_ERROR("ServerResponseStatistics: could not parse url: " << url);
    return "";
  }
  Timings timings;
  // count+1 probes, each followed by a pause; count 4 makes 5 probes.
  for (int i = 0; i <= count; ++i) {
    if (std::optional<int64_t> elapsed = Send(url, kProbeConnectTimeout, false)) {
      timings.Add(*elapsed);
    }
    sleeper_->SleepFor(kProbePause);
  }
  if (timings.count == 0)
    return "";
  return timings.Format(suffix);
}

void CActionTracker::WorkerMain() {
  // The country, as the system's regional settings give it: the leading digits.
  std::string country;
  StatusOr<std::string> icountry =
      options_.registry->GetString(RegistryRoot::kCurrentUser, kCountryKey, kCountryValue);
  if (icountry.ok()) {
    // Keeps the leading digits of at most 9 characters: "49x" gives "49"; a failed read leaves cc
    // empty.
    for (char c : icountry->substr(0, kCountryMaxLength)) {
      if (c < '0' || c > '9')
        break;
      country += c;
    }
  }

  // The session counter makes the order numbers unique across runs on this machine.
  uint32_t session = 0;
  Status created = options_.registry->CreateKey(RegistryRoot::kLocalMachine, kTrackerSessionKey);
  if (created.ok()) {
    StatusOr<uint32_t> stored = options_.registry->GetDword(
        RegistryRoot::kLocalMachine, kTrackerSessionKey, kTrackerSessionValue);
    // Missing or unreadable counter counts as 0, so the first run is session 1 and orders start at
    // 10000.
    session = (stored.ok() ? *stored : 0) + 1;
    Status written = options_.registry->SetDword(RegistryRoot::kLocalMachine, kTrackerSessionKey,
                                                 kTrackerSessionValue, session);
    if (!written.ok())
      VLOG_ERROR("Action: session counter not saved: " << written.message());
  } else {
    VLOG_ERROR("Action: session key not opened: " << created.message());
  }
  uint32_t order = session * 10000;

  std::chrono::milliseconds pause(0);
  std::optional<uint32_t> last_request;
  Timings statistics;
  for (;;) {
    if (pause.count() > 0)
      sleeper_->SleepFor(pause);
    // Pauses run 0, 2000, 1800, 1620 … down to 500 ms and never reset.
    pause = pause.count() == 0 ? kFirstPause : std::max(kShortestPause, pause * 9 / 10);

    std::string url;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!quit_ && !(tracking_allowed_ && !send_queue_.empty())) {
        changed_.wait_for(lock, kPollInterval);
      }
      if (quit_)
        break;
      // The first request, or any request coming more than 30 s after the previous one, is a
      // keep-alive; the queued URL stays for the next round. Unsigned subtraction handles tick
      // wraparound.
      if (!last_request || TickCount() - *last_request > kKeepAliveAfterMs) {
        url = KeepAliveUrl();
      } else {
        url =
            send_queue_.front() + "&rnd=" + std::to_string(rnd_) + "&ord=" + std::to_string(order);
        send_queue_.pop_front();
        ++order;
      }
      // Set under the lock so Flush sees the request as running before the queue looks empty.
      in_flight_ = true;
    }

    if (statistics.count >= kStatisticsEvery) {
      url += statistics.Format("0");
      statistics = Timings();
    }
    url += "&cc=" + country;
    std::optional<UrlParts> parts = ParseUrl(url);
    if (!parts) {
      VLOG_ERROR("Action: could not parse url: " << url);
    } else if (parts->scheme != "http") {
      VLOG_ERROR("Action: url is not an http -address!");
    } else {
      last_request = TickCount();
      if (std::optional<int64_t> elapsed = Send(url, kActionConnectTimeout, true)) {
        statistics.Add(*elapsed);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      in_flight_ = false;
    }
    NotifyChanged();
  }
  // Clears in_flight_ on exit so no Flush waiter keeps waiting for a request that will not finish.
  std::lock_guard<std::mutex> lock(mutex_);
  in_flight_ = false;
  NotifyChanged();
}

}  // namespace velm
