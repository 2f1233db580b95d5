#include "app/stub_installer_app.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/app_constants.h"
#include "app/exit_status.h"
#include "app/gm_id.h"
#include "i18n/language_table.h"
#include "log/caught_exception.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

// The GM id's instance mutex, released when the holder goes out of scope: however start-up
// ends, no later installer of the same GM id waits for a process that is gone.
class ScopedInstanceMutex {
 public:
  explicit ScopedInstanceMutex(std::unique_ptr<NamedMutex> mutex) : mutex_(std::move(mutex)) {}
  ~ScopedInstanceMutex() {
    if (held_)
      mutex_->Release();
  }
  ScopedInstanceMutex(const ScopedInstanceMutex&) = delete;
  ScopedInstanceMutex& operator=(const ScopedInstanceMutex&) = delete;

  bool Wait(std::chrono::milliseconds timeout) { return held_ = mutex_->Wait(timeout); }

 private:
  std::unique_ptr<NamedMutex> mutex_;
  bool held_ = false;
};

// The local page files, deleted when the owner goes out of scope (also when writing them
// failed half-way, so nothing of them stays beside the executable).
class ScopedLocalPageFiles {
 public:
  ScopedLocalPageFiles(StartupHooks* hooks, std::string folder)
      : hooks_(hooks), folder_(std::move(folder)) {}
  ~ScopedLocalPageFiles() { hooks_->DeleteLocalPageFiles(folder_); }
  ScopedLocalPageFiles(const ScopedLocalPageFiles&) = delete;
  ScopedLocalPageFiles& operator=(const ScopedLocalPageFiles&) = delete;

  Status Write() {
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(folder_), ec);
    return ec ? Status::Error(ec.message()) : hooks_->WriteLocalPageFiles(folder_);
  }
  const std::string& folder() const { return folder_; }

 private:
  StartupHooks* hooks_;
  std::string folder_;
};
}  // namespace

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
    // The page files and the mutex went with RunStartup's scope; the tracker learns of the
    // failure before the exception goes on.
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

  // 13. Single instance per GM id, held until the page files are gone (step 18).
  std::optional<ScopedInstanceMutex> instance(
      std::in_place, platform_.mutexes->Create(kInstanceMutexPrefix + run_.gm_id));
  if (!instance->Wait(instance_wait_)) {
    ShowTrackingDialogIfNeeded();
    hooks_->TrackAction(kActionStart, run_.gm_id, "");
    hooks_->TrackAction(kActionCancelAnotherInstallerRunning, run_.gm_id, "");
    hooks_->FlushTracker();
    return;
  }

  // 14. A pending restart entry of this GM id is consumed by this start.
  ConsumeRestartEntry();

  // 15. Local page files.
  std::optional<ScopedLocalPageFiles> page_files(
      std::in_place, hooks_, JoinPath(run_.executable_folder, kLocalPageFolder));
  Status written = page_files->Write();
  if (!written.ok()) {
    VLOG_ERROR("Cannot write the local page files into " << page_files->folder() << ": "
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

    // 17. The main window, then the run's files unless progress is kept. The media figures
    // for its pages are collected on their own thread meanwhile, if the user allows it.
    if (media_usage_)
      media_usage_->StartIfAllowed();
    hooks_->RunMainWindow(*this);
    run_.cleanup.DeleteAll();
  }

  // 18. The page files, then the mutex, then the tracker's queue (which may take a while, so
  // a waiting installer of the same GM id need not wait for it).
  page_files.reset();
  instance.reset();
  hooks_->FlushTracker();
}

void CStubInstallerApp::ReadEmbeddedGmIdIfNeeded() {
  StatusOr<std::string> embedded = ReadEmbeddedGmId(run_.module_path);
  if (!embedded.ok()) {
    VLOG_ERROR(CaughtExceptionText("InitInstance", CaughtKind::kFile, embedded.status().message()));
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

int CStubInstallerApp::Run(const std::vector<std::string>& args) {
  try {
    InitInstance(args);
  } catch (const std::exception& error) {
    VLOG_ERROR(CaughtExceptionText("InitInstance", CaughtKind::kUnknown, error.what()));
  } catch (...) {
    VLOG_ERROR(CaughtExceptionText("InitInstance", CaughtKind::kUnknown, ""));
  }
  return ExitInstance();
}

int CStubInstallerApp::ExitInstance() {
  VLOG_INFO("Application Exiting, ExitCode=" << run_.exit_code);
  const int status = ToProcessExitStatus(run_.exit_code);
  if (status != run_.exit_code) {
    VLOG_INFO("Exit code " << DescribeExitCode(run_.exit_code)
                           << " does not fit an exit status; the process exits with " << status);
  }
  // The collector's worker and the sender end before the log does (InitInstance has flushed
  // the tracker).
  if (media_usage_)
    media_usage_->Stop();
  if (tracker_)
    tracker_->Stop();
  Log::LogFooter();
  Log::Shutdown();
  return run_.exit_code;
}

std::function<bool()> CStubInstallerApp::MediaConsent() const {
  return [this] { return tracker_ && tracker_->HasUserAgreed(); };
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
