#ifndef VELM_PLATFORM_MACHINE_FACTS_H_
#define VELM_PLATFORM_MACHINE_FACTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace velm {

// The Windows version the machine presents to the configuration's conditions.
struct WindowsVersionInfo {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t service_pack_major = 0;
  bool workstation = true;  // false: a server edition

  bool operator==(const WindowsVersionInfo&) const = default;
};

// Reads "MAJOR.MINOR[.SP][:server|:workstation]", as the settings and the tools write a
// version ("6.1.1" is Windows 7 with service pack 1, "6.3:server" a server edition).
std::optional<WindowsVersionInfo> ParseWindowsVersion(std::string_view text);

// What the configuration's conditions ask of the machine. Each answer is read when asked, so
// a change on the machine shows at the next question. Thread-safe.
class MachineFacts {
 public:
  virtual ~MachineFacts() = default;

  virtual WindowsVersionInfo WindowsVersion() = 0;

  // Whether the key opens for reading and the value can be queried.
  virtual bool RegistryValueExists(RegistryRoot root,
                                   const std::string& key,
                                   const std::string& name) = 0;
  // A text value, when the key opens, the value is text and it has at most `max_chars`
  // characters; nothing otherwise.
  virtual std::optional<std::string> RegistryString(RegistryRoot root,
                                                    const std::string& key,
                                                    const std::string& name,
                                                    size_t max_chars) = 0;

  // The user's country code, as the system's regional settings give it ("49" for Germany);
  // empty when it cannot be read.
  virtual std::string CountryCode() = 0;

  // Whether `path` names an existing file that is not a folder.
  virtual bool IsFilePresent(const std::string& path) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_MACHINE_FACTS_H_
