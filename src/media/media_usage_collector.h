#ifndef VELM_MEDIA_MEDIA_USAGE_COLLECTOR_H_
#define VELM_MEDIA_MEDIA_USAGE_COLLECTOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_constants.h"
#include "media/media_source.h"
#include "platform/clock.h"
#include "platform/database_reader.h"
#include "platform/known_folders.h"
#include "platform/settings.h"

namespace velm {

// The media usage collector behind the page commands JS_UserDataSourceList and JS_UserData.
// It collects once, on its own worker thread, and the commands answer at once from what it has
// handed over: the UI thread never waits on a folder walk or a database.
//
// Consent first: nothing is collected or answered unless the user takes part in the product
// improvement programme (`consent`) or the deployment allows it without
// (media_statistics_without_consent). Without either, the list is empty.
//
// Threading: every public method is for the UI thread. The worker touches only the sources and
// a shared block of results, which it hands over under that block's lock; it never calls back.
// Stop (also from the destructor) waits a bounded time for the worker and then leaves it to end
// on its own; the shared block keeps the sources and results alive until it does (the reader
// and clock the sources use belong to the owner, who keeps them until the process ends).
class MediaUsageCollector {
 public:
  // `consent` is asked on the UI thread, at start-up and at each answer, so that a consent
  // given later starts the collection and a consent withdrawn empties the answers. `clock`
  // bounds the wait of Stop and must outlive this object.
  MediaUsageCollector(std::vector<std::unique_ptr<MediaSource>> sources,
                      bool allowed_without_consent,
                      std::function<bool()> consent,
                      Clock* clock);
  ~MediaUsageCollector();
  MediaUsageCollector(const MediaUsageCollector&) = delete;
  MediaUsageCollector& operator=(const MediaUsageCollector&) = delete;

  // Starts the worker when collection is allowed; call once at start-up. The answers start it
  // later when the consent comes after.
  void StartIfAllowed();

  // JS_UserDataSourceList: "[]" without consent; {"state":"pending"} while the worker runs;
  // then a JSON array of {"name":..,"kind":..,"state":..} for each source present.
  std::string SourceListJSON();
  // JS_UserData: the source's JSON object (MediaSourceJSON; {"name":..,"kind":..,"state":
  // "pending"} while it is collected), or nothing (the page gets "undefined") for a name that
  // is no source present, and for every name without consent.
  std::optional<std::string> SourceJSON(std::string_view name);

  // Asks the worker to stop and waits for it at most `wait`; for the end of the program.
  void Stop(std::chrono::milliseconds wait = kMediaCollectorStopWait);

 private:
  struct Shared;
  // The worker: collects each source in turn and hands each report over as it is done.
  static void WorkerMain(std::shared_ptr<Shared> shared);
  bool Allowed();
  // Allowed, with the worker started on first use.
  bool AllowedAndStarted();

  std::shared_ptr<Shared> shared_;
  const bool allowed_without_consent_;
  const std::function<bool()> consent_;
  Clock* const clock_;
  bool started_ = false;
};

// The installer's collector: the media library database (the setting media_library_database,
// or kMediaLibraryDefaultFolder/kMediaLibraryDefaultFile below the user's data folder) and the
// user's Music, Videos and Pictures folders. `folders` and `reader` must outlive it.
std::unique_ptr<MediaUsageCollector> CreateMediaUsageCollector(
    const Settings& settings,
    const KnownFolders& folders,
    DatabaseReader* reader,
    std::function<bool()> consent,
    Clock* clock = SystemClock(),
    std::function<int64_t()> now_seconds = nullptr);

// Where the media library database is looked for: the setting when it is not empty, else the
// default below the user's data folder; empty when neither can be named.
std::string MediaLibraryDatabasePath(const Settings& settings, const KnownFolders& folders);

}  // namespace velm

#endif  // VELM_MEDIA_MEDIA_USAGE_COLLECTOR_H_
