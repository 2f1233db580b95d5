#ifndef VELM_PLATFORM_LINUX_LINUX_PLATFORM_H_
#define VELM_PLATFORM_LINUX_LINUX_PLATFORM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/platform_services.h"
#include "platform/settings.h"

namespace velm {

// Owns the Linux implementations of every facility and hands them out as PlatformServices.
// Folders that the settings leave empty follow the XDG rules. The HTTP client sends
// `user_agent`; problems with the network settings are added to `diagnostics` when given.
class LinuxPlatform {
 public:
  explicit LinuxPlatform(const Settings& settings,
                         const std::string& user_agent = "VelmInstaller",
                         std::vector<std::string>* diagnostics = nullptr);
  ~LinuxPlatform();

  PlatformServices services() const;

 private:
  std::unique_ptr<KnownFolders> folders_;
  std::unique_ptr<RegistryStore> registry_;
  std::unique_ptr<NamedMutexFactory> mutexes_;
  std::unique_ptr<SystemInfo> system_;
  std::unique_ptr<MachineFacts> machine_;
  std::unique_ptr<XmlReaderFactory> xml_;
  std::unique_ptr<CodePageConverter> code_pages_;
  std::unique_ptr<UserLocale> user_locale_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_LINUX_PLATFORM_H_
