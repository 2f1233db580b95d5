#ifndef VELM_CONFIG_MULTI_PART_CONFIGURATION_H_
#define VELM_CONFIG_MULTI_PART_CONFIGURATION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/file_entry.h"
#include "platform/machine_facts.h"
#include "platform/settings.h"
#include "platform/xml_reader.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

// Where the partner products of `productInstalled` conditions are found (deployment settings).
struct ProductLocations {
  // A registry value in the form "HKLM\key\value" whose presence means "offerhub" is installed.
  std::string offerhub_value_path;
  // The key under the current user's hive holding "ProgramFolder" of "browsercleaner", and the
  // executable that must be in that folder.
  std::string browsercleaner_key;
  std::string browsercleaner_executable;
};
ProductLocations ProductLocationsFromSettings(const Settings& settings);

// What a configuration model needs from the rest of the program. The pointers must outlive
// the model; `xml` and `machine` are required, `tracker` may be null (no reports).
struct ConfigurationEnvironment {
  XmlReaderFactory* xml = nullptr;
  MachineFacts* machine = nullptr;
  ActionTrackerInterface* tracker = nullptr;
  // The identifier the tracker currently reports under.
  std::string tracker_gm_id;
  // The tracker's current choice, case and silence level: the model starts with them.
  std::string choice;
  std::string case_name;
  int32_t silence = 0;
  // The interface language: culture name ("de-DE") and three-letter code ("DEU").
  std::string language_culture;
  std::string language_code;
  ProductLocations products;
  // Seconds since 1970 and milliseconds since system start, for picking a case. Unset: the
  // system's clocks.
  std::function<int64_t()> now_seconds;
  std::function<uint32_t()> tick_count;
  // Checks the signature (256 hexadecimal characters) of an external address and reports a
  // failure to the tracker: SignedHashVerifier::CheckAddress (integrity/signed_hash.h) with the
  // run's tracking. Unset: every external address fails and is dropped.
  std::function<bool(const std::string& url, const std::string& signature)> verify_external_url;
};

// The in-memory form of one configuration file: its settings, its ordered file entries, the
// selected choice, case and download version, and the size totals. Filled once by ParseXmlFile,
// then read by the controller. Lives on the controller's thread; not thread-safe.
//
// The public fields carry the names the configuration file uses; the controller reads and
// presets them directly (choice, caseName and downloadVersion before ParseXmlFile).
class CMultiPartConfiguration {
 public:
  explicit CMultiPartConfiguration(ConfigurationEnvironment environment);
  ~CMultiPartConfiguration();
  CMultiPartConfiguration(const CMultiPartConfiguration&) = delete;
  CMultiPartConfiguration& operator=(const CMultiPartConfiguration&) = delete;

  // Reads the configuration file at `path` into the model. True when the whole document was
  // read; false when there is no file at `path` (nothing logged) or on any failure, which is
  // logged at error level and leaves `files` empty.
  bool ParseXmlFile(const std::string& path);

  // Formats `format` (a printf format of one 32-bit code) with `code`, logs the result at error
  // level, releases the stream and the reader when given, and returns false.
  static bool handleError(const char* format,
                          uint32_t code,
                          std::unique_ptr<XmlInputStream>* stream,
                          std::unique_ptr<XmlPullReader>* reader);
  // The text handleError logs for `format` and `code`.
  static std::string FormatError(const char* format, uint32_t code);

  // The message of the last failed ParseXmlFile; empty after a successful one.
  const std::string& last_error() const { return last_error_; }

  // Condition tests and companions.
  bool IsProdInstalled(const std::string& name);
  std::string GetMinOsDisplayName() const;
  bool IsOsAtLeast(const std::string& os_name);
  bool IsRegValuePresent(const std::string& path);
  std::string GetCountryCode();
  bool IsFilePresent(const std::string& path);
  static bool IsXmlVersionSupported(std::string_view version);
  static bool IsStubVersionAtLeast(std::string_view version);
  static bool IsValidSelectionName(std::string_view name);
  static std::vector<std::string> SplitList(std::string_view text, std::string_view separators);
  static bool IsCodeInList(uint32_t code, std::string_view list);

  // The model, in this order.
  std::vector<FileEntry> files;
  std::string statedGmId;
  std::string replacedBy;
  std::string productName;
  std::string minOsVersion;
  int64_t totalTempSize = 1;  // 1: not given by the document
  int64_t totalDownloadSize = 0;
  int64_t maxSizeWhileDownloading = 0;
  int64_t minProgramFilesSize = 0;
  int64_t totalInstallationSize = 0;
  int64_t totalTargetSize = 0;
  int64_t totalWindowsFolderSize = 0;
  std::string version;
  bool versionSupported = true;
  std::string choice;
  std::string caseName;
  std::string downloadVersion;
  bool rotateRemainingTime = true;
  bool rotateRemainingSize = true;
  bool rotateDownloadSpeed = true;
  bool startLauncher = false;
  bool startLauncherAsFallback = false;
  bool isOffline = false;
  int32_t silence = 0;
  std::string setupSubfolder;
  std::string extractSubfolder;
  std::string pi;
  bool askForEmail = false;
  std::string emailSourceId;
  bool createLauncherIcon = false;

 private:
  class Reader;
  friend class Reader;

  ConfigurationEnvironment environment_;
  std::string last_error_;
};

}  // namespace velm

#endif  // VELM_CONFIG_MULTI_PART_CONFIGURATION_H_
