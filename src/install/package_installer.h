#ifndef VELM_INSTALL_PACKAGE_INSTALLER_H_
#define VELM_INSTALL_PACKAGE_INSTALLER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "install/windows_installer_api.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/package_reader.h"
#include "platform/registry_store.h"

namespace velm {

// The facilities the package installer works with; the owner keeps them alive.
struct PackageInstallerServices {
  PackageReader* reader = nullptr;
  RegistryStore* registry = nullptr;
  KnownFolders* folders = nullptr;
  NamedMutexFactory* mutexes = nullptr;
};

// Installs Windows Installer packages: the counterpart here of msi.dll's two calls.
//
// An installation plans everything from the package's tables first (msi_install_plan.h), then
// unpacks and checks every file in a hidden scratch folder beside the target (or in the temp
// folder) -- sizes against the File table, MsiFileHash where present -- before any file is put
// in its place; then it
// moves the files into place, writes the Registry rows into the registry store and registers
// the product under the Uninstall key. Any failure on the way rolls back everything written, so
// nothing is left half-installed. It writes an "MSI*.LOG" into the temp folder for the log
// analyser and holds the busy lock (kMsiExecuteMutexName) while it runs: a second installation
// meanwhile returns 1618.
//
// Threading: InstallProduct runs on the caller's (the install thread's) thread; SetInternalUI,
// Cancel and the accessors may be called from any thread.
class CPackageInstaller : public WindowsInstallerApi {
 public:
  explicit CPackageInstaller(PackageInstallerServices services);

  // With no interface of its own the level is only recorded (and written into each log).
  uint32_t SetInternalUI(uint32_t level, WindowHandle owner) override;
  uint32_t InstallProduct(const std::string& package_path,
                          const std::string& command_line) override;

  // Asks the running installation to stop: it rolls back and returns 1602. A cancel that comes
  // when nothing runs is forgotten at the next start.
  void Cancel() { cancel_.store(true); }

  // The log the last installation wrote; empty when none could be made.
  std::string last_log_path() const;
  uint32_t ui_level() const { return ui_level_.load(); }

 private:
  PackageInstallerServices services_;
  std::atomic<uint32_t> ui_level_;
  std::atomic<WindowHandle> ui_owner_{0};
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;  // guards last_log_path_
  std::string last_log_path_;
};

// A product registered by an installation, as a later run sees it.
struct InstalledProduct {
  std::string product_code;
  std::string name;
  std::string version;
  std::string install_location;
  bool per_machine = false;
};

// Looks the product code up under the current user's, then the machine's Uninstall key.
std::optional<InstalledProduct> FindInstalledProduct(RegistryStore& registry,
                                                     const std::string& product_code);

}  // namespace velm

#endif  // VELM_INSTALL_PACKAGE_INSTALLER_H_
