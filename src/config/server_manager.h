#ifndef VELM_CONFIG_SERVER_MANAGER_H_
#define VELM_CONFIG_SERVER_MANAGER_H_

#include <string>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/settings.h"

namespace velm {

// Fixed paths and texts of server discovery. Written once here.
inline constexpr char kDiscoveryPath[] = "/update10.php";
inline constexpr char kStubInfoPath[] = "/stubinfo/";
inline constexpr char kConfigurationFileName[] = "VelmInstaller2.xml";
inline constexpr char kConfigurationHashFileName[] = "VelmInstaller2.hash";
inline constexpr char kNewerInstallerPath[] = "/stubinfo/stubinstaller_paid/VelmInstaller.exe";
inline constexpr char kNewerInstallerDigestPath[] =
    "/stubinfo/stubinstaller_paid/VelmInstaller.md5";
inline constexpr char kMinVersionPath[] = "/stubinfo/stubinstaller_paid/MinVersion.txt";
inline constexpr char kDownloadPagePath[] = "/download.php?id=";
inline constexpr char kPartnerDownloadPagePath[] = "/r/download-pc-installer";
inline constexpr char kPartnerDownloadPageGmId[] = "offerhub";

// Server error codes of a failed discovery (besides "http-%d", "Fexc%s", "Iexc%s" and the
// first 100 characters of a rejected answer). Part of the tracking contract; never change.
inline constexpr char kErrorEmptyPrefix[] = "EmptyPrefix";
inline constexpr char kErrorNoServerConnection[] = "NoServerConnection";
inline constexpr char kErrorCouldntOpenRequest[] = "CouldntOpenRequest";
inline constexpr char kErrorUnknownException[] = "Uexc";

// Where discovery asks and what it accepts, from the deployment settings.
struct ServerSettings {
  std::string discovery_url;  // "http://" + discovery_host + "/update10.php"
  std::string domain_suffix;  // ".velm.example"
  std::string download_page_origin;
  std::string partner_download_page_origin;

  static ServerSettings FromSettings(const Settings& settings);
};

// Finds the download server's base address (the server prefix) by asking the discovery
// endpoint, reads the minimum installer version the server demands, and builds the run's
// download addresses from the prefix.
//
// Threading: GetServerUrl and GetMinVersion block and run on the start-sequence thread only;
// the address builders are called by the controller after that thread has reported success.
// Nothing is locked.
class CServerManager {
 public:
  // `http` and `sleeper` must outlive the manager. The sleeper spaces discovery retries (4 s).
  CServerManager(HttpClient* http, Sleeper* sleeper, ServerSettings settings);

  // True when the server prefix is known. After a failure the next call waits 4000 ms first;
  // after a success it returns at once without a request.
  bool GetServerUrl();
  // The minimum installer version text, or empty on any failure.
  std::string GetMinVersion();
  // The reason of the last failed discovery, or empty.
  std::string GetServerErrorCode() const { return error_code_; }
  const std::string& server_prefix() const { return prefix_; }
  // For support tools that probe a server whose prefix they already know.
  void SetServerPrefix(const std::string& prefix) { prefix_ = prefix; }
  // The sleeper of the retry pause; a closing window asks it to stop.
  Sleeper* sleeper() const { return sleeper_; }

  std::string ConfigurationUrl(const std::string& gm_id) const;
  std::string ConfigurationHashUrl(const std::string& gm_id) const;
  std::string DataFileUrl(const std::string& gm_id, const std::string& file_name) const;
  std::string NewerInstallerUrl() const;
  std::string NewerInstallerDigestUrl() const;
  std::string MinVersionUrl() const;
  // The maker's download page for `id`.
  std::string DownloadPageUrl(const std::string& id) const;
  // The partner's download page for the GM id "offerhub" (any letter case); empty otherwise.
  std::string PartnerDownloadPageUrl(const std::string& gm_id) const;

 private:
  bool Discover();

  HttpClient* const http_;
  Sleeper* const sleeper_;
  const ServerSettings settings_;
  std::string prefix_;
  std::string error_code_;
};

// The acceptance rules of a discovery answer. `raw` is what was read (at most 99 bytes).
// Returns the prefix, or nothing when the answer is rejected (then the error code is the first
// 100 characters of the trimmed candidate, see RejectedAnswerCode).
std::optional<std::string> AcceptServerPrefix(const std::string& raw,
                                              const std::string& domain_suffix);
std::string RejectedAnswerCode(const std::string& raw);

// The minimum-version scan: digits and dots up to the first line break; empty for anything else.
std::string ParseMinVersion(const std::string& raw);

}  // namespace velm

#endif  // VELM_CONFIG_SERVER_MANAGER_H_
