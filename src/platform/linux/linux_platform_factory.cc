/*
 * Binds the platform's factory functions to Linux implementations. CreatePlatform wraps a
 * LinuxPlatform in the Platform interface. Each other Create function returns a new, separately
 * owned instance of one facility that does not depend on any platform object. Building the HTTP
 * options is handed to the curl client's own settings reader, the same one LinuxPlatform uses.
 */
#include "platform/platform_factory.h"

#include <utility>

#include "platform/linux/curl_http_client.h"
#include "platform/linux/file_registry_store.h"
#include "platform/linux/flock_named_mutex.h"
#include "platform/linux/iconv_code_pages.h"
#include "platform/linux/libxml2_reader.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/log4cxx_backend.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/posix_system_info.h"
#include "platform/linux/posix_user_locale.h"
#include "platform/linux/webkit_engine_probe.h"
#include "platform/linux/xdg_known_folders.h"

namespace velm {
namespace {

// Adapts LinuxPlatform, which does not derive from Platform, by holding it by value and forwarding
// services(). The pointers it hands out live as long as this object.
class OwnedLinuxPlatform : public Platform {
 public:
  OwnedLinuxPlatform(const Settings& settings,
                     const std::string& user_agent,
                     std::vector<std::string>* diagnostics)
      : platform_(settings, user_agent, diagnostics) {}
  PlatformServices services() const override { return platform_.services(); }

 private:
  LinuxPlatform platform_;
};

}  // namespace

std::unique_ptr<Platform> CreatePlatform(const Settings& settings,
                                         const std::string& user_agent,
                                         std::vector<std::string>* diagnostics) {
  return std::make_unique<OwnedLinuxPlatform>(settings, user_agent, diagnostics);
}

// The options are moved into the client.
std::unique_ptr<HttpClient> CreateHttpClient(HttpClientOptions options) {
  return std::make_unique<CurlHttpClient>(std::move(options));
}

HttpClientOptions HttpClientOptionsFromSettings(const Settings& settings,
                                                const std::string& user_agent,
                                                std::vector<std::string>* problems) {
  return CurlHttpClientOptionsFromSettings(settings, user_agent, problems);
}

std::unique_ptr<RegistryStore> CreateRegistryStore(std::string root_folder,
                                                   std::string autostart_folder) {
  return std::make_unique<FileRegistryStore>(std::move(root_folder), std::move(autostart_folder));
}

std::unique_ptr<NamedMutexFactory> CreateNamedMutexFactory(std::string lock_folder) {
  return std::make_unique<FlockNamedMutexFactory>(std::move(lock_folder));
}

std::unique_ptr<KnownFolders> CreateKnownFolders() {
  return std::make_unique<XdgKnownFolders>();
}

std::unique_ptr<SystemInfo> CreateSystemInfo() {
  return std::make_unique<PosixSystemInfo>();
}

std::unique_ptr<UserLocale> CreateUserLocale() {
  return std::make_unique<PosixUserLocale>();
}

std::unique_ptr<CodePageConverter> CreateCodePageConverter() {
  return std::make_unique<IconvCodePages>();
}

std::unique_ptr<XmlReaderFactory> CreateXmlReaderFactory() {
  return std::make_unique<Libxml2ReaderFactory>();
}

std::unique_ptr<BrowserEngineProbe> CreateBrowserEngineProbe() {
  return std::make_unique<WebKitEngineProbe>();
}

// This goes through CreateLog4cxxBackend because the backend class sits in an unnamed namespace of
// its own file.
std::unique_ptr<LogBackend> CreateLogBackend() {
  return CreateLog4cxxBackend();
}

// The windows_program_runner value is handed to the process runner unchanged.
std::unique_ptr<ProcessRunner> CreateProcessRunner(std::string windows_program_runner) {
  return std::make_unique<PosixProcessRunner>(std::move(windows_program_runner));
}

}  // namespace velm
