/*
 * Runs the installer's server discovery and minimum-version query from the command line so their
 * results can be checked outside a full install. ServerProbe builds the HTTP client and server
 * settings from the deployment settings once, and each command then asks it for a CServerManager.
 * DiscoverCommand may override the discovery URL and domain suffix before asking, and prints the
 * server prefix or the manager's error code. MinVersionCommand either takes a prefix given on the
 * command line or runs discovery first, then prints the minimum version.
 */
#include <iostream>
#include <memory>

#include "app/app_constants.h"
#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "config/server_manager.h"
#include "diag/commands.h"
#include "platform/platform_factory.h"

namespace velm::tools {
namespace {

// The installer's HTTP client and server manager, built from the deployment settings.
struct ServerProbe {
  explicit ServerProbe(const Settings& settings)
      : server_settings(ServerSettings::FromSettings(settings)) {
    // Problems with the HTTP settings are only printed to stderr; the probe is still built and
    // used.
    std::vector<std::string> problems;
    client = CreateHttpClient(HttpClientOptionsFromSettings(
        settings, std::string("VelmInstaller/") + kOwnVersion, &problems));
    for (const std::string& line : problems)
      std::cerr << "settings: " << line << "\n";
  }
  // The manager holds pointers to this probe's client and sleeper, so the probe must outlive it.
  // Callers change server_settings before calling this so that the manager sees the overrides.
  CServerManager Manager() { return CServerManager(client.get(), &sleeper, server_settings); }

  ServerSettings server_settings;
  std::unique_ptr<HttpClient> client;
  InterruptibleSleeper sleeper;
};

}  // namespace

int DiscoverCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--url", "--suffix"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (!parser.positional().empty())
    return Fail("usage: discover [--url URL] [--suffix .DOMAIN]", 2);
  ServerProbe probe(LoadToolSettings());
  // Value with a default keeps the configured URL when --url is absent, so each option overrides
  // only its own field.
  probe.server_settings.discovery_url = parser.Value("--url", probe.server_settings.discovery_url);
  probe.server_settings.domain_suffix =
      parser.Value("--suffix", probe.server_settings.domain_suffix);
  CServerManager manager = probe.Manager();
  // Success prints the discovered prefix with exit 0; failure prints the error code on stdout with
  // exit 1.
  if (manager.GetServerUrl()) {
    std::cout << manager.server_prefix() << "\n";
    return 0;
  }
  std::cout << manager.GetServerErrorCode() << "\n";
  return 1;
}

int MinVersionCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--prefix"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (!parser.positional().empty())
    return Fail("usage: min-version [--prefix PREFIX]", 2);
  ServerProbe probe(LoadToolSettings());
  CServerManager manager = probe.Manager();
  // A given prefix skips discovery entirely, so a minimum version can be queried even when
  // discovery would fail.
  if (parser.Has("--prefix")) {
    manager.SetServerPrefix(parser.Value("--prefix"));
  } else if (!manager.GetServerUrl()) {
    std::cerr << "velm-diag: discovery failed: " << manager.GetServerErrorCode() << "\n";
    return 1;
  }
  const std::string version = manager.GetMinVersion();
  // An empty answer prints nothing and exits 1.
  if (version.empty())
    return 1;
  std::cout << version << "\n";
  return 0;
}

}  // namespace velm::tools
