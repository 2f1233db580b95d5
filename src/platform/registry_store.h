#ifndef VELM_PLATFORM_REGISTRY_STORE_H_
#define VELM_PLATFORM_REGISTRY_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace velm {

enum class RegistryRoot {
  kLocalMachine = 0,  // HKEY_LOCAL_MACHINE
  kCurrentUser = 1,   // HKEY_CURRENT_USER
  kClassesRoot = 2,   // HKEY_CLASSES_ROOT
};

const char* RegistryRootName(RegistryRoot root);

// The system's settings database: keys under three roots, each key holding named string and
// DWORD values. Key paths use "\" between their parts; key paths and value names compare
// ignoring ASCII letter case, as on Windows. Values are only written into keys that exist
// (CreateKey first), matching the open-then-write pattern of the installer's callers.
//
// Thread-safe, and safe between processes: every call reads the store as it is on disk and
// every change is written atomically.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  virtual bool KeyExists(RegistryRoot root, const std::string& key) = 0;
  // Creates the key with all missing parents; succeeds when it exists already.
  virtual Status CreateKey(RegistryRoot root, const std::string& key) = 0;
  // Deletes the key with its values and sub-keys; an error when it does not exist.
  virtual Status DeleteKey(RegistryRoot root, const std::string& key) = 0;

  virtual StatusOr<std::string> GetString(RegistryRoot root,
                                          const std::string& key,
                                          const std::string& name) = 0;
  virtual StatusOr<uint32_t> GetDword(RegistryRoot root,
                                      const std::string& key,
                                      const std::string& name) = 0;
  virtual bool ValueExists(RegistryRoot root, const std::string& key, const std::string& name) = 0;
  virtual Status SetString(RegistryRoot root,
                           const std::string& key,
                           const std::string& name,
                           const std::string& value) = 0;
  virtual Status SetDword(RegistryRoot root,
                          const std::string& key,
                          const std::string& name,
                          uint32_t value) = 0;
  // An error when the value does not exist.
  virtual Status DeleteValue(RegistryRoot root,
                             const std::string& key,
                             const std::string& name) = 0;

  virtual StatusOr<std::vector<std::string>> ValueNames(RegistryRoot root,
                                                        const std::string& key) = 0;
  virtual StatusOr<std::vector<std::string>> SubKeyNames(RegistryRoot root,
                                                         const std::string& key) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_REGISTRY_STORE_H_
