/*
 * Reads the engine's version text from one registry key, trying the svcVersion value before
 * Version; a missing key and two unreadable values give different error messages.
 */
#include "platform/browser_engine.h"

namespace velm {

StatusOr<std::string> RegistryBrowserEngineProbe::VersionText() {
  static const char kKey[] = "Software\\Microsoft\\Internet Explorer";
  if (!registry_->KeyExists(RegistryRoot::kLocalMachine, kKey)) {
    return Status::Error("Could not open registry to get IE-Version- error");
  }
  StatusOr<std::string> version =
      registry_->GetString(RegistryRoot::kLocalMachine, kKey, "svcVersion");
  // Any failure of the first read, not only a missing value, falls back to Version.
  if (!version.ok())
    version = registry_->GetString(RegistryRoot::kLocalMachine, kKey, "Version");
  if (!version.ok())
    return Status::Error("Could not read Internet Version from Registry");
  return version;
}

}  // namespace velm
