#ifndef VELM_PLATFORM_LINUX_LINUX_MACHINE_FACTS_H_
#define VELM_PLATFORM_LINUX_LINUX_MACHINE_FACTS_H_

#include <string>
#include <string_view>

#include "platform/machine_facts.h"
#include "platform/registry_store.h"

namespace velm {

// The telephone country code of a locale's territory ("de_AT.UTF-8" gives "43"); empty for a
// locale without a territory ("C", "POSIX") or an unknown one.
std::string CountryCodeOfLocale(std::string_view locale);

// Machine facts on Linux: the Windows version is the configured one (setting
// "windows_version"), registry questions go to the file-backed registry store, the country code
// is the registry's "iCountry" when present, else the telephone code of the locale's territory
// (LC_ALL, else LC_TELEPHONE, else LANG), and files are looked up in the file system.
class LinuxMachineFacts : public MachineFacts {
 public:
  LinuxMachineFacts(RegistryStore* registry, WindowsVersionInfo version);

  WindowsVersionInfo WindowsVersion() override { return version_; }
  bool RegistryValueExists(RegistryRoot root,
                           const std::string& key,
                           const std::string& name) override;
  std::optional<std::string> RegistryString(RegistryRoot root,
                                            const std::string& key,
                                            const std::string& name,
                                            size_t max_chars) override;
  std::string CountryCode() override;
  bool IsFilePresent(const std::string& path) override;

 private:
  RegistryStore* registry_;
  WindowsVersionInfo version_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_LINUX_MACHINE_FACTS_H_
