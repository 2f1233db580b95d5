#ifndef VELM_MEDIA_MEDIA_LIBRARY_SOURCE_H_
#define VELM_MEDIA_MEDIA_LIBRARY_SOURCE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "media/media_source.h"
#include "platform/database_reader.h"

namespace velm {

// The maker's media library database (schema: media_library_schema.sql), read through
// aggregate statements only. Its figures, per kind "audio", "video" and "picture":
//   {"items":N,"plays":N,"playedLast30Days":N}
// and over all kinds "itemsPlayedLast30Days" and "newestActivity" (the UTC date "YYYY-MM-DD" of
// the newest play, or null). A missing file leaves the source out; a file that cannot be read
// gives the error "unreadable", "notADatabase" (also an encrypted file), "corrupt", "schema"
// (another schema or version), "timeLimit" (a statement ran out of time) or "stopped".
//
// Collect runs on the collector's worker; the object holds no state between collections.
class MediaLibrarySource : public MediaSource {
 public:
  // `reader` must outlive this object. `now_seconds` is the wall clock in seconds since 1970
  // UTC (tests fix it).
  MediaLibrarySource(std::string database_path,
                     DatabaseReader* reader,
                     std::function<int64_t()> now_seconds);

  const char* name() const override;
  const char* kind() const override;
  MediaSourceReport Collect(const std::atomic<bool>& stop) override;

 private:
  const std::string database_path_;
  DatabaseReader* const reader_;
  const std::function<int64_t()> now_seconds_;
};

}  // namespace velm

#endif  // VELM_MEDIA_MEDIA_LIBRARY_SOURCE_H_
