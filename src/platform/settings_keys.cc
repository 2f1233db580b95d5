#include "platform/settings.h"

namespace velm {

// Every deployment setting. Keep README.md ("Deployment settings") in step with this table.
const std::vector<SettingDefinition>& AllSettingDefinitions() {
  static const std::vector<SettingDefinition> kDefinitions = {
      {"front_end", "gtk",
       "User interface: \"gtk\" (window with the embedded page) or \"unattended\" (no window; "
       "prompts answered from prompt_answers)."},
      {"registry_root", "",
       "Folder of the file-backed registry store. Empty: $XDG_CONFIG_HOME/velm/registry."},
      {"runtime_dir", "",
       "Folder for the lock files of named mutexes. Empty: $XDG_RUNTIME_DIR, else the temp "
       "folder."},
      {"autostart_dir", "",
       "Folder where restart entries become autostart entries. Empty: "
       "$XDG_CONFIG_HOME/autostart."},
  };
  return kDefinitions;
}

}  // namespace velm
