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
      {"authenticode_trust_roots", "",
       "PEM file of the certification authorities that Authenticode signatures must chain to "
       "(the only roots trusted; never the system's bundle). Empty: no file is trusted."},
      {"offer_partner_publishers", "Offerhub Media Ltd, Offerhub Distribution Ltd",
       "The optional-offer partner's two publisher names, comma-separated, accepted as signers "
       "where the caller allows offer partners."},
      {"cleaner_partner_publisher", "Browsercleaner Software GmbH",
       "The browser clean-up partner's publisher name, accepted as signer where the caller "
       "allows it."},
      {"page_allowed_origins", "",
       "Origins (scheme://host[:port], comma-separated) whose addresses a page may open inside "
       "the installer's windows (JS_NavigateURL, JS_ShowFullScreen). Empty: none."},
  };
  return kDefinitions;
}

}  // namespace velm
