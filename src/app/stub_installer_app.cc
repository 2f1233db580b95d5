#include "app/stub_installer_app.h"

#include <filesystem>
#include <stdexcept>

#include "app/app_constants.h"
#include "app/gm_id.h"
#include "i18n/language_table.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {

CStubInstallerApp::CStubInstallerApp(PlatformServices platform,
                                     BrowserEngineProbe* engine,
                                     StartupHooks* hooks)
    : platform_(platform),
      engine_(engine),
      hooks_(hooks),
      instance_wait_(std::chrono::milliseconds(kInstanceMutexWaitMs)) {}

CStubInstallerApp::~CStubInstallerApp() = default;

const char* CStubInstallerApp::registry_key() const {
  return kApplicationRegistryKey;
}

void CStubInstallerApp::set_settings_diagnostics(std::vector<std::string> lines,
                                                 std::string origin) {
  settings_diagnostics_ = std::move(lines);
  settings_origin_ = std::move(origin);
}

bool CStubInstallerApp::InitInstance(const std::vector<std::string>& args) {
  try {
    RunStartup(args);
  } catch (...) {
    // Whatever escapes start-up still leaves no page files and no held mutex behind, and the
    // tracker learns of it before the exception goes on.
    if (page_files_written_)
      hooks_->DeleteLocalPageFiles(page_folder_);
    if (instance_mutex_)
      instance_mutex_->Release();
    hooks_->TrackAction(kActionUnknownException, run_.gm_id, run_.downloaded_version);
    hooks_->FlushTracker();
    throw;
  }
  return false;
}

void CStubInstallerApp::RunStartup(const std::vector<std::string>& args) {
  // 1. Optical drives.
  const OpticalDrives drives = platform_.system->ScanOpticalDrives();

  // 2. Logging.
  Log::Open(kLogName, kLogFilePrefix);
  VLOG_INFO("");
  Log::LogHeader();
  VLOG_INFO("Deployment settings: " << settings_origin_);
  for (const std::string& line : settings_diagnostics_)
    VLOG_ERROR("Settings: " << line);

  // 3. Run state.
  run_.exit_code = kExitStartup;
  run_.cleanup.keep_progress = 0;
  run_.component_flags.fill(0);
  run_.feature_flags.fill(1);
  run_.optical_drive_count = drives.count;
  run_.best_optical_drive_kind = static_cast<int>(drives.best_kind);

  // 4. Module path.
  StatusOr<std::string> module_path = platform_.system->ModulePath();
  if (!module_path.ok()) {
    VLOG_ERROR("Cannot retrieve module path: " << module_path.status().message());
    return;
  }
  run_.module_path = *module_path;
  run_.executable_folder = ParentFolder(run_.module_path);
  VLOG_INFO("EXE PATH: " << run_.executable_folder);

  // 5. Own version. (6-8: the framework's and COM's initialisation belong to the front-end.)
  run_.own_version = kOwnVersion;

  // 9-11. Command line, embedded GM id, validation.
  command_line_.ParseCommandLine(args);
  if (!command_line_.gm_id().empty())
    run_.gm_id = command_line_.gm_id();
  if (run_.gm_id.empty())
    ReadEmbeddedGmIdIfNeeded();
  if (!IsValidGmId(run_.gm_id)) {
    VLOG_ERROR("Invalid gm_id ignored: " << run_.gm_id.size() << " bytes");
    run_.gm_id.clear();
  }

  // 12. Browser engine.
  if (!IsIEVersion8OrGreater()) {
    hooks_->ShowMessageBox(hooks_->LoadText(kIdsBrowserTooOld), kMbOk);
    ShowTrackingDialogIfNeeded();
    hooks_->TrackAction(kActionStart, run_.gm_id, "");
    hooks_->TrackAction(kActionCancelIeVersion, run_.gm_id, "");
    hooks_->FlushTracker();
    return;
  }

  // 13. Single instance per GM id.
  instance_mutex_ = platform_.mutexes->Create(kInstanceMutexPrefix + run_.gm_id);
  if (!instance_mutex_->Wait(instance_wait_)) {
    ShowTrackingDialogIfNeeded();
    hooks_->TrackAction(kActionStart, run_.gm_id, "");
    hooks_->TrackAction(kActionCancelAnotherInstallerRunning, run_.gm_id, "");
    hooks_->FlushTracker();
    instance_mutex_.reset();
    return;
  }

  // 14. A pending restart entry of this GM id is consumed by this start.
  ConsumeRestartEntry();

  // 15. Local page files.
  page_folder_ = JoinPath(run_.executable_folder, kLocalPageFolder);
  std::error_code ec;
  std::filesystem::create_directories(page_folder_, ec);
  Status written = ec ? Status::Error(ec.message()) : hooks_->WriteLocalPageFiles(page_folder_);
  page_files_written_ = true;
  if (!written.ok()) {
    VLOG_ERROR("Cannot write the local page files into " << page_folder_ << ": "
                                                         << written.message());
    hooks_->ShowMessageBox(ReplaceAll(hooks_->LoadText(kIdsFilesLocked), "[APP_NAME]", kAppName),
                           kMbOk);
  } else {
    // 16. Interface language.
    // The test language converts like the C library's atoi: "abc" is language 0, which no
    // table row has, so the run ends up in English.
    std::optional<uint16_t> test_language;
    if (!command_line_.test_language().empty()) {
      test_language = TestLanguageToLangId(command_line_.test_language());
    }
    hooks_->SelectInterfaceLanguage(test_language);

    // 17. The main window, then the run's files unless progress is kept.
    hooks_->RunMainWindow(*this);
    run_.cleanup.DeleteAll();
  }

  // 18.
  Finish();
}

void CStubInstallerApp::Finish() {
  if (page_files_written_) {
    hooks_->DeleteLocalPageFiles(page_folder_);
    page_files_written_ = false;
  }
  if (instance_mutex_) {
    instance_mutex_->Release();
    instance_mutex_.reset();
  }
  hooks_->FlushTracker();
}

void CStubInstallerApp::ReadEmbeddedGmIdIfNeeded() {
  StatusOr<std::string> embedded = ReadEmbeddedGmId(run_.module_path);
  if (!embedded.ok()) {
    VLOG_ERROR("InitInstance: Caught CFileException-> " << embedded.status().message());
    return;
  }
  if (embedded->empty())
    return;
  run_.gm_id = *embedded;
  VLOG_INFO("Embedded gm_id=" << run_.gm_id);
}

void CStubInstallerApp::ConsumeRestartEntry() {
  RegistryStore* registry = platform_.registry;
  const std::string name = kRestartEntryPrefix + run_.gm_id;
  if (!registry->ValueExists(RegistryRoot::kCurrentUser, kRunOnceKey, name))
    return;
  Status deleted = registry->DeleteValue(RegistryRoot::kCurrentUser, kRunOnceKey, name);
  if (deleted.ok()) {
    VLOG_INFO("Restart entry consumed: " << name);
  } else {
    VLOG_ERROR("Cannot delete the restart entry " << name << ": " << deleted.message());
  }
}

int CStubInstallerApp::ExitInstance() {
  VLOG_INFO("Application Exiting, ExitCode=" << run_.exit_code);
  // The sender ends before the log does (InitInstance has flushed it).
  if (tracker_)
    tracker_->Stop();
  Log::LogFooter();
  Log::Shutdown();
  return run_.exit_code;
}

bool CStubInstallerApp::IsIEVersion8OrGreater() {
  StatusOr<std::string> text =
      engine_
          ? engine_->VersionText()
          : StatusOr<std::string>(Status::Error("Could not read Internet Version from Registry"));
  if (!text.ok()) {
    VLOG_ERROR(text.status().message());
    return false;
  }
  VLOG_INFO("Internet Version Registry Entry " << *text);
  size_t dot = text->find('.');
  if (dot == std::string::npos) {
    VLOG_ERROR("Could not extract mayor version number.");
    return false;
  }
  const std::string major_text = text->substr(0, dot);
  long long major = 0;
  if (!ParseInt64(major_text, &major)) {
    std::string digits = major_text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
      digits.erase(0, 1);
    const bool numeric =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
      VLOG_ERROR("Could not convert to int: out of range . Value" << major_text);
    } else {
      VLOG_ERROR("Could not convert to int : " << major_text);
    }
    return false;
  }
  if (major < INT32_MIN || major > INT32_MAX) {
    VLOG_ERROR("Could not convert to int: out of range . Value" << major_text);
    return false;
  }
  VLOG_INFO("Internet Explorer Version:  " << major);
  run_.browser_engine_major_version = static_cast<int>(major);
  return major >= 8;
}

void CStubInstallerApp::ShowTrackingDialogIfNeeded() {
  if (!hooks_->TrackerWantsConsent())
    return;
  int answer = hooks_->ShowMessageBox(hooks_->LoadText(kIdsProductImprovementQuestion),
                                      kMbYesNo | kMbIconQuestion | kMbTopmost);
  if (answer == kIdYes) {
    VLOG_INFO("User participates in product improvement program");
    hooks_->SetTrackingConsent(true);
  } else {
    VLOG_INFO("User doesn't participate in product improvement program");
    hooks_->SetTrackingConsent(false);
  }
}

}  // namespace velm
