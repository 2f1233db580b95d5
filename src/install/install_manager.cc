/*
 * Runs installations of a set-up program or a Windows Installer package on one background thread
 * and reports each result to a window as a posted message. The caller-thread entry points
 * InstallGM and InstallGMByStep fill job_, refuse a missing file, a failed signature check or a
 * refused file version, wait for any previous thread, then start a thread on a copy of job_. The
 * thread, through InstallThreadProc and RunOnce, tests the system busy lock, runs the package or
 * process, asks the window by a sent message whether to give up when another installation blocks
 * it, and posts the outcome. Stopping goes through the jthread's stop token, which withdraws an
 * open question so the UI thread can join without deadlock.
 */
#include "install/install_manager.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <utility>

#include "install/msi_manager.h"
#include "install/windows_installer_api.h"
#include "integrity/signature_gate.h"
#include "log/log.h"
#include "platform/file_util.h"
#include "platform/known_folders.h"
#include "platform/message_target.h"
#include "platform/named_mutex.h"
#include "platform/path.h"
#include "platform/process_runner.h"
#include "platform/registry_store.h"
#include "platform/strings.h"
#include "platform/window_messages.h"
#include "tracking/action_tracker_interface.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Exit code reported when the process is not waited for (do_not_wait); it also keeps the 1618
// retry and extraction retry from firing.
constexpr int32_t kExitCodeNotWaited = -1;
constexpr int32_t kExitCodeAnotherInstall = 1618;
// Prefix of the quiet extraction command line; InstallThreadProc strips these three characters for
// the interactive retry.
constexpr char kQuietPrefix[] = "/q ";
constexpr char kPackageExtension[] = ".msi";

// Property value for a boolean choice on the set-up's command line.
const char* Flag(bool set) {
  return set ? "1" : "0";
}

// The current thread's id as text, only for log lines that pair thread start and exit.
std::string ThreadId() {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

// Uses the error_code overload so a missing or unreadable path gives false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(PathFromUtf8(path), error);
}

// The answer of a question sent from the install thread, shared with the helper thread that
// waits in the send, so that the install thread can stop waiting while the helper cannot.
struct PendingAnswer {
  // Guards `answer`; the helper thread and the waiting install thread both lock it.
  std::mutex mutex;
  std::condition_variable_any answered;
  // Empty until the helper's send returns; a value, even 0, means the window answered.
  std::optional<intptr_t> answer;
};

// Sends `message` to `target` and waits for the answer, or until `stop` is requested (then
// nothing). The send itself runs on a helper thread, because a send cannot be called off while
// it waits: when the owner stops us first, the helper stays in the send until the window
// answers it or is destroyed (which answers 0), holding only shared state.
std::optional<intptr_t> SendUnlessStopped(const std::shared_ptr<MessageTarget>& target,
                                          uint32_t message,
                                          std::stop_token stop) {
  // Shared ownership lets the detached helper write its answer after this function has returned on
  // a stop.
  auto pending = std::make_shared<PendingAnswer>();
  // The helper copies `target`, so the message target stays alive for the whole send even if the
  // window's owner drops its reference.
  std::thread([target, pending, message] {
    const intptr_t answer = target->Send(message, 0, 0);
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->answer = answer;
    pending->answered.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(pending->mutex);
  // The stop-aware wait returns false when `stop` is requested before the predicate holds; the
  // helper's later answer is then dropped.
  if (!pending->answered.wait(lock, stop, [&] { return pending->answer.has_value(); }))
    return std::nullopt;
  return pending->answer;
}

}  // namespace

std::string ExtractCommandLine(const std::string& extract_folder) {
  return "/q /u /UFPATH=\"" + extract_folder + "\"";
}

std::string PrerequisitesCommandLine() {
  return "/s /v\"/qn VELM.SKIP_INSTALL=1\"";
}

// For example, with every choice false and no features or folder, the line ends with ...
// VELM.UPDATE_CHECK_INTERVAL_AI=0 VELM.SENDUSAGESTATISTICS....=#0 " and the usage property is
// dropped only when statistics are allowed.
std::string ProductCommandLine(const ProductChoices& choices, const std::string& features_to_add) {
  // Both interval properties get the same value: a week in milliseconds, or 0 to turn checks off.
  const std::string interval = choices.update_checks ? kUpdateCheckIntervalWeek : "0";
  std::string line = "/s /v\"/qn VELM.IS_EULA_ACCEPTED=";
  line += Flag(choices.eula_accepted);
  line += " VELM.INSTALL_DESKTOPSHORTCUT=";
  line += Flag(choices.desktop_shortcuts);
  line += " VELM.INSTALL_EXTENSIONS=";
  line += Flag(choices.file_associations);
  line += " VELM.UPDATE_CHECK_INTERVAL=" + interval;
  line += " VELM.UPDATE_CHECK_INTERVAL_AI=" + interval;
  if (!features_to_add.empty())
    line += " ADDLOCAL=" + features_to_add;
  if (!choices.send_usage_statistics)
    line += " VELM.SENDUSAGESTATISTICS.3A1C07F4_D2E6_4B95_8F13_C6B0294E7A5D=#0";
  // The whole property list stands inside the quotes of /v, so its own quotes are escaped.
  if (!choices.install_folder.empty())
    line += " INSTALLDIR=\\\"" + choices.install_folder + "\\\"";
  // Closes the quote opened after /v; the space keeps the last property apart from the quote.
  line += " \"";
  return line;
}

bool IsRefusedFileVersion(const FileVersion& version) {
  // For example, 1.13 and 1.2 are refused while 1.14, 2.0 and 15.9 pass; any 0.x or 16.x is
  // refused.
  return version.major == 16 || version.major == 0 || (version.major == 1 && version.minor <= 13);
}

CInstallManager::CInstallManager(InstallManagerServices services)
    : services_(std::move(services)) {}

CInstallManager::~CInstallManager() {
  StopAndWait();
}

void CInstallManager::InstallGM(const InstallRequest& request) {
  VLOG_INFO("Preparing installation of the GM...");
  // job_ is filled before the checks below, because PostFailed and FileVersionOk post to
  // job_.window and read job_.type.
  job_.window = request.window;
  job_.file = request.file;
  job_.type = INSTALL_TYPE_SINGLE;
  job_.command_line = request.command_line;
  job_.extract_folder = ComputeExtractFolder();
  job_.features_to_add.clear();
  job_.features_not_selected.clear();
  job_.tracking = request.tracking;
  job_.do_not_wait = request.do_not_wait;

  std::error_code error;
  if (!fs::is_regular_file(PathFromUtf8(request.file), error)) {
    VLOG_ERROR("InstallGM: install failed because the file doesn't exist: " << request.file);
    // Posts wParam 0 here, not the job's type.
    PostFailed(0);
    return;
  }
  if (!CheckSignature(request))
    return;
  if (!FileVersionOk(request.file))
    return;
  WaitForPreviousRun();
  // The package installer's UI gets the window as owner only when the window stays visible; 0
  // leaves it unowned.
  job_.installer_ui_owner = request.retain_window ? request.window.handle : 0;
  VLOG_INFO("Creating installation thread.");
  StartThread();
}

void CInstallManager::InstallGMByStep(INSTALL_TYPE type, const InstallRequest& request) {
  VLOG_INFO("InstallGM: install start ");
  // Cleared first because every branch below builds the command line itself; the default branch
  // leaves it empty.
  job_.command_line.clear();
  job_.window = request.window;
  job_.file = request.file;
  job_.type = type;
  job_.features_to_add = request.features_to_add;
  job_.features_not_selected = request.features_not_selected;
  job_.tracking = request.tracking;
  job_.do_not_wait = request.do_not_wait;

  std::error_code error;
  if (!fs::is_regular_file(PathFromUtf8(request.file), error)) {
    VLOG_ERROR("InstallGMByStep: install failed because the file doesn't exist: " << request.file);
    PostFailed(static_cast<uintptr_t>(type));
    return;
  }
  // A stepwise set-up is checked without the partner, lifetime-signing and cleaner allowances that
  // InstallGM passes through.
  InstallRequest unprivileged = request;
  unprivileged.allow_offer_partners = false;
  unprivileged.lifetime_signing = false;
  unprivileged.allow_cleaner = false;
  if (!CheckSignature(unprivileged))
    return;

  switch (type) {
    case INSTALL_TYPE_EXTRACT: {
      if (!FileVersionOk(request.file))
        return;
      // Recomputed here so job_.extract_folder is set only for the extract step.
      const std::string folder = ComputeExtractFolder();
      job_.extract_folder = folder;
      // The folder is emptied below: falling back to the temp folder itself would delete
      // everything in it, so a folder that cannot be made is reported like a locked one.
      if (folder.empty() || folder == services_.folders->TempPath()) {
        VLOG_ERROR("The extract folder cannot be created below the temp folder");
        job_.window.messages->Post(WM_SHOW_ERROR_TEXT, 0, kIdsExtractFolderLocked);
        return;
      }
      // An earlier run may have left files behind; the set-up must unpack into an empty folder.
      if (IsFolder(folder)) {
        // A failed delete is only logged; the IsFolder test below decides whether the folder is
        // still there.
        Status deleted = DeleteTree(folder);
        if (!deleted.ok())
          VLOG_ERROR("Cannot empty the extract folder: " << deleted.message());
      }
      if (IsFolder(folder)) {
        job_.window.messages->Post(WM_SHOW_ERROR_TEXT, 0, kIdsExtractFolderLocked);
        return;
      }
      // A failed create is only logged; the set-up is started with the folder in its command line
      // anyway.
      fs::create_directories(PathFromUtf8(folder), error);
      if (error)
        VLOG_ERROR("Cannot create the extract folder " << folder << ": " << error.message());
      job_.command_line = ExtractCommandLine(folder);
      break;
    }
    case INSTALL_TYPE_PREREQUISITES: {
      RegistryStore& registry = *services_.registry;
      // The key is created when absent so that SetDword has somewhere to write ControlNeeded.
      if (!registry.KeyExists(RegistryRoot::kLocalMachine, kThirdPartyControlKey)) {
        Status created = registry.CreateKey(RegistryRoot::kLocalMachine, kThirdPartyControlKey);
        if (!created.ok())
          VLOG_ERROR("Cannot create " << kThirdPartyControlKey << ": " << created.message());
      }
      Status set = registry.SetDword(RegistryRoot::kLocalMachine, kThirdPartyControlKey,
                                     kControlNeededValue, 1);
      if (!set.ok())
        VLOG_ERROR("Cannot set " << kControlNeededValue << ": " << set.message());
      // Clearing RebootNeeded before the step means a value found when the run ends comes from
      // this run.
      if (registry.KeyExists(RegistryRoot::kLocalMachine, kRebootKey) &&
          registry.ValueExists(RegistryRoot::kLocalMachine, kRebootKey, kRebootNeededValue)) {
        Status removed =
            registry.DeleteValue(RegistryRoot::kLocalMachine, kRebootKey, kRebootNeededValue);
        if (!removed.ok())
          VLOG_ERROR("Cannot delete " << kRebootNeededValue << ": " << removed.message());
      }
      job_.command_line = PrerequisitesCommandLine();
      break;
    }
    case INSTALL_TYPE_PRODUCT:
      job_.command_line = ProductCommandLine(request.choices, request.features_to_add);
      break;
    default:
      VLOG_ERROR("Installation type hasn't been set, installation impossible.");
      PostFailed(static_cast<uintptr_t>(type));
      return;
  }
  WaitForPreviousRun();
  VLOG_INFO("Creating installation thread.");
  StartThread();
}

bool CInstallManager::FileVersionOk(const std::string& file) {
  const std::optional<FileVersion> version = ReadPeFileVersion(file);
  // A file whose version cannot be read is allowed to run.
  if (!version)
    return true;
  VLOG_INFO("File version: " << FormatFileVersion(*version));
  if (!IsRefusedFileVersion(*version))
    return true;
  VLOG_ERROR("File version error");
  PostFailed(static_cast<uintptr_t>(job_.type));
  // The result code is set only when the owner supplied a setter; the failure message is posted
  // either way.
  if (services_.set_result_code)
    services_.set_result_code(kExitCodeFileVersionRejected);
  return false;
}

void CInstallManager::StopAndWait() {
  WaitForPreviousRun();
}

std::string CInstallManager::ComputeExtractFolder() const {
  const std::string temp = services_.folders->TempPath();
  if (temp.empty()) {
    VLOG_ERROR("No temp folder for the extract folder");
    return "";
  }
  // The trailing separator stays in the returned path and in the /UFPATH value built from it.
  const std::string folder = JoinPath(temp, kExtractFolderName) + kPathSeparator;
  std::error_code error;
  fs::create_directories(PathFromUtf8(folder), error);
  if (!IsFolder(folder)) {
    VLOG_ERROR("Cannot create " << folder << ", using the temp folder instead");
    // Falls back to the temp folder itself; InstallGMByStep refuses that value for the extract
    // step before anything is deleted.
    return temp;
  }
  return folder;
}

bool CInstallManager::CheckSignature(const InstallRequest& request) {
  return CheckInstallFileSignature(*services_.verifier, request.file, request.allow_offer_partners,
                                   request.lifetime_signing, request.allow_cleaner,
                                   /*accept_partial_names=*/false, *request.window.gate);
}

void CInstallManager::PostFailed(uintptr_t type) {
  // Without a message target the failure is silent.
  if (job_.window.messages)
    job_.window.messages->Post(WM_INSTALL_FAILED, type, 0);
}

void CInstallManager::WaitForPreviousRun() {
  // Nothing to wait for when no thread was started or it was already joined.
  if (!thread_.joinable())
    return;
  // This thread cannot answer the install thread's question while it waits: withdraw it.
  thread_.request_stop();
  thread_.join();
  // Resets thread_ to an empty jthread so later calls see it as not joinable.
  thread_ = std::jthread();
}

void CInstallManager::StartThread() {
  // The job is captured by value so the thread never reads job_, which the next request overwrites
  // on the caller's thread.
  thread_ = std::jthread(
      [this, job = job_](std::stop_token stop) { InstallThreadProc(job, std::move(stop)); });
}

int CInstallManager::InstallThreadProc(Job job, std::stop_token stop) {
  while (true) {
    // Reset on every pass so a retried extraction reports only its own result.
    int32_t exit_code = kExitCodeNotWaited;
    const RunOutcome outcome = RunOnce(job, stop, &exit_code);
    if (outcome == RunOutcome::kNotRun) {
      // A run that never started a process, or where the user gave up at the busy lock, ends as a
      // failure.
      job.window.messages->Post(WM_INSTALL_FAILED, static_cast<uintptr_t>(job.type), 0);
      VLOG_INFO("InstallThreadProc: thread exit => " << ThreadId());
      return 0;
    }
    // A quiet extraction that failed is tried once more with the set-up's own interface; only
    // the second result counts. A package's result is final.
    if (outcome == RunOutcome::kSetupEnded && exit_code != 0 && exit_code != kExitCodeNotWaited &&
        job.type == INSTALL_TYPE_EXTRACT && StartsWith(job.command_line, kQuietPrefix)) {
      // sizeof counts the terminating zero, so 3 characters go: "/q /u /UFPATH=..." becomes "/u
      // /UFPATH=...", which no longer matches the quiet prefix, so only one retry happens.
      job.command_line.erase(0, sizeof(kQuietPrefix) - 1);
      continue;
    }
    job.window.messages->Post(WM_INSTALL_FINISHED, static_cast<uintptr_t>(job.type),
                              static_cast<intptr_t>(exit_code));
    VLOG_INFO("InstallThreadProc: thread exit => " << ThreadId());
    return 1;
  }
}

CInstallManager::RunOutcome CInstallManager::RunOnce(const Job& job,
                                                     std::stop_token stop,
                                                     int32_t* exit_code) {
  VLOG_INFO("InstallThreadProc: thread start => " << ThreadId());

  // The busy lock is only tested: held by a package installation elsewhere, it means another
  // installation runs. It is never held during our own run.
  std::unique_ptr<NamedMutex> busy = services_.mutexes->Create(kMsiExecuteMutexName);
  // Each timed-out wait asks the user; a 0 answer retries the wait, any other answer or a
  // withdrawn question ends the run.
  while (!busy->Wait(services_.busy_lock_wait)) {
    VLOG_ERROR("Failed obtaining mutex " << kMsiExecuteMutexName
                                         << ", looks like another installation is running");
    if (AskGiveUp(job, stop)) {
      Track(job, kActionAnotherInstallFail);
      return RunOutcome::kNotRun;
    }
    Track(job, kActionAnotherInstallRetry);
  }
  // Released at once: taking the lock only proves no package installation holds it now.
  busy->Release();
  VLOG_INFO("Obtained and unlocked mutex " << kMsiExecuteMutexName
                                           << ", looks like we are free to continue installation");

  // The environment is handed on unchanged: setting a variable of this process from a worker
  // thread would race with every other thread that reads the environment.
  //
  // The set-up runs in its own folder. The folder is handed to the child instead of changing
  // this process's current folder, which every thread shares.
  std::error_code error;
  // Read only for the log; the process's current folder is never changed.
  const std::string current = PathToUtf8(fs::current_path(error));
  VLOG_INFO("Current directory: " << current);
  std::string folder = ParentFolder(job.file);
  const bool folder_ok = IsFolder(folder);
  VLOG_INFO("Changing into directory: " << folder << (folder_ok ? " succeeded" : " failed"));
  // An empty folder lets the runner use its default working folder.
  if (!folder_ok)
    folder.clear();

  if (EndsWithIgnoreCase(job.file, kPackageExtension)) {
    VLOG_INFO("MSI Install file=> " << job.file << " " << job.command_line);
    const uint32_t result = MsiManager::InstallProduct(*services_.msi, job.file, job.command_line,
                                                       job.installer_ui_owner);
    *exit_code = static_cast<int32_t>(result);
    // The atomic is written before WM_INSTALL_FINISHED is posted, so a handler reading exit_code()
    // sees this run's value.
    exit_code_.store(*exit_code);
    VLOG_INFO("Changing into directory: " << current << " succeeded");
    return RunOutcome::kPackageEnded;
  }

  int32_t code = kExitCodeNotWaited;
  while (true) {
    VLOG_INFO("Install file=> " << job.file << " " << job.command_line);
    ProcessStartResult started = services_.runner->Start({job.file, job.command_line, folder});
    if (!started.ok()) {
      VLOG_INFO("Changing into directory: " << current << " succeeded");
      VLOG_ERROR("InstallThreadProc: create thread failed, err code: "
                 << static_cast<uint32_t>(started.error) << " (" << started.message << ")");
      return RunOutcome::kNotRun;
    }
    // Reset for each retry so a do_not_wait run reports -1 even after an earlier 1618.
    code = kExitCodeNotWaited;
    if (!job.do_not_wait) {
      StatusOr<int32_t> waited = started.process->WaitForExit();
      if (!waited.ok()) {
        // A failed wait reports the runner's general-failure code as the exit code instead of -1.
        code = static_cast<int32_t>(ProcessStartError::kGeneralFailure);
        VLOG_ERROR("GetExitCodeProcess returned " << code << ": " << waited.status().message());
      } else {
        code = *waited;
        VLOG_INFO("InstallThreadProc: process return code: " << code);
      }
    }
    // Releases the process object before the next attempt or the registry clean-up.
    started.process.reset();
    VLOG_INFO("Changing into directory: " << current << " succeeded");
    // Only exit code 1618 (another installation in progress) starts the ask-and-retry loop; any
    // other code is final.
    if (code != kExitCodeAnotherInstall)
      break;
    VLOG_INFO("Exit code 1618, probably another installation is running, let's ask user");
    if (AskGiveUp(job, stop)) {
      Track(job, kActionAnotherInstall1618Fail);
      break;
    }
    Track(job, kActionAnotherInstall1618Retry);
  }

  *exit_code = code;
  exit_code_.store(code);
  RegistryStore& registry = *services_.registry;
  // ControlNeeded, set for the prerequisites step, is deleted after every set-up run whatever its
  // type; package runs return earlier and leave it.
  if (registry.KeyExists(RegistryRoot::kLocalMachine, kThirdPartyControlKey) &&
      registry.ValueExists(RegistryRoot::kLocalMachine, kThirdPartyControlKey,
                           kControlNeededValue)) {
    Status removed = registry.DeleteValue(RegistryRoot::kLocalMachine, kThirdPartyControlKey,
                                          kControlNeededValue);
    if (!removed.ok())
      VLOG_ERROR("Cannot delete " << kControlNeededValue << ": " << removed.message());
  }
  // Any non-zero code, including -1, is attached; for example 1603 gives the parameter &retc=1603.
  if (code != 0 && services_.tracker)
    services_.tracker->SetExtraParameters(kReturnCodeParameter + std::to_string(code));
  if (code == kExitCodeNotWaited) {
    VLOG_INFO("InstallThreadProc: GM installer running, close stub.");
  } else if (code == 0) {
    VLOG_INFO("InstallThreadProc: GM install successfully, return code: 0");
  } else {
    VLOG_INFO("InstallThreadProc: GM install finished, return code: " << code);
  }
  return RunOutcome::kSetupEnded;
}

bool CInstallManager::AskGiveUp(const Job& job, std::stop_token stop) {
  // Set before the send so the window's handler sees an open question; cleared afterwards, so a
  // question arriving late after a withdrawal finds it false.
  question_open_->store(true);
  const std::optional<intptr_t> answer =
      stop.stop_requested() ? std::nullopt
                            : SendUnlessStopped(job.window.messages, WM_ASK_ANOTHER_INSTALL, stop);
  question_open_->store(false);
  if (!answer) {
    VLOG_ERROR(
        "The question about another installation was withdrawn: the installation "
        "engine is stopping; giving up");
    return true;
  }
  // Any non-zero answer means give up; 0 means retry.
  return *answer != 0;
}

void CInstallManager::Track(const Job& job, const char* action) const {
  // Tracking is skipped when no tracker was supplied.
  if (services_.tracker)
    services_.tracker->TrackAction(job.tracking.file_id, action, job.tracking.downloaded_version);
}

}  // namespace velm
