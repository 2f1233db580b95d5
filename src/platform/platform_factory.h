#ifndef VELM_PLATFORM_PLATFORM_FACTORY_H_
#define VELM_PLATFORM_PLATFORM_FACTORY_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/browser_engine.h"
#include "platform/code_pages.h"
#include "platform/database_reader.h"
#include "platform/http_client.h"
#include "platform/known_folders.h"
#include "platform/log_backend.h"
#include "platform/named_mutex.h"
#include "platform/package_reader.h"
#include "platform/platform_services.h"
#include "platform/process_runner.h"
#include "platform/registry_store.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "platform/user_locale.h"
#include "platform/xml_reader.h"

// This system's implementation of each facility, for the code that owns the objects: the
// executable's entry, tests, tools and benchmarks. They include this header instead of an
// implementation's own, so that they build unchanged against another platform implementation. The
// core itself never calls these; it receives the interfaces (PlatformServices and the like) from
// its owner.
//
// Each platform implementation defines every function here (platform/linux/ today).
namespace velm {

// Keeps this system's implementation of every facility of PlatformServices alive.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual PlatformServices services() const = 0;
};

// The facilities as the deployment settings configure them; folders the settings leave empty
// follow the system's rules. The HTTP client sends `user_agent`; problems with the settings are
// added to `diagnostics` when given.
std::unique_ptr<Platform> CreatePlatform(const Settings& settings,
                                         const std::string& user_agent,
                                         std::vector<std::string>* diagnostics);

// An HTTP(S) client sending `options.user_agent`; the proxy comes from the environment.
std::unique_ptr<HttpClient> CreateHttpClient(HttpClientOptions options);
// Reads the client's options from the deployment settings "http_connect_to" and
// "tls_extra_ca_files"; entries that do not parse are described in `problems` and left out.
HttpClientOptions HttpClientOptionsFromSettings(const Settings& settings,
                                                const std::string& user_agent,
                                                std::vector<std::string>* problems);

// A registry whose hives live in `root_folder`; RunOnce entries are realised in
// `autostart_folder` where the system has no registry of its own.
std::unique_ptr<RegistryStore> CreateRegistryStore(std::string root_folder,
                                                   std::string autostart_folder);

// Named mutexes whose lock files, where the system needs them, live in `lock_folder`.
std::unique_ptr<NamedMutexFactory> CreateNamedMutexFactory(std::string lock_folder);

std::unique_ptr<KnownFolders> CreateKnownFolders();
std::unique_ptr<SystemInfo> CreateSystemInfo();
std::unique_ptr<UserLocale> CreateUserLocale();
std::unique_ptr<CodePageConverter> CreateCodePageConverter();
std::unique_ptr<XmlReaderFactory> CreateXmlReaderFactory();
// Tells whether the engine the page window needs is there, and its version.
std::unique_ptr<BrowserEngineProbe> CreateBrowserEngineProbe();
// The library that writes the log file; configured by the log facade (Log::Open).
std::unique_ptr<LogBackend> CreateLogBackend();
// Starts programs without a shell; a Windows program goes through `windows_program_runner`
// (the setting of that name) where the system cannot start it itself.
std::unique_ptr<ProcessRunner> CreateProcessRunner(std::string windows_program_runner);
// Reads installer packages and their cabinets. Defined by the package-reading part of the
// implementation (its own library, velm_platform_impl_packages), which only the code that
// installs packages links.
std::unique_ptr<PackageReader> CreatePackageReader();
// Reads database files of other programs. Defined by the database part of the implementation
// (its own library, velm_platform_impl_database), which only its users link.
std::unique_ptr<DatabaseReader> CreateDatabaseReader();
// Opens (creating when missing) a database file for writing; for tests, fuzz seeds and tools.
// Defined beside CreateDatabaseReader.
StatusOr<std::unique_ptr<ScratchDatabase>> OpenScratchDatabase(const std::string& path);

}  // namespace velm

#endif  // VELM_PLATFORM_PLATFORM_FACTORY_H_
