// libFuzzer target: any bytes as the media library database, read by MediaLibrarySource exactly
// as the collector reads one. Besides the sanitizers' findings it checks the reader's promises:
// a file that is there is reported, with figures or with an error word, and the figures are
// aggregates only (no text of the file reaches them).
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/media_library_source.h"
#include "platform/platform_factory.h"

namespace {

// The promise the report breaks, or nothing.
const char* BrokenPromise(const velm::MediaSourceReport& report) {
  if (!report.present)
    return "a database file that is there is reported";
  if (report.state == velm::MediaSourceState::kError)
    return !report.error.empty() && report.members.empty() ? nullptr
                                                           : "an error has its word and no figures";
  if (report.state != velm::MediaSourceState::kReady)
    return "figures are complete";
  // Only the program's own words, digits and dates: no text of the file.
  for (char c : report.members) {
    const bool own = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     c == '"' || c == ':' || c == ',' || c == '{' || c == '}' || c == '-';
    if (!own)
      return "figures are aggregates only";
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch file per process, so that parallel fuzzing jobs do not share it.
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("velm-media-library-fuzz-" + std::to_string(getpid()) + ".db"))
                                      .string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  static const std::unique_ptr<velm::DatabaseReader> reader = velm::CreateDatabaseReader();
  velm::MediaLibrarySource source(path, reader.get(), [] { return int64_t{1797163200}; });
  const std::atomic<bool> stop{false};
  if (const char* promise = BrokenPromise(source.Collect(stop))) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
  }
  return 0;
}
