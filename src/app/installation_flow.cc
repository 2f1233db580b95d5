/*
 * Runs the installation after the downloads as a walk over the configured files in steps of file
 * index × 4 + sub-step, where each step either starts one run in the install manager and returns,
 * or is skipped. The manager reports the end of a run through OnInstallFinished2, OnInstallFailed2
 * or OnSignatureFailed2. These write done markers on disk, ask for a restart, show the failure
 * dialogs and the log analysis, or call Start with the next step. After the last file, Finish
 * tracks success, waits for the page's final choice and starts the chosen applications. A choice
 * to install again, or a reload after a failed signature, hands control back to the downloads.
 * When there is no run flow or its services are incomplete, a flow is made that only reports each
 * step as not available.
 */
#include "app/installation_flow.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "analysis/analysis_messages.h"
#include "analysis/msi_log_analyser.h"
#include "app/app_constants.h"
#include "app/controller_constants.h"
#include "app/download_orchestration.h"
#include "app/install_steps.h"
#include "app/marker_constants.h"
#include "app/orchestration_constants.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "config/value_syntax.h"
#include "install/install_constants.h"
#include "install/install_manager.h"
#include "integrity/signature_gate.h"
#include "integrity/signature_verifier.h"
#include "log/log.h"
#include "platform/held_file.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/windows_command_line.h"
#include "tracking/tracking_text.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Every entry point only tells the run context that the step is not available;
// MakeInstallationFlow returns this when the real flow cannot be built.
class InstallationFlowNotBuilt : public InstallationFlow {
 public:
  explicit InstallationFlowNotBuilt(RunContext& run) : run_(run) {}
  void StartInstallation() override { run_.StepNotAvailable("StartInstallation"); }
  void OnInstallFinished2(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("OnInstallFinished2");
  }
  void OnInstallFailed2(uintptr_t, intptr_t) override { run_.StepNotAvailable("OnInstallFailed2"); }
  void OnSignatureFailed2(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("OnSignatureFailed2");
  }
  // No installation engine runs in a build that starts none.
  void StopInstallationEngine() override {}

 private:
  RunContext& run_;
};

// Texts of the installation.
constexpr int kIdsInstallationFailedTitle = 161;
constexpr int kIdsTryAgainLater = 159;
constexpr int kIdsKeepProgress = 153;
constexpr int kIdsOk = 160;
constexpr int kIdsRestartBeforeProduct = 175;
constexpr int kIdsRestartNow = 176;
constexpr int kIdsRestartLater = 177;
constexpr int kIdsRestartTitle = 178;
constexpr int kIdsRunAgainAfterRestart = 179;
constexpr int kIdsRestartAfterProduct = 180;
constexpr int kIdsInstallingPrerequisites = 183;
constexpr int kIdsExtractingSetup = 208;
constexpr int kIdsRenameReplace = 209;
constexpr int kIdsRenameRetry = 210;
constexpr int kIdsRenameExistsYourself = 205;
constexpr int kIdsRenameFailedYourself = 206;
// Texts of the analysis box (the analyser's message table).
constexpr int kMsgAnalysisIntro = 213;
constexpr int kMsgHelpful = 222;
constexpr int kMsgAnalysisNoLog = 235;
constexpr int kMsgNoFurtherInformation = 240;
constexpr int kMsgAnalysisFooter = 251;

// Where the launcher records its folder, and the launcher below it.
constexpr char kLauncherPropertiesKey[] =
    "SOFTWARE\\Velm\\Velm 2019\\Installer\\Applications\\"
    "{6D2B94E1-0C7A-4E35-9A8F-1B5C3E70D246}\\UserProperties";
constexpr char kLauncherFolder[] = "Velm Launcher";
constexpr char kLauncherProgram[] = "VelmLauncher.exe";
constexpr char kLauncherIconName[] = "Velm Start";
constexpr char kLauncherIconDescription[] =
    "Click here to open Velm Start that gives you access to all your Velm applications.";
// Key under which CreateLauncherIcon writes the Shortcut value, once for the current user and once
// for the machine.
constexpr char kLauncherKey[] = "SOFTWARE\\Velm\\Velm Launcher";
// StartApplications reads the recorder's ExePath value from this key.
constexpr char kPartnerRecorderKey[] = "SOFTWARE\\Velm Partner\\Music Recorder\\Common";
// StartApplications reads the tuner's InstallLocation value from this key.
constexpr char kPcTunerKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velm_pctuner_is1";
// Name of the unpacked setup inside the extraction subfolder; the prerequisites and product steps
// lock it and run it.
constexpr char kUnpackedSetup[] = "Setup.exe";
// Shown after "restart now" when no reboot command is configured.
constexpr char kRestartYourselfText[] = "Please restart the computer now.";
// The step's progress interval before anything was measured.
constexpr uint32_t kExtractionIntervalMs = 40000;
// Tick of the progress timer while a plain run keeps the window visible.
constexpr uint32_t kRetainedIntervalMs = 1000;
// The page's final choice that starts the run over.
constexpr int kFinalChoiceInstallAgain = 4;

// The signature gate's window: the controller's window and its message box.
class GateWindow : public SignatureGateWindow {
 public:
  explicit GateWindow(RunContext& run) : run_(run) {}
  MessageTarget& messages() override { return *run_.target(); }
  // Makes the controller's view visible before the gate shows anything over it.
  void BringIntoView() override { run_.view().SetVisible(true); }
  int ShowMessageBox(const std::string& text, unsigned style) override {
    return run_.RunMessageBox(text, style);
  }

 private:
  RunContext& run_;
};

// Wall-clock seconds since the epoch; used to seed the sample countdown and to time the
// extraction.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Exists(const std::string& path) {
  // Any error while checking counts as "does not exist".
  std::error_code ec;
  return fs::exists(PathFromUtf8(path), ec);
}

// Creates (or truncates) an empty marker.
bool CreateEmptyFile(const std::string& path) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out);
}

// Holds the state of one walk across the asynchronous runs. Members are initialised in declaration
// order, and that order matters: VerifierEnvironment reads flow_ and run_, and ManagerServices
// takes the address of verifier_, so all of these must exist before manager_ is built.
class ControllerInstallation final : public InstallationFlow {
 public:
  explicit ControllerInstallation(std::shared_ptr<RunFlow> flow)
      : flow_(std::move(flow)),
        run_(flow_->run),
        gate_(run_),
        verifier_(VerifierEnvironment()),
        manager_(ManagerServices()) {}

  // Stops the engine and waits for it before the other members are torn down.
  ~ControllerInstallation() override { manager_.StopAndWait(); }

  // The first call walks from step 0, which also seeds the sample countdown. Later calls resume at
  // the run context's current step. StartsOver and the signature reload clear started_, so the
  // next call begins again at 0.
  void StartInstallation() override {
    if (!started_) {
      started_ = true;
      Start(0);
      return;
    }
    Start(run_.step());
  }
  void OnInstallFinished2(uintptr_t type, intptr_t code) override;
  void OnInstallFailed2(uintptr_t type, intptr_t code) override;
  void OnSignatureFailed2(uintptr_t type, intptr_t code) override;
  void StopInstallationEngine() override { manager_.StopAndWait(); }

 private:
  // The callbacks capture a pointer to the run context and read its values each time they are
  // called, not when the environment is built.
  SignatureVerifier::Environment VerifierEnvironment() {
    SignatureVerifier::Environment environment;
    environment.trust = flow_->services.trust;
    environment.tracker = flow_->services.tracker;
    RunContext* run = &run_;
    environment.gm_id = [run] { return run->run_values().gm_id; };
    environment.downloaded_version = [run] { return run->run_values().downloaded_version; };
    environment.set_exit_code = [run](int code) { run->SetExitCode(code); };
    environment.load_string = [run](int id) { return run->LoadText(id); };
    // Partner publishers are set only when there is a settings store.
    if (flow_->services.settings)
      environment.partners = PartnerPublishers::FromSettings(*flow_->services.settings);
    return environment;
  }

  // The verifier passed in must already be constructed, which the member order guarantees.
  InstallManagerServices ManagerServices() {
    const FlowServices& services = flow_->services;
    InstallManagerServices manager;
    manager.runner = services.processes;
    manager.msi = services.packages;
    manager.verifier = &verifier_;
    manager.registry = services.platform.registry;
    manager.mutexes = services.platform.mutexes;
    manager.folders = services.platform.folders;
    manager.tracker = services.tracker;
    RunContext* run = &run_;
    // Both the manager's and the verifier's result codes land in the run's exit code.
    manager.set_result_code = [run](int code) { run->SetExitCode(code); };
    return manager;
  }

  const std::vector<FileEntry>& files() const { return flow_->configuration.files; }
  bool download_only() const { return flow_->page.selections.download_only; }
  // Returns empty when there is no settings store; callers treat an empty value as not configured,
  // for example the reboot command or the link origin.
  std::string Setting(const char* name) const {
    return flow_->services.settings ? flow_->services.settings->Get(name) : std::string();
  }
  std::string ProductText(int id) {
    // Loads a text and puts the configured product name in place of the placeholder.
    return ReplaceAll(run_.LoadText(id), kProductNamePlaceholder, flow_->configuration.productName);
  }
  // Tracking with the current file identifier.
  void TrackFile(const std::string& action) {
    // Uses file_id_, which Start sets for the file it is walking, so a callback's tracking refers
    // to the last file Start chose.
    if (flow_->services.tracker)
      flow_->services.tracker->TrackAction(file_id_, action, run_.run_values().downloaded_version);
  }
  void TrackMsiErrorMessage(const std::string& text) {
    if (flow_->services.tracker)
      flow_->services.tracker->TrackMSIErrorMessage(file_id_, EncodeTrackingText(text), text, true);
  }

  // Paths of a file.
  std::string FileWorkingFolder(const FileEntry& file, const PlanInputs& in) const {
    // The working folder is chosen by the file's own GM id.
    return in.working_folder(FileGmId(file, in.current_gm_id));
  }
  std::string FileMarker(const FileEntry& file, const PlanInputs& in, const char* suffix) const {
    return JoinPath(FileWorkingFolder(file, in), kFilesFolder, file.name + suffix);
  }
  std::string ExtractSubfolder(const FileEntry& file) const {
    // A file's own extraction subfolder wins over the configuration's shared one.
    const std::string sub = file.fileExtractSubfolder.empty()
                                ? flow_->configuration.extractSubfolder
                                : file.fileExtractSubfolder;
    return JoinPath(manager_.extract_folder(), sub);
  }
  std::string ExtractionMarker(const FileEntry& file) const {
    // This marker lives in the extraction subfolder rather than the files folder. The
    // prerequisites step writes its measured interval into it for later processes.
    return JoinPath(ExtractSubfolder(file), file.name + ".installed1.txt");
  }
  // The marker that shows the sub-step done: extraction, prerequisites, product, whole file.
  std::string DoneMarker(int sub_step, const FileEntry& file) const {
    // Sub-step 3, or any other value, maps to the whole-file marker that Start checks before
    // running a file at all.
    const PlanInputs in = RunPlanInputs(*flow_);
    switch (sub_step) {
      case kSubStepExtract:
        return ExtractionMarker(file);
      case kSubStepPrerequisites:
        return FileMarker(file, in, kPrerequisitesInstalledSuffix);
      case kSubStepProduct:
        return FileMarker(file, in, kProductInstalledSuffix);
      default:
        return FileMarker(file, in, kInstalledSuffix);
    }
  }
  // Registers the marker for the clean-up and creates it empty.
  void CreateDoneMarker(const std::string& marker) {
    // The marker is registered before it is created, so the clean-up lists it even when creating
    // it fails.
    run_.run_values().cleanup.AddFile(marker);
    if (!CreateEmptyFile(marker))
      VLOG_ERROR("Couldn't create finishing file, caught CFileException-> " << marker);
  }

  InstallRequest Request(const std::string& file) {
    InstallRequest request;
    request.file = file;
    // The gate and the shared message target let the manager show its prompts and post results to
    // the controller.
    request.window = {&gate_, run_.shared_target(), 0};
    request.tracking = {file_id_, run_.run_values().downloaded_version};
    // The engine does not wait when the run was handed to a newer installer.
    request.do_not_wait = flow_->handed_to_newer_installer;
    const PageAnswer& page = flow_->page;
    request.choices.eula_accepted = page.eula_accepted;
    // The page stores negative choices ("no shortcut", "no file association", "no monthly check"),
    // so each is inverted here.
    request.choices.desktop_shortcuts = !page.selections.no_shortcut;
    request.choices.file_associations = !page.selections.no_file_assoc;
    request.choices.update_checks = !page.selections.no_monthly_check;
    request.choices.send_usage_statistics = page.consent;
    request.choices.install_folder = page.target_folder;
    return request;
  }
  InstallRequest SingleRequest(const FileEntry& file, const PlanInputs& in) {
    InstallRequest request = Request(DataFileLocalPath(file, in));
    request.command_line = file.cmdLine;
    request.retain_window = file.executeRetainGui;
    // Offer id 1 enables the partner allowance and offer id 3 the cleaner allowance, matching what
    // the download-only signature check passes.
    request.allow_offer_partners = file.offerId == 1;
    // Lifetime signing applies to files with a special URL.
    request.lifetime_signing = !file.specialUrl.empty();
    request.allow_cleaner = file.offerId == 3;
    return request;
  }

  void Start(int step);
  // Runs sub-step `step % 4` of a stepwise file; false when it is skipped.
  bool RunSubStep(const FileEntry& file, int step, const PlanInputs& in);
  bool RunPlain(const FileEntry& file, int step, const PlanInputs& in);
  void LockUnpackedSetup(const std::string& path);
  void ReleaseLockedSetups() { locked_.clear(); }
  void RegisterCleanup(const FileEntry& file, const PlanInputs& in);
  // The finishing sequence; `renames_and_link` only when the walk itself ran out of files.
  void Finish(bool renames_and_link);
  void RenameDownloads(const PlanInputs& in);
  void OpenPageLink(const std::string& link);
  PageLinkValues LinkValues() const;
  // The page's final choice; true when the run starts over.
  bool StartsOver();
  void AskRestart(bool last_product_step);
  void RunRebootCommand(const std::string& command);
  void DeleteSetupValues();
  void CheckMsiMessages(bool error_mode, std::set<std::string>* lines);
  void ShowAnalysis(const std::set<std::string>& lines);
  // Applications.
  int StartApplication(const std::string& path, bool verify_signature);
  std::string LauncherPath();
  void StartLauncher();
  void CreateLauncherIcon();
  void StartApplications();
  std::string RegistryString(RegistryRoot root, const char* key, const char* value);

  std::shared_ptr<RunFlow> flow_;
  RunContext& run_;
  GateWindow gate_;
  SignatureVerifier verifier_;
  CInstallManager manager_;

  // Cleared by StartsOver and by the signature reload so that StartInstallation starts again at
  // step 0.
  bool started_ = false;
  std::string file_id_;
  // Number of stepwise product steps still to pass before the one whose log is sampled.
  int sample_countdown_ = 0;
  bool sample_chosen_ = false;
  // Set once the sampled log has been analysed, so each process analyses at most one sampled log.
  bool sample_done_ = false;
  // Setups held open for reading from the prerequisites step on; released after a file's final
  // run, when the run starts over, or before a reload.
  std::vector<std::unique_ptr<HeldFile>> locked_;
  // Set only when this process ran the extraction; otherwise the prerequisites step reads the
  // interval back from the extraction marker.
  std::optional<int64_t> extraction_start_;
  // Carried from the prerequisites step into the product step's timer.
  uint32_t interval_ms_ = kExtractionIntervalMs;
  // Start flags of the files installed so far.
  bool start_music_recorder_ = false;
  bool start_pc_tuner_ = false;
  bool starts_application_ = false;
  // The last log analysis.
  std::string analysis_text_;
  std::string log_file_name_;
  bool prevent_downgrade_ = false;
};

void ControllerInstallation::Start(int step) {
  // Each walk chooses its sample afresh; only a product step that actually runs may set the flag
  // again.
  sample_chosen_ = false;
  run_.SetStep(step);
  if (!download_only())
    VLOG_INFO("Page state: installing");
  const PlanInputs in = RunPlanInputs(*flow_);
  // On a fresh installation, count the due stepwise files and pick which of their product steps
  // gets its log sampled.
  if (step == 0 && !download_only()) {
    run_.pages().ShowStatusText(ProductText(kIdsInstallingProduct));
    int stepwise = 0;
    for (const FileEntry& file : files())
      stepwise += file.executeSteps && InstallationDue(file, in) ? 1 : 0;
    sample_countdown_ = SampleCountdown(stepwise, NowSeconds());
  }
  // Step / 4 is the file index and step % 4 the sub-step; for example, step 5 is file 1 at the
  // prerequisites sub-step.
  while (static_cast<size_t>(step / kInstallStepsPerFile) < files().size()) {
    const FileEntry& file = files()[static_cast<size_t>(step / kInstallStepsPerFile)];
    // A file without a name is tracked under the run's GM id.
    file_id_ = file.name.empty() ? run_.run_values().gm_id : file.name;
    const bool due = InstallationDue(file, in);
    // Stored on each turn so that a run started below and its callback see the current step.
    run_.SetStep(step);
    if (download_only()) {
      // Download-only checks the signature of each due file and stops the walk at the first
      // failure; the gate has already handled that failure.
      if (due && !CheckInstallFileSignature(verifier_, DataFileLocalPath(file, in),
                                            file.offerId == 1, false, file.offerId == 3,
                                            /*accept_partial_names=*/true, gate_)) {
        return;
      }
      // Together with the ++ below, this moves one whole file forward from sub-step 0.
      step += 3;
    } else if ((file.execute || file.executeSteps) && due) {
      RegisterCleanup(file, in);
      // A file is skipped when its whole-file marker exists, unless it is set to execute always.
      if (file.executeAlways || !Exists(FileMarker(file, in, kInstalledSuffix))) {
        if (!file.executeRetainGui)
          run_.view().SetVisible(false);
        // True means a run was started: the walk pauses here until the manager's callback calls
        // Start again.
        if (file.executeSteps ? RunSubStep(file, step, in) : RunPlain(file, step, in))
          return;
        // RunPlain moves the step to the final sub-step even when it skips, so the ++ below lands
        // on the next file; RunSubStep leaves the step as it was.
        step = run_.step();
      }
    }
    // A skipped or not-due sub-step advances only by one, so the same file is looked at again
    // until the index reaches the next file.
    ++step;
  }
  run_.SetStep(step);
  Finish(/*renames_and_link=*/true);
}

bool ControllerInstallation::RunSubStep(const FileEntry& file, int step, const PlanInputs& in) {
  const std::string downloaded = DataFileLocalPath(file, in);
  switch (step % kInstallStepsPerFile) {
    // The extraction has no marker check of its own; it is reached only when the whole-file marker
    // is absent.
    case kSubStepExtract:
      VLOG_INFO("Page: an installation step runs");
      run_.pages().ShowStatusText(ProductText(kIdsExtractingSetup));
      run_.pages().SetProgressPercent(1);
      // The start time is kept so that the prerequisites step can derive its interval from how
      // long the extraction took.
      extraction_start_ = NowSeconds();
      interval_ms_ = kExtractionIntervalMs;
      run_.SetTimer(kTimerSlowProgress, interval_ms_);
      manager_.InstallGMByStep(INSTALL_TYPE_EXTRACT, Request(downloaded));
      return true;
    case kSubStepPrerequisites: {
      // A done prerequisites step is skipped, and Start moves on to the product sub-step.
      if (Exists(FileMarker(file, in, kPrerequisitesInstalledSuffix)))
        return false;
      VLOG_INFO("Page: an installation step runs");
      run_.pages().ShowStatusText(ProductText(kIdsInstallingPrerequisites));
      const std::string marker = ExtractionMarker(file);
      // When this process extracted, the interval is the extraction time × 100 (250 s gives 25000
      // ms). It is written into the marker, if the marker exists, for a later process that resumes
      // here.
      if (extraction_start_) {
        const int64_t seconds = NowSeconds() - *extraction_start_;
        interval_ms_ = PrerequisitesIntervalMs(&seconds, nullptr);
        if (Exists(marker)) {
          std::ofstream out(PathFromUtf8(marker), std::ios::binary | std::ios::trunc);
          out << interval_ms_;
        }
      } else {
        // Otherwise the first line of the marker is the interval; without a readable line the
        // default 60000 ms applies.
        std::ifstream in_marker(PathFromUtf8(marker));
        std::string line;
        const bool read = in_marker && std::getline(in_marker, line);
        interval_ms_ = PrerequisitesIntervalMs(nullptr, read ? &line : nullptr);
      }
      run_.SetTimer(kTimerSlowProgress, interval_ms_);
      const std::string setup = JoinPath(ExtractSubfolder(file), kUnpackedSetup);
      LockUnpackedSetup(setup);
      manager_.InstallGMByStep(INSTALL_TYPE_PREREQUISITES, Request(setup));
      return true;
    }
    case kSubStepProduct: {
      if (Exists(FileMarker(file, in, kProductInstalledSuffix))) {
        // A product step that is already done still counts toward the sample countdown, so the
        // sampled file stays the same when the walk resumes.
        if (sample_countdown_ >= 1)
          --sample_countdown_;
        return false;
      }
      VLOG_INFO("Page: an installation step runs");
      run_.pages().ShowStatusText(ProductText(kIdsInstallingProduct));
      run_.pages().SetProgressPercent(15);
      run_.SetTimer(kTimerSlowProgress, interval_ms_);
      const std::string setup = JoinPath(ExtractSubfolder(file), kUnpackedSetup);
      LockUnpackedSetup(setup);
      const FeatureLists lists =
          ProductFeatureLists(file.appsInside, flow_->page.selections.features_off);
      for (const std::string& action : lists.skipped)
        TrackFile(action);
      // The product step that finds the countdown at zero is the sampled one.
      if (sample_countdown_ >= 1) {
        --sample_countdown_;
      } else {
        sample_chosen_ = true;
      }
      InstallRequest request = Request(setup);
      request.features_to_add = lists.to_add;
      request.features_not_selected = lists.not_selected;
      manager_.InstallGMByStep(INSTALL_TYPE_PRODUCT, request);
      // For a file with no final run, the step is moved to the final sub-step. The callback then
      // treats this run as the file's last: it writes the whole-file marker, releases the locks
      // and removes the extraction folder.
      if (!file.execute)
        run_.SetStep(step + 1);
      return true;
    }
    default:
      // A stepwise file without execute has no final run, so this sub-step is skipped.
      if (!file.execute)
        return false;
      VLOG_INFO("Page: the window stays " << (file.executeRetainGui ? "visible" : "hidden"));
      manager_.InstallGM(SingleRequest(file, in));
      return true;
  }
}

bool ControllerInstallation::RunPlain(const FileEntry& file, int step, const PlanInputs& in) {
  // The step goes to the final sub-step first, so that both a skip (read back by Start) and the
  // callback treat this as the file's last run.
  run_.SetStep(step + 3);
  if (!PlainRunWanted(file, flow_->page)) {
    VLOG_INFO("File " << file.name << " is not run: not chosen");
    return false;
  }
  // An immediate file gets a plain run here only in the automatic run mode.
  if (file.immediate && run_.run_mode() != kRunModeAutomatic) {
    VLOG_INFO("File " << file.name << " is not run: immediate files run only unattended");
    return false;
  }
  run_.pages().ShowStatusText(ProductText(kIdsInstallingProduct));
  // Both progress timers are stopped; only the retained-window timer is restarted, and only when
  // the window stays visible.
  run_.KillTimer(kTimerSlowProgress);
  run_.KillTimer(kTimerRetainedProgress);
  if (file.executeRetainGui)
    run_.SetTimer(kTimerRetainedProgress, kRetainedIntervalMs);
  VLOG_INFO("Page: the window stays " << (file.executeRetainGui ? "visible" : "hidden"));
  manager_.InstallGM(SingleRequest(file, in));
  return true;
}

void ControllerInstallation::LockUnpackedSetup(const std::string& path) {
  StatusOr<std::unique_ptr<HeldFile>> held = HoldFileForReading(path);
  // A lock failure is only logged and tracked; the step still runs.
  if (!held.ok()) {
    VLOG_ERROR("couldn't lock file " << path << ": " << held.status().message());
    TrackFile("SetupLockUnknownProblem1");
    return;
  }
  locked_.push_back(std::move(held.value()));
}

void ControllerInstallation::RegisterCleanup(const FileEntry& file, const PlanInputs& in) {
  CleanupList& cleanup = run_.run_values().cleanup;
  cleanup.AddFile(FileMarker(file, in, kInstalledSuffix));
  cleanup.AddFile(FileMarker(file, in, ".installed1.txt"));
  // The extraction marker and folder are registered only when the manager has an extraction
  // folder.
  if (!manager_.extract_folder().empty())
    cleanup.AddFile(ExtractionMarker(file));
  cleanup.AddFile(FileMarker(file, in, kPrerequisitesInstalledSuffix));
  cleanup.AddFile(FileMarker(file, in, kProductInstalledSuffix));
  if (!manager_.extract_folder().empty())
    cleanup.AddFolder(manager_.extract_folder());
}

PageLinkValues ControllerInstallation::LinkValues() const {
  const RunValues& values = run_.run_values();
  PageLinkValues link;
  link.origin = Setting("link_redirect_origin");
  link.gm_id = values.gm_id;
  link.choice = values.choice;
  link.case_name = values.case_name;
  link.pi = flow_->configuration.pi;
  // The offer number is the offer id of the first file with an offer name, and only when the offer
  // was accepted; otherwise it stays 0.
  if (flow_->page.offer_accepted) {
    for (const FileEntry& file : files()) {
      if (!file.offerName.empty()) {
        link.offer_number = file.offerId;
        break;
      }
    }
  }
  link.download_only = download_only();
  link.optical_drive_count = values.optical_drive_count;
  link.best_optical_drive_kind = values.best_optical_drive_kind;
  return link;
}

void ControllerInstallation::OpenPageLink(const std::string& link) {
  VLOG_INFO("Opening " << link);
  if (!flow_->services.desktop) {
    VLOG_INFO("No desktop shell in this run: the page is not opened");
    return;
  }
  const Status opened = flow_->services.desktop->OpenAddress(link);
  if (!opened.ok())
    VLOG_ERROR("The page cannot be opened: " << opened.message());
}

void ControllerInstallation::Finish(bool renames_and_link) {
  const PlanInputs in = RunPlanInputs(*flow_);
  const bool do_not_wait = flow_->handed_to_newer_installer;
  // True only when Start ran out of files. OnInstallFinished2 has already opened the finish link
  // for a successful last step, so calling this with false keeps the link from opening twice.
  if (renames_and_link) {
    if (download_only())
      RenameDownloads(in);
    if (!do_not_wait && IsPiValue(flow_->configuration.pi))
      OpenPageLink(FinishPageLink(LinkValues()));
  }
  // A run handed to a newer installer tracks no success, creates no icon and leaves the exit code
  // alone.
  if (!do_not_wait) {
    if (download_only())
      run_.TrackAction("GmDownloadOnlySucceeded");
    run_.TrackAction("GmInstallationSucceeded");
    if (!flow_->page.selections.no_shortcut && flow_->configuration.createLauncherIcon &&
        !download_only()) {
      CreateLauncherIcon();
    }
    run_.SetExitCode(kExitSuccess);
  }
  run_.view().SetVisible(true);
  if (!download_only()) {
    const CMultiPartConfiguration& config = flow_->configuration;
    // Computed only for the log line; StartApplications makes its own decision.
    const bool application = start_music_recorder_ || start_pc_tuner_ || config.startLauncher ||
                             (config.startLauncherAsFallback && !starts_application_);
    VLOG_INFO("Page: an application " << (application ? "will" : "will not") << " be started");
  }
  // The final screen: the page shows it until the user goes on or asks to install again.
  if (flow_->final_choice == 0)
    flow_->final_choice = run_.pages().WaitForFinalChoice(true);
  if (StartsOver())
    return;
  if (!download_only())
    StartApplications();
  run_.ShowTrackingDialogIfNeeded();
  run_.OrderlyClose();
}

bool ControllerInstallation::StartsOver() {
  // Only the "install again" choice starts over; any other choice lets Finish go on.
  if (flow_->final_choice != kFinalChoiceInstallAgain)
    return false;
  VLOG_INFO("The page asks to install again: the run starts over");
  flow_->final_choice = 0;
  // The page's answer, the run mode, the held setups and all registered files are reset before the
  // downloads start again from the configuration step.
  flow_->page = PageAnswer{};
  run_.SetRunMode(kRunModeNone);
  ReleaseLockedSetups();
  run_.run_values().cleanup.DeleteAll();
  started_ = false;
  flow_->downloads->StartDownload(kStepConfiguration);
  return true;
}

void ControllerInstallation::RenameDownloads(const PlanInputs& in) {
  // Files are renamed from the last to the first, and only the due ones.
  for (auto it = files().rbegin(); it != files().rend(); ++it) {
    const FileEntry& file = *it;
    if (!InstallationDue(file, in))
      continue;
    const std::string partial = DataFileLocalPath(file, in);
    const std::string target = JoinPath(flow_->page.download_folder, file.name);
    const auto texts = [&](int id, const std::string& reason) {
      // The texts name the partial file as the entry's name with ".partial" and the target as the
      // plain name.
      return ReplaceAll(
          ReplaceAll(ReplaceAll(run_.LoadText(id), "[FILE_NAME1]", file.name + ".partial"),
                     "[FILE_NAME2]", file.name),
          "[REASON]", reason);
    };
    // A rename that would replace a file fails as "file exists", as on Windows.
    const auto rename = [&]() -> std::error_code {
      std::error_code ec;
      if (Exists(target))
        return std::make_error_code(std::errc::file_exists);
      fs::rename(PathFromUtf8(partial), PathFromUtf8(target), ec);
      return ec;
    };
    std::error_code ec = rename();
    if (!ec)
      continue;
    const bool exists = ec == std::errc::file_exists;
    // An existing target asks whether to replace it; any other error asks whether to try again.
    const int question = exists ? kIdsRenameReplace : kIdsRenameRetry;
    if (run_.RunMessageBox(texts(question, ec.message()), kMbYesNo | kMbIconQuestion) == kIdYes) {
      std::error_code removed;
      // On yes the target is removed (errors ignored) and the rename is tried once more; a second
      // failure only warns the user.
      fs::remove(PathFromUtf8(target), removed);
      ec = rename();
      if (!ec)
        continue;
    }
    const bool still_exists = ec == std::errc::file_exists;
    run_.RunMessageBox(
        texts(still_exists ? kIdsRenameExistsYourself : kIdsRenameFailedYourself, ec.message()),
        kMbOk | kMbIconWarning);
  }
}

void ControllerInstallation::DeleteSetupValues() {
  RegistryStore* registry = flow_->services.platform.registry;
  // Both values are removed after every run, so the next run reads only what its own package sets.
  registry->DeleteValue(RegistryRoot::kLocalMachine, kThirdPartyControlKey, kControlNeededValue);
  registry->DeleteValue(RegistryRoot::kLocalMachine, kRebootKey, kRebootNeededValue);
}

void ControllerInstallation::OnInstallFinished2(uintptr_t type, intptr_t code) {
  // The engine is stopped before anything else so that no further run overlaps this handling.
  manager_.StopAndWait();
  const int32_t exit_code = static_cast<int32_t>(code);
  VLOG_INFO("Installation run of type " << type << " ended with " << exit_code);
  // In the interactive mode the run was an immediate file started while the page was open. It
  // switches the mode to confirmed and starts the download of the first data file, without walking
  // any further.
  if (run_.run_mode() == kRunModeInteractive) {
    run_.SetRunMode(kRunModeConfirmed);
    flow_->downloads->StartDownload(kStepFirstDataFile);
    run_.TrackAction("ImmediateAction");
    return;
  }
  const int step = run_.step();
  const size_t index = static_cast<size_t>(step / kInstallStepsPerFile);
  // A step beyond the last file is only logged; nothing more is done.
  if (index >= files().size()) {
    VLOG_ERROR("An installation run ended at step " << step << ", after the last file");
    return;
  }
  const FileEntry& file = files()[index];
  const int sub_step = step % kInstallStepsPerFile;
  run_.SetExitCode(exit_code);
  // The product and final sub-steps complete the progress bar and stop both progress timers.
  if (sub_step >= kSubStepProduct) {
    run_.pages().SetProgressPercent(100);
    run_.KillTimer(kTimerSlowProgress);
    run_.KillTimer(kTimerRetainedProgress);
  }
  RegistryStore* registry = flow_->services.platform.registry;
  // The reboot value must be read before DeleteSetupValues removes it below.
  StatusOr<uint32_t> reboot =
      registry->GetDword(RegistryRoot::kLocalMachine, kRebootKey, kRebootNeededValue);
  const bool restart =
      RestartNeeded(sub_step, file, static_cast<uint32_t>(exit_code), reboot.ok() && *reboot == 1);
  DeleteSetupValues();
  const bool last = IsLastProductStep(sub_step, index + 1 == files().size(), file);
  const bool success = IsCodeInList(static_cast<uint32_t>(exit_code), file.successCodes);
  // The finish link is opened here, once, for a successful last step.
  if (!flow_->handed_to_newer_installer && last && IsPiValue(flow_->configuration.pi) && success) {
    OpenPageLink(FinishPageLink(LinkValues()));
    run_.ShowTrackingDialogIfNeeded();
  }
  if (restart) {
    // A run that succeeded and only waits for the restart is done: after the restart the next
    // step goes on. Running it again would make a package that always asks for a restart ask
    // at every log-on. A code that is only a restart code runs the step again.
    if (success && !flow_->handed_to_newer_installer)
      CreateDoneMarker(DoneMarker(sub_step, file));
    AskRestart(last);
    return;
  }
  if (!success) {
    OnInstallFailed2(type, code);
    return;
  }
  // Start flags accumulate over the files, so any successful file can ask for an application to be
  // started.
  start_music_recorder_ = start_music_recorder_ || file.startMusicRecorder;
  start_pc_tuner_ = start_pc_tuner_ || file.startPcTuner;
  starts_application_ = starts_application_ || file.startsApplication;
  std::string marker = DoneMarker(sub_step, file);
  switch (sub_step) {
    case kSubStepExtract:
      TrackFile("FileExtractionFinished");
      break;
    case kSubStepPrerequisites:
      TrackFile("FilePrereqsFinished");
      break;
    case kSubStepProduct:
      TrackFile("FileProductsFinished");
      break;
    default:
      // A final run that handed over to a newer installer writes no marker.
      if (flow_->handed_to_newer_installer) {
        run_.TrackAction("NewStubInstallerStarted");
        marker.clear();
        break;
      }
      TrackFile("FileInstallFinished");
      // The held setups are released only at the file's final run, since they are held from the
      // prerequisites step on.
      ReleaseLockedSetups();
      // The first final run that qualifies analyses its log: its product step must be the chosen
      // sample and file.size must be above 10000000. The collected lines are not shown to the
      // user.
      if (sample_chosen_ && !sample_done_ && file.size > 10000000) {
        sample_done_ = true;
        std::set<std::string> lines;
        CheckMsiMessages(/*error_mode=*/false, &lines);
      }
      // After a stepwise file's final run, its extraction folder, marker included, is removed.
      if (file.executeSteps) {
        std::error_code ec;
        const std::string folder = ExtractSubfolder(file);
        fs::remove_all(PathFromUtf8(folder), ec);
        VLOG_INFO("Deleting temporary folder " << folder << (ec ? " failed" : " succeeded"));
      }
      break;
  }
  if (!marker.empty())
    CreateDoneMarker(marker);
  // A cancelled run keeps its marker but starts no further step.
  if (run_.closing()) {
    VLOG_INFO("The run was cancelled meanwhile: nothing more is started");
    return;
  }
  // For example, step 6 with two files: 7 / 4 = 1 is still a file, so the walk goes on. Step 7
  // gives 8 / 4 = 2, so the walk finishes without renames or a link.
  if (static_cast<size_t>((step + 1) / kInstallStepsPerFile) < files().size()) {
    Start(step + 1);
    return;
  }
  run_.SetStep(step + 1);
  Finish(/*renames_and_link=*/false);
}

void ControllerInstallation::AskRestart(bool last_product_step) {
  RunValues& values = run_.run_values();
  run_.SetExitCode(kExitRestartRequested);
  const std::string later_text =
      ReplaceAll(run_.LoadText(kIdsRunAgainAfterRestart), "[APP_NAME]", kAppName);
  TrackFile("RestartRequired");
  VLOG_INFO("Still to be continued after the restart: " << (last_product_step ? 0 : 1));
  // The run goes on after the restart by the markers, so the working folder is kept.
  if (!last_product_step) {
    values.restart_entry_requested = true;
    values.cleanup.keep_progress = 1;
  }
  CReallyStopDlg dialog(run_.prompts());
  dialog.SetTexts(
      run_.LoadText(kIdsRestartTitle),
      run_.LoadText(last_product_step ? kIdsRestartAfterProduct : kIdsRestartBeforeProduct), "",
      run_.LoadText(kIdsRestartNow), run_.LoadText(kIdsRestartLater), "");
  const int answer = run_.RunChoice(dialog);
  // Answer 1 is "restart now". Pending tracking is flushed first, because the process may end with
  // the reboot.
  if (answer == 1) {
    run_.TrackAction("RestartWindows");
    if (flow_->services.tracker)
      flow_->services.tracker->Flush();
    const std::string command = Setting("reboot_command");
    // Without a configured command, the user is told to restart, and the run stays open.
    if (command.empty()) {
      // This system restarts only when the user does; the restart entry brings the run back.
      run_.ShowErrorPromptOnce(last_product_step
                                   ? kRestartYourselfText
                                   : std::string(kRestartYourselfText) + "\n\n" + later_text,
                               kMbOk | kMbIconInformation);
      return;
    }
    RunRebootCommand(command);
    run_.OrderlyClose();
    return;
  }
  TrackFile("RestartLater");
  // "Later" after the last product step simply closes; otherwise the user is told to run the
  // program again after restarting.
  if (last_product_step) {
    run_.OrderlyClose();
    return;
  }
  run_.ShowErrorPromptOnce(later_text, kMbOk | kMbIconInformation);
}

void ControllerInstallation::RunRebootCommand(const std::string& command) {
  const std::vector<std::string> words = SplitWindowsCommandLine(command);
  // An empty command, or no process service, is only logged.
  if (words.empty() || !flow_->services.processes) {
    VLOG_ERROR("The reboot command \"" << command << "\" cannot be run");
    return;
  }
  // The program is the first word; the rest is handed on as written.
  std::string arguments;
  const std::string trimmed = TrimLeft(command);
  // The first word ends at its closing quote or at the first blank. For example, "shutdown -r -t
  // 0" gives the program "shutdown" and the arguments "-r -t 0".
  const size_t end = trimmed.front() == '"' ? trimmed.find('"', 1) : trimmed.find(' ');
  if (end != std::string::npos && end + 1 < trimmed.size())
    arguments = trimmed.substr(end + 1);
  ProcessStartResult started = flow_->services.processes->Start({words[0], arguments, ""});
  if (started.ok()) {
    VLOG_INFO("Started the reboot command " << command);
  } else {
    VLOG_ERROR("The reboot command failed: " << started.message);
  }
}

void ControllerInstallation::CheckMsiMessages(bool error_mode, std::set<std::string>* lines) {
  const CAnalysisMessages messages = CurrentAnalysisMessages();
  CMsiLogAnalyser analyser(flow_->services.tracker,
                           [&messages](int id) { return messages.Load(id); },
                           {error_mode, file_id_, ReadProcessEnvironment()});
  // The analyser reads the log through the known folders; its text, log name and downgrade flag
  // are kept for ShowAnalysis.
  analyser.CheckMsiMessages(*flow_->services.platform.folders, lines);
  analysis_text_ = analyser.analysis_text();
  log_file_name_ = analyser.log_file_name();
  prevent_downgrade_ = analyser.prevent_downgrade();
}

void ControllerInstallation::ShowAnalysis(const std::set<std::string>& lines) {
  const CAnalysisMessages messages = CurrentAnalysisMessages();
  const std::string log_name = "%TEMP%\\" + log_file_name_;
  // With no analysis text, a downgrade block shows nothing. Otherwise only the log's location is
  // offered, when a log was found, and the outcome is tracked.
  if (analysis_text_.empty()) {
    if (prevent_downgrade_)
      return;
    if (!log_file_name_.empty()) {
      run_.RunMessageBox(
          ReplaceAll(messages.Load(kMsgNoFurtherInformation), "[FILE_NAME]", log_name),
          kMbOk | kMbIconInformation);
    }
    TrackMsiErrorMessage("User has no further information");
    return;
  }
  // A downgrade block suppresses the analysis box even when there is text.
  if (prevent_downgrade_)
    return;
  for (const std::string& line : lines)
    TrackMsiErrorMessage("Error reported to user: " + line);
  std::string text = log_file_name_.empty() ? messages.Load(kMsgAnalysisNoLog)
                                            : ReplaceAll(messages.Load(kMsgAnalysisIntro),
                                                         "[FILE_NAME]", "\"" + log_name + "\"");
  std::string footer;
  if (!log_file_name_.empty())
    footer = ReplaceAll(messages.Load(kMsgAnalysisFooter), "[FILE_NAME]", log_name) + "\r\n";
  footer += "\r\n";
  // Only with the user's consent does the box ask for a rating (yes, no or cancel); each answer is
  // tracked.
  if (flow_->page.consent) {
    text += "\r\n\r\n" + analysis_text_ + footer + messages.Load(kMsgHelpful);
    const int answer = run_.RunMessageBox(text, kMbYesNoCancel | kMbIconInformation);
    TrackMsiErrorMessage(answer == kIdYes  ? "User rates information useful"
                         : answer == kIdNo ? "User rates information not useful"
                                           : "User skips rating of the information");
    return;
  }
  text += "\r\n\r\n" + analysis_text_ + footer;
  run_.RunMessageBox(text, kMbOk | kMbIconInformation);
  TrackMsiErrorMessage("User is not participating in product improvement program");
}

void ControllerInstallation::OnInstallFailed2(uintptr_t type, intptr_t code) {
  const int32_t exit_code = static_cast<int32_t>(code);
  VLOG_ERROR("Installation setup failed: " << exit_code << " (run of type " << type << ")");
  TrackFile("InstallationFailed");
  DeleteSetupValues();
  std::set<std::string> lines;
  // The log is analysed in error mode before the dialog, so the box after the dialog can show the
  // result.
  CheckMsiMessages(/*error_mode=*/true, &lines);

  run_.view().SetVisible(true);
  run_.view().SetTaskbarState(TaskbarState::kError);
  VLOG_INFO("Page state: failed");
  CReallyStopDlg dialog(run_.prompts());
  dialog.SetTexts(run_.LoadText(kIdsInstallationFailedTitle),
                  run_.LoadText(FailureTextId(exit_code)), run_.LoadText(kIdsKeepProgress), "",
                  run_.LoadText(kIdsOk), run_.LoadText(kIdsContinueNextStart));
  run_.RunChoice(dialog);
  ShowAnalysis(lines);

  RunValues& values = run_.run_values();
  // The dialog's keep-progress box decides whether the working files survive the clean-up.
  values.cleanup.keep_progress = dialog.keep_progress() ? 1 : 0;
  values.restart_entry_requested = dialog.restart_entry();
  run_.TrackAction(dialog.keep_progress() ? "FailedSaveProgress" : "FailedWithCleanup");
  run_.view().SetVisible(true);
  if (flow_->final_choice == 0)
    flow_->final_choice = run_.pages().WaitForFinalChoice(false);
  if (StartsOver())
    return;
  run_.ShowTrackingDialogIfNeeded();
  if (!flow_->handed_to_newer_installer && IsPiValue(flow_->configuration.pi))
    OpenPageLink(ErrorPageLink(LinkValues()));
  run_.OrderlyClose();
}

void ControllerInstallation::OnSignatureFailed2(uintptr_t type, intptr_t code) {
  VLOG_ERROR("Installation setup failed because of the signature: the check of step " << run_.step()
                                                                                      << " failed");
  if (flow_->handed_to_newer_installer) {
    // A run handed to a newer installer handles a signature failure like any other failure.
    OnInstallFailed2(type, code);
    return;
  }
  run_.view().SetVisible(true);
  run_.view().SetTaskbarState(TaskbarState::kError);
  VLOG_INFO("Page state: failed");
  StatusOr<std::string> working_folder = flow_->WorkingFolder();
  // Removing the download-complete marker keeps the next run from taking the downloads as
  // complete.
  if (working_folder.ok())
    DeleteMarker(*working_folder, Marker::kDownloadComplete);
  CReallyStopDlg dialog(run_.prompts());
  dialog.SetTexts(run_.LoadText(kIdsVerificationError), run_.LoadText(kIdsReloadDamagedFile),
                  run_.LoadText(kIdsKeepDownloadedFiles), run_.LoadText(kIdsYes),
                  run_.LoadText(kIdsNo), run_.LoadText(kIdsContinueNextStart));
  dialog.set_restart_entry(false);
  const int answer = run_.RunChoice(dialog);
  RunValues& values = run_.run_values();
  // Answer 1 reloads: the held files are released so that the current file's data and digest can
  // be deleted, and the downloads start again from the configuration step.
  if (answer == 1) {
    VLOG_INFO("Page state: downloading");
    run_.TrackAction(kActionReloadDamagedFile);
    ReleaseLockedSetups();
    flow_->downloads->ReleaseFileLocks();
    // The file is the one at the current step; a step beyond the last file deletes nothing.
    const size_t index = static_cast<size_t>(run_.step() / kInstallStepsPerFile);
    if (index < files().size()) {
      const PlanInputs in = RunPlanInputs(*flow_);
      std::error_code ec;
      fs::remove(PathFromUtf8(DataFileLocalPath(files()[index], in)), ec);
      fs::remove(PathFromUtf8(DigestFileLocalPath(files()[index], in)), ec);
    }
    if (!dialog.keep_progress())
      values.cleanup.DeleteAll();
    run_.pages().SetProgressPercent(0);
    started_ = false;
    flow_->downloads->StartDownload(kStepConfiguration);
    return;
  }
  // Otherwise the run ends like a failed one, keeping progress only when the dialog says so.
  values.cleanup.keep_progress = dialog.keep_progress() ? 1 : 0;
  values.restart_entry_requested = dialog.restart_entry();
  run_.TrackAction(dialog.keep_progress() ? "FailedSaveProgress" : "FailedWithCleanup");
  run_.ShowErrorPromptOnce(ReplaceAll(run_.LoadText(kIdsCancelledRunAgain), "[APP_NAME]", kAppName),
                           kMbOk | kMbIconWarning);
  run_.ShowTrackingDialogIfNeeded();
}

std::string ControllerInstallation::RegistryString(RegistryRoot root,
                                                   const char* key,
                                                   const char* value) {
  StatusOr<std::string> text = flow_->services.platform.registry->GetString(root, key, value);
  // A missing value, or any read error, gives an empty string.
  return text.ok() ? *text : std::string();
}

int ControllerInstallation::StartApplication(const std::string& path, bool verify_signature) {
  // Returns 0 when the file is absent or its signature does not verify, and 1 otherwise, even when
  // there is no process service or the start fails.
  if (!Exists(path))
    return 0;
  if (verify_signature) {
    std::string error;
    // The check records its own result code; the run's result stays what the run made it.
    const int result = run_.exit_code();
    const auto verified = verifier_.VerifyFileSignature(path, false, false, false, &error);
    run_.SetExitCode(result);
    if (verified != SignatureVerifier::kSignatureVerified) {
      VLOG_ERROR("The application " << path << " is not started: its signature does not verify ("
                                    << error << ")");
      return 0;
    }
  } else {
    VLOG_INFO("Starting " << path);
  }
  // The program starts in its own folder; this process keeps its own.
  const std::string folder = ParentFolder(path);
  VLOG_INFO("Changing into directory: "
            << folder << (fs::is_directory(PathFromUtf8(folder)) ? " succeeded" : " failed"));
  if (!flow_->services.processes)
    return 1;
  ProcessStartResult started = flow_->services.processes->Start({path, "", folder});
  if (started.ok()) {
    run_.TrackAction("ApplicationStarted");
  } else {
    VLOG_ERROR("The application was not started: " << started.message);
  }
  return 1;
}

std::string ControllerInstallation::LauncherPath() {
  // The folder recorded in the registry is tried first, then the folder chosen on the page; an
  // empty path means no launcher was found.
  const std::string recorded =
      RegistryString(RegistryRoot::kLocalMachine, kLauncherPropertiesKey, "INSTALLDIR");
  if (!recorded.empty()) {
    const std::string path = JoinPath(recorded, kLauncherFolder, kLauncherProgram);
    if (Exists(path))
      return path;
  }
  const std::string chosen = JoinPath(flow_->page.target_folder, kLauncherFolder, kLauncherProgram);
  return !flow_->page.target_folder.empty() && Exists(chosen) ? chosen : std::string();
}

void ControllerInstallation::StartLauncher() {
  const std::string path = LauncherPath();
  if (!path.empty() && StartApplication(path, true) == 1)
    return;
  const std::string& folder = flow_->page.target_folder;
  // Older versions' launcher folders under the target folder are tried in turn, each with its
  // signature checked.
  for (const char* version : {"Velm 2018", "Velm 2017"}) {
    if (StartApplication(JoinPath(folder, version, kLauncherFolder, kLauncherProgram), true) == 1)
      return;
  }
  VLOG_ERROR("couldn't start velm launcher, installation folder:" << folder);
}

void ControllerInstallation::CreateLauncherIcon() {
  const std::string launcher = LauncherPath();
  // Without a launcher there is nothing to point at, so no icon is made.
  if (launcher.empty()) {
    TrackFile("VelmStartIconNoLauncher");
    return;
  }
  // Both a desktop folder and a desktop shell are needed; without either, the error status set
  // above is logged and tracked.
  std::optional<std::string> desktop = flow_->services.platform.folders->Get(KnownFolder::kDesktop);
  StatusOr<std::string> icon = Status::Error("no desktop shell in this run");
  if (desktop && flow_->services.desktop) {
    icon = flow_->services.desktop->CreateProgramIcon(
        {*desktop, kLauncherIconName, kLauncherIconDescription, launcher,
         ParentFolder(launcher) + "/", Setting("windows_program_runner")});
  }
  if (!icon.ok()) {
    VLOG_ERROR("The launcher icon was not created: " << icon.status().message());
    TrackFile("VelmStartIconProblem");
    return;
  }
  VLOG_INFO("Launcher icon " << *icon);
  TrackFile("VelmStartIconCreated");
  RegistryStore* registry = flow_->services.platform.registry;
  const struct {
    RegistryRoot root;
    const char* problem_key;
    const char* problem_value;
    const char* created;
  } records[] = {
      {RegistryRoot::kCurrentUser, "VelmStartIconReg1Problem2", "VelmStartIconReg1Problem",
       "VelmStartIconReg1Created"},
      {RegistryRoot::kLocalMachine, "VelmStartIconReg2Problem2", "VelmStartIconReg2Problem",
       "VelmStartIconReg2Created"},
  };
  // The value is written under the current user first, then the machine. A key that cannot be
  // created stops the loop, so the second root is not tried.
  for (const auto& record : records) {
    if (!registry->CreateKey(record.root, kLauncherKey).ok()) {
      TrackFile(record.problem_key);
      return;
    }
    TrackFile(registry->SetDword(record.root, kLauncherKey, "Shortcut", 2).ok()
                  ? record.created
                  : record.problem_value);
  }
}

void ControllerInstallation::StartApplications() {
  // A partner application counts as started once its path or folder was found in the registry,
  // whether or not the start succeeded.
  bool started_partner = false;
  if (start_music_recorder_) {
    const std::string path =
        RegistryString(RegistryRoot::kLocalMachine, kPartnerRecorderKey, "ExePath");
    if (!path.empty()) {
      StartApplication(path, false);
      started_partner = true;
    }
  }
  if (start_pc_tuner_) {
    const std::string folder =
        RegistryString(RegistryRoot::kLocalMachine, kPcTunerKey, "InstallLocation");
    if (!folder.empty()) {
      StartApplication(JoinPath(folder, "pctuner.exe"), false);
      started_partner = true;
    }
  }
  const CMultiPartConfiguration& config = flow_->configuration;
  // The launcher always starts when configured, and as a fallback only when no installed file
  // starts an application and no partner application was started.
  if (config.startLauncher ||
      (config.startLauncherAsFallback && !starts_application_ && !started_partner)) {
    StartLauncher();
  }
}

}  // namespace

std::unique_ptr<InstallationFlow> MakeInstallationFlow(RunContext& run) {
  return std::make_unique<InstallationFlowNotBuilt>(run);
}

std::unique_ptr<InstallationFlow> MakeInstallationFlow(RunContext& run,
                                                       std::shared_ptr<RunFlow> flow) {
  // Without a run flow, or with incomplete services, the flow that reports every step as not
  // available is returned instead.
  if (!flow || !flow->services.InstallationComplete())
    return MakeInstallationFlow(run);
  return std::make_unique<ControllerInstallation>(std::move(flow));
}

}  // namespace velm
