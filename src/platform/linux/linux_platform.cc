/*
 * Builds the Linux platform's services from the settings and the environment. Each empty folder
 * setting falls back to an XDG-derived default. A Windows version that does not parse falls back
 * to 10.0 and is logged as an error. Problems with the HTTP settings are passed on to the caller.
 * The registry store is created before the machine facts, which keep a raw pointer to it.
 */
#include "platform/linux/linux_platform.h"

#include <unistd.h>

#include <cstdlib>

#include "log/log.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/file_registry_store.h"
#include "platform/linux/flock_named_mutex.h"
#include "platform/linux/iconv_code_pages.h"
#include "platform/linux/libxml2_reader.h"
#include "platform/linux/linux_machine_facts.h"
#include "platform/linux/posix_system_info.h"
#include "platform/linux/posix_user_locale.h"
#include "platform/linux/xdg_known_folders.h"
#include "platform/path.h"

namespace velm {
namespace {

// XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise the result is HOME/.config,
// or /tmp/.config when HOME is unset.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return xdg;
  const char* home = std::getenv("HOME");
  return JoinPath(home ? home : "/tmp", ".config");
}

// XDG_RUNTIME_DIR is used when it is absolute. Otherwise a per-user folder under the temp path is
// used, for example /tmp/velm-1000 for uid 1000.
std::string LockFolder(const KnownFolders& folders) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/')
    return runtime;
  std::string temp = folders.TempPath();
  return JoinPath(temp.empty() ? "/tmp" : temp, "velm-" + std::to_string(getuid()));
}

std::string OrDefault(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

LinuxPlatform::LinuxPlatform(const Settings& settings,
                             const std::string& user_agent,
                             std::vector<std::string>* diagnostics) {
  folders_ = std::make_unique<XdgKnownFolders>();
  // The defaults are <config home>/velm/registry and <config home>/autostart.
  registry_ = std::make_unique<FileRegistryStore>(
      OrDefault(settings.Get("registry_root"), JoinPath(ConfigHome(), "velm", "registry")),
      OrDefault(settings.Get("autostart_dir"), JoinPath(ConfigHome(), "autostart")));
  mutexes_ = std::make_unique<FlockNamedMutexFactory>(
      OrDefault(settings.Get("runtime_dir"), LockFolder(*folders_)));
  system_ = std::make_unique<PosixSystemInfo>();
  std::optional<WindowsVersionInfo> version = ParseWindowsVersion(settings.Get("windows_version"));
  if (!version.has_value()) {
    VLOG_ERROR("Setting windows_version is not MAJOR.MINOR[.SP][:server]: \""
               << settings.Get("windows_version") << "\"; using 10.0");
    version = WindowsVersionInfo{10, 0, 0, true};
  }
  machine_ = std::make_unique<LinuxMachineFacts>(registry_.get(), *version);
  xml_ = std::make_unique<Libxml2ReaderFactory>();
  code_pages_ = std::make_unique<IconvCodePages>();
  user_locale_ = std::make_unique<PosixUserLocale>();
  std::vector<std::string> problems;
  http_ = std::make_unique<CurlHttpClient>(
      CurlHttpClientOptionsFromSettings(settings, user_agent, &problems));
  // Problems are appended after any entries already in diagnostics.
  if (diagnostics)
    diagnostics->insert(diagnostics->end(), problems.begin(), problems.end());
}

LinuxPlatform::~LinuxPlatform() = default;

// The pointers are non-owning and stay valid only as long as this LinuxPlatform.
PlatformServices LinuxPlatform::services() const {
  PlatformServices services;
  services.folders = folders_.get();
  services.registry = registry_.get();
  services.mutexes = mutexes_.get();
  services.system = system_.get();
  services.machine = machine_.get();
  services.xml = xml_.get();
  services.code_pages = code_pages_.get();
  services.user_locale = user_locale_.get();
  services.http = http_.get();
  return services;
}

}  // namespace velm
