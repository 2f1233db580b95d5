#include "media/system_media_source.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "log/log.h"

namespace fs = std::filesystem;

namespace velm {
namespace {

// The time bound is checked once per this many entries: reading the clock costs more than
// looking at one entry.
constexpr uint64_t kEntriesPerTimeCheck = 64;

// The index of the kind in kMediaKinds, or -1 when the extension is not a media file's.
int KindOf(const fs::path& file) {
  // Read from the native form (wide on Windows): converting a name that is not valid in the
  // narrow code page would throw, and no media extension is other than ASCII.
  const fs::path::string_type native = file.extension().native();
  if (native.size() < 2)
    return -1;
  std::string extension;
  for (size_t i = 1; i < native.size(); ++i) {
    const auto c = native[i];
    if (c < 0x21 || c > 0x7E)  // also the negative bytes of UTF-8 in a signed char
      return -1;
    extension.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  auto listed = [&extension](const auto& list) {
    for (const char* candidate : list) {
      if (extension == candidate)
        return true;
    }
    return false;
  };
  // In the order of kMediaKinds.
  if (listed(kAudioExtensions))
    return 0;
  if (listed(kVideoExtensions))
    return 1;
  if (listed(kPictureExtensions))
    return 2;
  return -1;
}

// The media folders that exist, each once: a folder inside another one of the list (or the
// same folder under two names) would be counted twice.
std::vector<fs::path> ExistingFolders(const std::vector<std::string>& folders) {
  std::vector<fs::path> found;
  for (const std::string& folder : folders) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
      continue;
    fs::path canonical = fs::canonical(folder, error);
    if (error)
      continue;
    found.push_back(std::move(canonical));
  }
  auto inside = [](const fs::path& inner, const fs::path& outer) {
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first ==
           outer.end();
  };
  std::vector<fs::path> unique;
  for (size_t i = 0; i < found.size(); ++i) {
    bool covered = false;
    for (size_t j = 0; j < found.size() && !covered; ++j) {
      if (i == j)
        continue;
      // Of two equal folders the first one stays.
      covered = inside(found[i], found[j]) && (found[i] != found[j] || j < i);
    }
    if (!covered)
      unique.push_back(found[i]);
  }
  return unique;
}

}  // namespace

SystemMediaSource::SystemMediaSource(std::vector<std::string> folders,
                                     Clock* clock,
                                     MediaWalkLimits limits)
    : folders_(std::move(folders)), clock_(clock), limits_(limits) {}

const char* SystemMediaSource::name() const {
  return kSystemMediaSourceName;
}

const char* SystemMediaSource::kind() const {
  return kSystemMediaSourceKind;
}

MediaSourceReport SystemMediaSource::Collect(const std::atomic<bool>& stop) {
  const std::vector<fs::path> roots = ExistingFolders(folders_);
  MediaSourceReport report;
  if (roots.empty()) {
    VLOG_INFO("Media usage: no media folder on this machine");
    return report;
  }
  report.present = true;

  std::array<uint64_t, kMediaKindCount> files{};
  std::array<uint64_t, kMediaKindCount> bytes{};
  uint64_t entries = 0;
  uint64_t unreadable = 0;
  const char* cut_short = nullptr;  // which bound ended the walk
  bool too_deep = false;
  const std::chrono::milliseconds deadline = clock_->Now() + limits_.max_time;

  struct Pending {
    fs::path folder;
    int depth;
  };
  std::vector<Pending> pending;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it)
    pending.push_back({*it, 0});

  while (!pending.empty() && cut_short == nullptr) {
    const Pending current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(current.folder, fs::directory_options::none, error);
    if (error) {
      ++unreadable;
      continue;
    }
    while (it != fs::directory_iterator()) {
      if (stop.load()) {
        cut_short = "stop request";
        break;
      }
      if (entries >= limits_.max_entries) {
        cut_short = "entry bound";
        break;
      }
      if (++entries % kEntriesPerTimeCheck == 1 && clock_->Now() >= deadline) {
        cut_short = "time bound";
        break;
      }
      const fs::directory_entry& entry = *it;
      const fs::file_status status = entry.symlink_status(error);
      if (error) {
        ++unreadable;
      } else if (fs::is_directory(status)) {
        if (current.depth < limits_.max_depth) {
          pending.push_back({entry.path(), current.depth + 1});
        } else {
          too_deep = true;  // the rest of the walk goes on
        }
      } else if (fs::is_regular_file(status)) {
        const int kind = KindOf(entry.path());
        if (kind >= 0) {
          const uintmax_t size = entry.file_size(error);
          if (error) {
            ++unreadable;
          } else {
            ++files[kind];
            bytes[kind] += size;
          }
        }
      }
      // Symbolic links and special files are passed over.
      it.increment(error);
      if (error) {
        ++unreadable;
        break;
      }
    }
  }

  report.state = cut_short != nullptr || too_deep || unreadable > 0 ? MediaSourceState::kPartial
                                                                    : MediaSourceState::kReady;
  for (size_t kind = 0; kind < kMediaKindCount; ++kind) {
    std::string figures;
    AppendJsonMember(&figures, "files", static_cast<int64_t>(files[kind]));
    AppendJsonMember(&figures, "bytes", static_cast<int64_t>(bytes[kind]));
    AppendJsonRawMember(&report.members, kMediaKinds[kind], "{" + figures + "}");
  }
  AppendJsonMember(&report.members, "folders", static_cast<int64_t>(roots.size()));
  AppendJsonMember(&report.members, "unreadableEntries", static_cast<int64_t>(unreadable));
  VLOG_INFO("Media usage: walked "
            << roots.size() << " media folders, " << entries << " entries, " << unreadable
            << " unreadable"
            << (cut_short ? std::string(", cut short by the ") + cut_short : std::string())
            << (too_deep ? ", deeper folders left out" : ""));
  return report;
}

}  // namespace velm
