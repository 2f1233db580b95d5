#ifndef VELM_APP_RESTART_ENTRY_H_
#define VELM_APP_RESTART_ENTRY_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_store.h"
#include "tracking/action_tracker_interface.h"

// The restart entry brings the installer back after the next log-on (on Linux, an XDG autostart
// entry that the registry store makes from the RunOnce value): a per-user RunOnce value per GM id
// that starts a copy of the program kept in the base folder, because the program the user
// started may be gone by then (a browser's download folder is often cleaned up). The next start
// with the same GM id consumes the entry (CStubInstallerApp::ConsumeRestartEntry).
namespace velm {

// "Velm Stub Installer " + the GM id: the RunOnce value of the GM id.
std::string RestartEntryName(std::string_view gm_id);

// The copy of the program in the base folder: "VelmInstallation", with ".exe" on Windows.
std::string RestartCopyPath(const std::string& base_folder);

// The value's command line: the copy's path in double quotes (a folder with a blank would
// otherwise start another program or none), then " -RESTART -GMID=" and the GM id, quoted when
// it holds a blank. Nothing for a GM id with a double quote, which no quoting carries safely.
std::optional<std::string> RestartCommandLine(const std::string& base_folder,
                                              std::string_view gm_id);

struct RestartEntryRequest {
  std::string base_folder;  // the base folder of the working folders (it exists)
  std::string module_path;  // the running program
  std::string gm_id;
  std::string downloaded_version;  // the third argument of the tracked actions
};

// Registers the restart entry: deletes this GM id's old value, copies the running program to
// RestartCopyPath unless it runs from there already, and writes the value. Tracks
// "RestartPlanningFailure1" when the copy cannot be made, "RestartPlanningFailure2" when the
// program cannot be read (both stop the registration), "RestartPlanningFailure3" or
// "RestartPlanningFail4" when the value cannot be written after a copy or without one, else
// "RestartPlanned". The copy is made under a temporary name and renamed into place, so a
// process running from an older copy (another GM id's restarted run) keeps its file and no
// restart ever starts half a program. `tracker` may be null. Returns whether the entry was
// written. Runs on the main thread when the main window goes away.
bool RegisterRestartEntry(RegistryStore* registry,
                          ActionTrackerInterface* tracker,
                          const RestartEntryRequest& request);

}  // namespace velm

#endif  // VELM_APP_RESTART_ENTRY_H_
