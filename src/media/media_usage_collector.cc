/*
 * Runs the media sources once, on a worker thread, and answers the page's list and per-source
 * questions from the results handed over so far. The collector and its started_ flag belong to the
 * UI thread. The worker and the UI share only the Shared block: its mutex guards the reports, the
 * finished flag and the condition variable, and the stop flag is atomic. Every answer first checks
 * consent and starts the worker on first allowed use, so StartIfAllowed, SourceListJSON and
 * SourceJSON may be called in any order. Stop sets the stop flag, waits on the clock up to its
 * bound for finished, then joins or detaches the worker.
 */
#include "media/media_usage_collector.h"

#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "log/log.h"
#include "media/media_library_source.h"
#include "media/system_media_source.h"
#include "platform/path.h"

namespace velm {

// What the worker and the UI thread share. The worker holds it by a shared pointer, so that a
// worker left running after a bounded Stop still finds its sources and results alive.
struct MediaUsageCollector::Shared {
  std::vector<std::unique_ptr<MediaSource>> sources;
  std::atomic<bool> stop{false};

  std::mutex mutex;
  std::condition_variable finished_changed;
  // Guarded by mutex: one report per source, in source order, set when that source finished;
  // finished when all have.
  std::vector<std::optional<MediaSourceReport>> reports;
  bool finished = false;

  std::thread worker;
};

MediaUsageCollector::MediaUsageCollector(std::vector<std::unique_ptr<MediaSource>> sources,
                                         bool allowed_without_consent,
                                         std::function<bool()> consent,
                                         Clock* clock)
    : shared_(std::make_shared<Shared>()),
      allowed_without_consent_(allowed_without_consent),
      consent_(std::move(consent)),
      clock_(clock) {
  shared_->sources = std::move(sources);
  // One empty slot per source, so the worker's index i and reports[i] always match; an empty slot
  // means that source has not finished yet.
  shared_->reports.resize(shared_->sources.size());
}

MediaUsageCollector::~MediaUsageCollector() {
  Stop();
}

bool MediaUsageCollector::Allowed() {
  // The short-circuit means consent is never asked when the deployment allows collection. An empty
  // consent function counts as no consent.
  return allowed_without_consent_ || (consent_ && consent_());
}

bool MediaUsageCollector::AllowedAndStarted() {
  if (!Allowed())
    return false;
  // started_ is read and set only on the UI thread, so it needs no lock. It stays true after Stop,
  // so the worker is started at most once.
  if (!started_) {
    started_ = true;
    VLOG_INFO("Media usage: collecting media usage statistics"
              << (allowed_without_consent_ ? " (allowed by the deployment settings)"
                                           : " (the user takes part in the product improvement "
                                             "program)"));
    // The thread gets its own copy of the shared pointer, which keeps the block alive even after
    // the collector is gone.
    shared_->worker = std::thread(&MediaUsageCollector::WorkerMain, shared_);
  }
  return true;
}

void MediaUsageCollector::StartIfAllowed() {
  if (!AllowedAndStarted())
    VLOG_INFO("Media usage: no statistics are collected without the user's consent");
}

std::string MediaUsageCollector::SourceListJSON() {
  if (!AllowedAndStarted())
    return "[]";
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // The list waits for every source, while SourceJSON already answers for each finished one.
  if (!shared_->finished)
    return "{\"state\":\"pending\"}";
  std::string list;
  for (size_t i = 0; i < shared_->sources.size(); ++i) {
    const std::optional<MediaSourceReport>& report = shared_->reports[i];
    if (!report || !report->present)
      continue;
    std::string members;
    AppendJsonMember(&members, "name", shared_->sources[i]->name());
    AppendJsonMember(&members, "kind", shared_->sources[i]->kind());
    AppendJsonMember(&members, "state", MediaSourceStateName(report->state));
    // For two sources this yields {a} and then {a},{b}, which is wrapped into [{a},{b}].
    list += (list.empty() ? "{" : ",{") + members + "}";
  }
  return "[" + list + "]";
}

std::optional<std::string> MediaUsageCollector::SourceJSON(std::string_view name) {
  if (!AllowedAndStarted())
    return std::nullopt;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  for (size_t i = 0; i < shared_->sources.size(); ++i) {
    const MediaSource& source = *shared_->sources[i];
    // The comparison is exact and case-sensitive, so "MediaLibrary" or a trailing space finds
    // nothing.
    if (name != source.name())
      continue;
    const std::optional<MediaSourceReport>& report = shared_->reports[i];
    if (!report) {
      // The state is not kError and members is empty, so the answer carries only name, kind and
      // state.
      MediaSourceReport pending;
      pending.state = MediaSourceState::kPending;
      return MediaSourceJSON(source, pending);
    }
    if (!report->present)
      return std::nullopt;
    return MediaSourceJSON(source, *report);
  }
  return std::nullopt;
}

void MediaUsageCollector::Stop(std::chrono::milliseconds wait) {
  // The worker is not joinable when it was never started or was already joined or detached, so a
  // second Stop, including the destructor's, returns at once.
  if (!shared_->worker.joinable())
    return;
  // The flag is set before waiting so that the running source can notice it and end early.
  shared_->stop = true;
  const std::chrono::milliseconds deadline = clock_->Now() + wait;
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // The loop absorbs spurious wake-ups and checks the deadline again. With a zero wait, Now() is
    // not below the deadline, so nothing is waited.
    while (!shared_->finished && clock_->Now() < deadline)
      clock_->WaitUntil(shared_->finished_changed, lock, deadline);
    finished = shared_->finished;
  }
  if (finished) {
    // finished is set as the worker's last step, so this join returns at once.
    shared_->worker.join();
  } else {
    // The worker holds its own reference to the shared block and only reads files; it ends on
    // its own once its source notices the stop request.
    VLOG_ERROR("Media usage: the collector did not stop within " << wait.count()
                                                                 << " ms; left to end alone");
    // After detach the thread object is not joinable, and the worker's own shared pointer keeps
    // Shared alive.
    shared_->worker.detach();
  }
}

void MediaUsageCollector::WorkerMain(std::shared_ptr<Shared> shared) {
  for (size_t i = 0; i < shared->sources.size(); ++i) {
    MediaSourceReport report;
    // A default report is absent with state kError, so a source that returns early without filling
    // it in is left out.
    try {
      report = shared->sources[i]->Collect(shared->stop);
    } catch (const std::exception& e) {
      VLOG_ERROR("Media usage: collecting " << shared->sources[i]->name()
                                            << " failed: " << e.what());
      // A source that throws is still listed, as present with the error word "failed".
      report.present = true;
      report.state = MediaSourceState::kError;
      report.error = "failed";
    }
    // Collect runs outside the lock, so the answers never wait on a source. The lock is held only
    // to store each report as soon as it is done.
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->reports[i] = std::move(report);
  }
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->finished = true;
  // finished is set under the lock, so Stop's wait cannot miss this notification.
  shared->finished_changed.notify_all();
}

std::string MediaLibraryDatabasePath(const Settings& settings, const KnownFolders& folders) {
  // A configured path wins even when no file exists there.
  const std::string& configured = settings.Get(kMediaLibraryDatabaseSetting);
  if (!configured.empty())
    return configured;
  std::optional<std::string> data = folders.Get(KnownFolder::kRoamingAppData);
  if (!data || data->empty())
    return std::string();
  // For a data folder D this yields D joined with the default folder and then the default file.
  return JoinPath(JoinPath(*data, kMediaLibraryDefaultFolder), kMediaLibraryDefaultFile);
}

std::unique_ptr<MediaUsageCollector> CreateMediaUsageCollector(
    const Settings& settings,
    const KnownFolders& folders,
    DatabaseReader* reader,
    std::function<bool()> consent,
    Clock* clock,
    std::function<int64_t()> now_seconds) {
  if (!now_seconds)
    now_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
  std::vector<std::unique_ptr<MediaSource>> sources;
  sources.push_back(std::make_unique<MediaLibrarySource>(
      MediaLibraryDatabasePath(settings, folders), reader, std::move(now_seconds)));
  std::vector<std::string> media_folders;
  for (KnownFolder folder : {KnownFolder::kMusic, KnownFolder::kVideos, KnownFolder::kPictures}) {
    // A known folder that cannot be named is skipped; SystemMediaSource also drops folders that do
    // not exist.
    if (std::optional<std::string> path = folders.Get(folder))
      media_folders.push_back(*path);
  }
  // The worker collects, and the list reports, in this order: the library database first, then the
  // folders.
  sources.push_back(std::make_unique<SystemMediaSource>(std::move(media_folders), clock));
  return std::make_unique<MediaUsageCollector>(
      std::move(sources), settings.GetBool(kMediaWithoutConsentSetting), std::move(consent), clock);
}

}  // namespace velm
