#ifndef VELM_PLATFORM_KNOWN_FOLDERS_H_
#define VELM_PLATFORM_KNOWN_FOLDERS_H_

#include <optional>
#include <string>

namespace velm {

// The user's well-known folders. Thread-safe: implementations hold no mutable state.
enum class KnownFolder {
  kRoamingAppData = 0,
  kLocalAppData = 1,
  kDownloads = 2,
  kDocuments = 3,
  kDesktop = 4,
  kCommonDesktop = 5,
  // The user's media folders; nothing when the user has none (or has switched one off).
  kMusic = 6,
  kVideos = 7,
  kPictures = 8,
};

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // The user's temporary folder, ending with a separator; empty when it cannot be used.
  virtual std::string TempPath() const = 0;

  // The folder, or nothing when the system cannot name it. The folder is not created.
  virtual std::optional<std::string> Get(KnownFolder folder) const = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_KNOWN_FOLDERS_H_
