#ifndef VELM_MEDIA_SYSTEM_MEDIA_SOURCE_H_
#define VELM_MEDIA_SYSTEM_MEDIA_SOURCE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/media_constants.h"
#include "media/media_source.h"
#include "platform/clock.h"

namespace velm {

// Bounds of one walk of the media folders.
struct MediaWalkLimits {
  int max_depth = kMediaWalkMaxDepth;           // folders below a media folder
  uint64_t max_entries = kMediaWalkMaxEntries;  // entries seen, over all folders
  std::chrono::milliseconds max_time = kMediaWalkMaxTime;
};

// What the desktop's own media folders (Music, Videos, Pictures) hold: per kind "audio",
// "video" and "picture" {"files":N,"bytes":N} by file name extension, the number of "folders"
// walked, and "unreadableEntries". Symbolic links below a media folder are never followed, so a
// link loop cannot trap the walk; a media folder that is itself a link is followed. A walk
// that reaches a bound, is stopped or meets unreadable entries reports partial figures. The
// source is present when at least one of the folders exists.
//
// Collect runs on the collector's worker; the object holds no state between collections.
class SystemMediaSource : public MediaSource {
 public:
  // `clock` measures the walk's time bound and must outlive this object.
  SystemMediaSource(std::vector<std::string> folders, Clock* clock, MediaWalkLimits limits = {});

  const char* name() const override;
  const char* kind() const override;
  MediaSourceReport Collect(const std::atomic<bool>& stop) override;

 private:
  const std::vector<std::string> folders_;
  Clock* const clock_;
  const MediaWalkLimits limits_;
};

}  // namespace velm

#endif  // VELM_MEDIA_SYSTEM_MEDIA_SOURCE_H_
