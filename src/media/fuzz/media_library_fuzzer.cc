// libFuzzer target: any bytes as the media library database, read by MediaLibrarySource exactly
// as the collector reads one. Besides the sanitizers' findings it checks the reader's promises:
// a file that is there is reported, with figures or with an error word, and the figures are
// aggregates only (no text of the file reaches them).
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/media_library_source.h"
#include "platform/platform_factory.h"

namespace {

const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") +
           "/velm-media-library-fuzz-" + std::to_string(getpid()) + ".db";
  }();
  return path;
}

void Check(bool condition, const char* promise) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  static const std::unique_ptr<velm::DatabaseReader> reader = velm::CreateDatabaseReader();
  velm::MediaLibrarySource source(ScratchPath(), reader.get(), [] { return int64_t{1797163200}; });
  const std::atomic<bool> stop{false};
  const velm::MediaSourceReport report = source.Collect(stop);
  Check(report.present, "a database file that is there is reported");
  if (report.state == velm::MediaSourceState::kError) {
    Check(!report.error.empty() && report.members.empty(), "an error has its word and no figures");
  } else {
    Check(report.state == velm::MediaSourceState::kReady, "figures are complete");
    // Only the program's own words, digits and dates: no text of the file.
    for (char c : report.members) {
      Check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '"' || c == ':' || c == ',' || c == '{' || c == '}' || c == '-',
            "figures are aggregates only");
    }
  }
  return 0;
}
