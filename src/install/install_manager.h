#ifndef VELM_INSTALL_INSTALL_MANAGER_H_
#define VELM_INSTALL_INSTALL_MANAGER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "install/install_constants.h"
#include "install/pe_version.h"
#include "platform/message_loop.h"

namespace velm {

class ActionTrackerInterface;
class KnownFolders;
class MessageTarget;
class NamedMutexFactory;
class ProcessRunner;
class RegistryStore;
class SignatureGateWindow;
class SignatureVerifier;
class WindowsInstallerApi;

// The kind of an installation run. The values are sent back to the controller as wParam of
// WM_INSTALL_FINISHED and WM_INSTALL_FAILED and never change.
enum INSTALL_TYPE : int32_t {
  INSTALL_TYPE_EXTRACT = 0,        // stepwise set-up: unpack into the extract folder
  INSTALL_TYPE_PREREQUISITES = 1,  // stepwise set-up: the unpacked set-up's prerequisites
  INSTALL_TYPE_PRODUCT = 2,        // stepwise set-up: the product with the user's choices
  INSTALL_TYPE_SINGLE = 3,         // one run with the configuration's command line (.exe or .msi)
};

// The user's choices that the product step passes to the set-up as properties.
struct ProductChoices {
  bool eula_accepted = false;
  bool desktop_shortcuts = false;
  bool file_associations = false;
  bool update_checks = false;
  bool send_usage_statistics = false;
  std::string install_folder;  // empty: the set-up's default
};

// The window that receives the run's messages.
struct InstallWindow {
  // Checks on the caller's thread (the signature gate's box and messages).
  SignatureGateWindow* gate = nullptr;
  // Where the install thread posts; must stay valid after the window is gone
  // (Window::SharedTarget), since a withdrawn question may still wait there.
  std::shared_ptr<MessageTarget> messages;
  // The window's handle: the installer UI owner of a package when the window stays visible.
  WindowHandle handle = 0;
};

// What identifies the run in its tracked actions.
struct InstallTracking {
  std::string file_id;             // the current file's identifier
  std::string downloaded_version;  // the downloaded version kept by the controller
};

// One request to the manager. Everything the install thread needs is copied from here, so the
// thread never reads the controller's or the application's state.
struct InstallRequest {
  std::string file;  // full path of the set-up or package
  InstallWindow window;
  InstallTracking tracking;
  // A newer copy of this installer is started: the thread does not wait for its end and
  // reports exit code -1.
  bool do_not_wait = false;

  // InstallGM only.
  std::string command_line;  // the configuration's cmdLine
  bool retain_window = false;
  bool allow_offer_partners = false;
  bool lifetime_signing = false;
  bool allow_cleaner = false;

  // InstallGMByStep only.
  std::string features_to_add;        // comma-separated, for ADDLOCAL; may be empty
  std::string features_not_selected;  // kept with the job, never passed on
  ProductChoices choices;             // the product step's properties
};

// What the manager works with; the owner keeps it alive for the manager's life.
struct InstallManagerServices {
  ProcessRunner* runner = nullptr;
  WindowsInstallerApi* msi = nullptr;
  SignatureVerifier* verifier = nullptr;
  RegistryStore* registry = nullptr;
  NamedMutexFactory* mutexes = nullptr;
  KnownFolders* folders = nullptr;
  ActionTrackerInterface* tracker = nullptr;  // may be null
  // Sets the process-wide result code (219 for a refused version). Called on the caller's
  // thread only, never by the install thread.
  std::function<void(int)> set_result_code;
  // How long the thread tries to take the busy lock before it asks; tests shorten it.
  std::chrono::milliseconds busy_lock_wait = kBusyLockWait;
};

// The command lines of the stepwise set-up's steps, exactly as the set-ups expect them.
std::string ExtractCommandLine(const std::string& extract_folder);
std::string PrerequisitesCommandLine();
std::string ProductCommandLine(const ProductChoices& choices, const std::string& features_to_add);

// True when the version rule refuses a set-up of this file version: major 16, major 0, or
// major 1 with minor 13 or lower.
bool IsRefusedFileVersion(const FileVersion& version);

// Runs one installation at a time on its install thread: a set-up started with a command line
// through the process runner, or a package (".msi", any case) through MsiManager. Every outcome
// reaches the request's window as a message:
//   WM_INSTALL_FINISHED  posted  wParam INSTALL_TYPE, lParam the exit code (any, also -1)
//   WM_INSTALL_FAILED    posted  wParam INSTALL_TYPE (0 for InstallGM's missing file), lParam 0
//   WM_SHOW_ERROR_TEXT   posted  wParam 0, lParam 173 (the extract folder cannot be emptied
//                                or made)
//   WM_ASK_ANOTHER_INSTALL sent  wParam 0, lParam 0; answer non-zero = give up, 0 = retry
// The signature gate adds its own WM_INSTALL_FAILED / WM_SIGNATURE_FAILED.
//
// The run's exit code is the lParam of WM_INSTALL_FINISHED: the controller stores it as the
// process-wide result code when the message arrives, since the thread touches no controller
// state. Only the refused version (219) is set by the manager itself, on the caller's thread.
//
// Threading: InstallGM, InstallGMByStep, FileVersionOk and StopAndWait run on the controller's
// (UI) thread. The install thread reads only the copy of the job made when it starts; it writes
// exit_code() before it posts its result. At most one install thread exists: a new request
// waits for the previous one first, as does StopAndWait and the destructor.
//
// A wait on the UI thread cannot answer the thread's sent question, so before it waits the
// manager withdraws an open question: the thread then gives up as if the user had cancelled.
// The question itself may still reach the window afterwards; its handler answers 1 without
// asking when IsQuestionOpen() is false.
class CInstallManager {
 public:
  explicit CInstallManager(InstallManagerServices services);
  ~CInstallManager();
  CInstallManager(const CInstallManager&) = delete;
  CInstallManager& operator=(const CInstallManager&) = delete;

  // One-step installation (INSTALL_TYPE_SINGLE) of `request.file` with its command line.
  void InstallGM(const InstallRequest& request);
  // One step of a stepwise set-up; any other type is refused with WM_INSTALL_FAILED.
  void InstallGMByStep(INSTALL_TYPE type, const InstallRequest& request);
  // True when the file may be run; on refusal posts WM_INSTALL_FAILED (wParam = the job's type)
  // and sets the result code to 219.
  bool FileVersionOk(const std::string& file);

  // Withdraws an open question and waits for the install thread. For the controller's
  // shut-down; a running set-up is waited for without a limit.
  void StopAndWait();

  // True while the install thread waits for the answer to its WM_ASK_ANOTHER_INSTALL.
  bool IsQuestionOpen() const { return question_open_->load(); }

  // The exit code of the last run (process exit code or installer result; -1 when not waited
  // for).
  int32_t exit_code() const { return exit_code_.load(); }
  // The job of the last request, for the controller and its logs.
  INSTALL_TYPE type() const { return job_.type; }
  const std::string& extract_folder() const { return job_.extract_folder; }
  const std::string& command_line() const { return job_.command_line; }

 private:
  // The install job: the fields of the run in progress, copied into the thread at its start.
  struct Job {
    INSTALL_TYPE type = INSTALL_TYPE_SINGLE;
    InstallWindow window;
    std::string file;
    std::string command_line;
    std::string extract_folder;
    std::string features_to_add;
    std::string features_not_selected;
    WindowHandle installer_ui_owner = 0;
    InstallTracking tracking;
    bool do_not_wait = false;
  };

  // The temp folder's "VelmStubInstaller" folder (created), or the temp folder itself when it
  // cannot be made; empty without a usable temp folder.
  std::string ComputeExtractFolder() const;
  bool CheckSignature(const InstallRequest& request);
  void PostFailed(uintptr_t type);
  void WaitForPreviousRun();
  void StartThread();

  enum class RunOutcome {
    kNotRun,        // no process was run, or the user gave up at the busy lock
    kPackageEnded,  // the package installer returned its result
    kSetupEnded,    // the set-up ended (or was left running) with its exit code
  };

  // The thread procedure and its parts; they see only `job` and the services. Returns 1 when
  // WM_INSTALL_FINISHED was posted, 0 for WM_INSTALL_FAILED.
  int InstallThreadProc(Job job, std::stop_token stop);
  // One pass of the procedure, without the result message.
  RunOutcome RunOnce(const Job& job, std::stop_token stop, int32_t* exit_code);
  // Asks the window about another installation; true when the user gives up (or the question
  // was withdrawn).
  bool AskGiveUp(const Job& job, std::stop_token stop);
  void Track(const Job& job, const char* action) const;

  InstallManagerServices services_;
  Job job_;
  std::jthread thread_;
  std::atomic<int32_t> exit_code_{0};
  // Shared with a question that may outlive a withdrawn wait.
  std::shared_ptr<std::atomic<bool>> question_open_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velm

#endif  // VELM_INSTALL_INSTALL_MANAGER_H_
