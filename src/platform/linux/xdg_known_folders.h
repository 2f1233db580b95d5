#ifndef VELM_PLATFORM_LINUX_XDG_KNOWN_FOLDERS_H_
#define VELM_PLATFORM_LINUX_XDG_KNOWN_FOLDERS_H_

#include "platform/known_folders.h"

namespace velm {

// Known folders after the XDG base and user directory rules:
//   roaming application data: $XDG_DATA_HOME (~/.local/share)
//   local application data:   $XDG_STATE_HOME (~/.local/state)
//   Downloads, Documents, Desktop: user-dirs.dirs, else ~/Downloads, ~/Documents, ~/Desktop
//   Music, Videos, Pictures: user-dirs.dirs, else ~/Music, ~/Videos, ~/Pictures; nothing when
//     user-dirs.dirs points one at the home folder itself (the XDG way to switch it off)
//   all users' desktop: the user's desktop (a Linux desktop has no shared one)
//   temp folder: $TMPDIR, else /tmp; empty when it is not a writable folder
class XdgKnownFolders : public KnownFolders {
 public:
  std::string TempPath() const override;
  std::optional<std::string> Get(KnownFolder folder) const override;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_XDG_KNOWN_FOLDERS_H_
