#ifndef VELM_PLATFORM_LINUX_FILE_REGISTRY_STORE_H_
#define VELM_PLATFORM_LINUX_FILE_REGISTRY_STORE_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/registry_store.h"

namespace velm {

// The registry as one text file per root in a folder ("HKEY_CURRENT_USER.reg", ...):
//
//   VELM REGISTRY 1
//   [Software\Velm\Setup]
//   "Name"="text with \" and \\ escaped"
//   "Count"=dword:0000002a
//
// Every call takes an flock on the root's lock file, reads the file, and when it changes
// something writes a new file and renames it over the old one. A file that does not parse is
// reported as corrupt: reads fail and writes are refused, so a damaged store is never replaced
// by an empty one.
//
// Values of HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce are mirrored as XDG autostart
// entries ("velm-runonce-<name>.desktop" in `autostart_folder`) that run the value's command at
// the next login; they are removed with the value.
class FileRegistryStore : public RegistryStore {
 public:
  FileRegistryStore(std::string root_folder, std::string autostart_folder);

  bool KeyExists(RegistryRoot root, const std::string& key) override;
  Status CreateKey(RegistryRoot root, const std::string& key) override;
  Status DeleteKey(RegistryRoot root, const std::string& key) override;
  StatusOr<std::string> GetString(RegistryRoot root,
                                  const std::string& key,
                                  const std::string& name) override;
  StatusOr<uint32_t> GetDword(RegistryRoot root,
                              const std::string& key,
                              const std::string& name) override;
  bool ValueExists(RegistryRoot root, const std::string& key, const std::string& name) override;
  Status SetString(RegistryRoot root,
                   const std::string& key,
                   const std::string& name,
                   const std::string& value) override;
  Status SetDword(RegistryRoot root,
                  const std::string& key,
                  const std::string& name,
                  uint32_t value) override;
  Status DeleteValue(RegistryRoot root, const std::string& key, const std::string& name) override;
  StatusOr<std::vector<std::string>> ValueNames(RegistryRoot root, const std::string& key) override;
  StatusOr<std::vector<std::string>> SubKeyNames(RegistryRoot root,
                                                 const std::string& key) override;

  struct Value {
    std::string name;
    bool is_dword = false;
    std::string text;
    uint32_t dword = 0;
  };
  struct Key {
    std::string path;                     // as first written
    std::map<std::string, Value> values;  // by lower-case name
  };
  using Hive = std::map<std::string, Key>;  // by lower-case path; "" is the root

  // The text form of a hive and back; exposed for tests.
  static std::string Serialize(const Hive& hive);
  static Status Parse(const std::string& text, Hive* hive);

 private:
  // Runs `fn` on the root's hive under its lock. When `fn` sets *changed the hive is saved.
  Status WithHive(RegistryRoot root, const std::function<Status(Hive&, bool*)>& fn);
  void SyncAutostart(const Hive& hive);

  std::string root_folder_;
  std::string autostart_folder_;
  std::mutex mutex_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_FILE_REGISTRY_STORE_H_
