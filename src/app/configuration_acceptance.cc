/*
 * Implements configuration acceptance in two forms: one that reports the step as not available,
 * and one driven by a shared RunFlow. The real one pushes a parsed model for the current GM id,
 * restores saved choice, case and download version from the working folder's markers, then parses
 * the configuration. A good parse writes the markers back, checks the stated GM id and either
 * follows a redirect or walks the stack of parsed configurations, downloading each included one
 * before finishing its parent. With the stack empty, the run file list is checked, the run mode
 * chosen and the first data file download started.
 */
#include "app/configuration_acceptance.h"

#include "app/controller_constants.h"
#include "app/download_orchestration.h"
#include "app/flow_constants.h"
#include "app/marker_constants.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_file_list.h"
#include "app/run_flow.h"
#include "app/space_check.h"
#include "app/stub_installer_app.h"
#include "config/server_manager.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// Made when the flow services are incomplete: verification ends in RunContext's not-available
// report instead of any acceptance.
class ConfigurationAcceptanceNotBuilt : public ConfigurationAcceptance {
 public:
  explicit ConfigurationAcceptanceNotBuilt(RunContext& run) : run_(run) {}
  void OnVerifiedConfigurationMd5() override {
    run_.StepNotAvailable("The configuration acceptance");
  }
  // Nothing is accepted, so there is no silence level to hand over.
  void HandSilenceLevelToTracker() override {}

 private:
  RunContext& run_;
};

// Works on `flow_->parsed`, a stack whose back entry is the configuration being handled; each
// handler ends by starting a download, cancelling, or showing an error prompt.
class Acceptance : public ConfigurationAcceptance {
 public:
  explicit Acceptance(std::shared_ptr<RunFlow> flow) : flow_(std::move(flow)) {}

  void OnVerifiedConfigurationMd5() override {
    RunContext& run = flow_->run;
    RunValues& values = run.run_values();
    StatusOr<std::string> folder = flow_->WorkingFolder();
    // Without a working folder no markers can be read, so the run is cancelled as a server error
    // before anything is pushed.
    if (!folder.ok()) {
      VLOG_ERROR("OnVerifiedConfigurationMd5: " << folder.status().message());
      flow_->Cancel(kReasonTemporaryServerError);
      return;
    }
    // The entry for the current GM id is pushed with 0 as its first field and becomes the back
    // entry that the parse handlers below work on.
    flow_->parsed.push_back({0, values.gm_id, flow_->NewModel()});
    CMultiPartConfiguration& model = *flow_->parsed.back().model;

    // The selections of an earlier run of this GM id; the reader logs what it found and
    // leaves out every line it does not trust.
    const std::optional<SavedChoice> saved = ReadChoiceMarker(*folder);
    // No saved marker means this GM id has no earlier run in this folder; that decides below
    // whether the parsed choice overrides the run values and which first-start action is tracked.
    const bool first_start = !saved.has_value();
    if (saved) {
      // Saved configuration values seed both the model and the run values; saved application
      // values, applied after them, win in the run values only.
      if (saved->xml_choice) {
        model.choice = *saved->xml_choice;
        SetChoice(*saved->xml_choice);
      }
      if (saved->xml_case) {
        model.caseName = *saved->xml_case;
        SetCase(*saved->xml_case);
      }
      if (saved->app_choice)
        SetChoice(*saved->app_choice);
      if (saved->app_case)
        SetCase(*saved->app_case);
    }
    if (std::optional<std::string> version = ReadVersionMarker(*folder, &values.cleanup))
      model.downloadVersion = *version;

    // Parsing fills the model in place, so on failure the entry's versionSupported flag still
    // tells a broken configuration from a too-new one.
    if (model.ParseXmlFile(JoinPath(*folder, kConfigurationFileName))) {
      OnXmlParsedCorrectly(first_start);
    } else {
      OnXmlParseFailed();
    }
  }

  // Only an accepted configuration has a silence level; the divisor is set only when it differs.
  void HandSilenceLevelToTracker() override {
    if (!flow_->configuration_accepted)
      return;
    ActionTrackerInterface* tracker = flow_->services.tracker;
    const int silence = flow_->configuration.silence;
    if (tracker->GetSampleDivisor() != silence) {
      VLOG_INFO("Silence level " << tracker->GetSampleDivisor() << " -> " << silence);
      tracker->SetSampleDivisor(silence);
    }
  }

 private:
  void SetChoice(const std::string& choice) {
    RunValues& values = flow_->run.run_values();
    if (values.choice != choice)
      VLOG_INFO("Choice " << values.choice << " -> " << choice);
    values.choice = choice;
  }
  void SetCase(const std::string& case_name) {
    RunValues& values = flow_->run.run_values();
    if (values.case_name != case_name)
      VLOG_INFO("Case " << values.case_name << " -> " << case_name);
    values.case_name = case_name;
  }

  void OnXmlParseFailed() {
    RunContext& run = flow_->run;
    // Read before pop_back removes the entry.
    const bool supported = flow_->parsed.back().model->versionSupported;
    flow_->parsed.pop_back();
    // A supported version that did not parse is broken and cancels the run; otherwise the
    // configuration needs a newer installer, so the installer download (kStepInstaller) starts.
    if (supported) {
      VLOG_ERROR("The configuration of " << run.run_values().gm_id << " is broken");
      run.TrackAction(kActionXmlParsingError);
      flow_->Cancel(kReasonTemporaryServerError);
      return;
    }
    VLOG_INFO("The configuration needs a newer installer");
    run.TrackAction(kActionConfigurationVerified);
    flow_->downloads->StartDownload(kStepInstaller);
  }

  void OnXmlParsedCorrectly(bool first_start) {
    RunContext& run = flow_->run;
    RunValues& values = run.run_values();
    ParsedConfiguration& entry = flow_->parsed.back();
    CMultiPartConfiguration& model = *entry.model;
    // Own: only this entry is on the stack, so it was not reached through an inclusion.
    const bool own = flow_->parsed.size() == 1;
    // A resumed run whose parsed model keeps a non-empty choice leaves the restored run values as
    // they are; a first start or empty model choice takes the model's choice and case.
    if (own && (first_start || model.choice.empty())) {
      SetChoice(model.choice);
      SetCase(model.caseName);
    }

    // Looked up again so the markers receive the parsed values; a failure here only skips writing
    // them.
    StatusOr<std::string> folder = flow_->WorkingFolder();
    if (folder.ok()) {
      // Both writers log their own failures; the run goes on without the markers.
      WriteChoiceMarker(*folder, model.choice, model.caseName, values.choice, values.case_name);
      WriteVersionMarker(*folder, model.downloadVersion);
    }

    CarryOverSettings(model, own, &flow_->configuration);
    VLOG_INFO("Product name: " << model.productName);
    if (model.emailSourceId.empty())
      VLOG_INFO("E-mail source for the page: " << values.gm_id << "-stub");
    // Emptied here and refilled while the stack unwinds in OnFinishedParsingConfigurationXml.
    flow_->included_gm_ids.clear();

    if (first_start)
      run.TrackAction(own ? kActionGmFirstStart : kActionGmFirstStartIncluded);

    // A configuration must state the GM id the run currently holds; a mismatch cancels before any
    // redirect or inclusion is followed.
    if (model.statedGmId != values.gm_id) {
      VLOG_ERROR("The configuration states GM id \"" << model.statedGmId << "\", not \""
                                                     << values.gm_id << "\"");
      run.TrackAction(kActionConfigurationWrongGmId);
      flow_->Cancel(kReasonTemporaryServerError);
      return;
    }
    run.TrackAction(kActionConfigurationVerified);
    if (!model.replacedBy.empty()) {
      OnRedirect(model.replacedBy);
    } else {
      OnFinishedParsingConfigurationXml();
    }
  }

  // A GM id that a configuration names becomes a folder name and a part of addresses: it must
  // pass the command line's rule, or the configuration is refused.
  bool AcceptNamedGmId(const std::string& gm_id, const char* role) {
    if (IsWorkingFolderGmId(gm_id))
      return true;
    VLOG_ERROR("The configuration names " << role << " GM id of " << gm_id.size()
                                          << " bytes that cannot name a working folder");
    flow_->run.TrackAction(kActionConfigurationBadGmId);
    flow_->Cancel(kReasonTemporaryServerError);
    return false;
  }

  void OnRedirect(const std::string& replacement) {
    RunContext& run = flow_->run;
    if (!AcceptNamedGmId(replacement, "a replacement"))
      return;
    // The counter lives in the shared flow and is not reset here, so it caps redirects over the
    // whole run: with kMaxRedirects N, redirect N+1 cancels.
    if (++flow_->redirects > kMaxRedirects) {
      VLOG_ERROR("More than " << kMaxRedirects << " redirects; the run ends");
      run.TrackAction(kActionTooManyRedirectsGm + replacement);
      flow_->Cancel(kReasonTemporaryServerError);
      return;
    }
    run.TrackAction(kActionReplacedByGm + replacement);
    flow_->SetCurrentGmId(replacement);
    // A redirect of an included configuration is tracked apart from a redirect of the run's own
    // configuration.
    if (flow_->parsed.size() > 1) {
      run.TrackAction(kActionRedirectedIncludeStart);
    } else {
      run.TrackAction(kActionRedirectStart);
      VLOG_INFO("GM id for the page: " << replacement);
    }
    // The redirected entry is dropped so the replacement, when accepted, pushes a fresh entry in
    // its place.
    flow_->parsed.pop_back();
    flow_->downloads->StartDownload(kStepConfiguration);
  }

  void OnFinishedParsingConfigurationXml() {
    RunContext& run = flow_->run;
    CMultiPartConfiguration& model = *flow_->parsed.back().model;
    // A too-old OS or an offline product ends here with one error prompt and the tracking dialog,
    // not a cancel.
    if (!model.IsOsAtLeast(model.minOsVersion)) {
      const std::string text =
          ReplaceAll(run.LoadText(kIdsOsTooOld), "[OS_VERSION]", model.GetMinOsDisplayName());
      run.TrackAction(kActionCancelWrongOsVersion);
      run.ShowErrorPromptOnce(text, kMbOk | kMbIconError);
      run.ShowTrackingDialogIfNeeded();
      return;
    }
    if (model.isOffline) {
      run.TrackAction(kActionCancelIsOffline);
      run.ShowErrorPromptOnce(run.LoadText(kIdsProductOffline), kMbOk | kMbIconError);
      run.ShowTrackingDialogIfNeeded();
      return;
    }

    // Without a base folder no offer counts as declined.
    std::string base_folder;
    if (StatusOr<std::string> base = flow_->folders.BaseFolder(); base.ok())
      base_folder = *base;
    auto declined = [&base_folder](const std::string& token) {
      return !base_folder.empty() && IsOfferDeclined(base_folder, token);
    };
    // Unwinds the stack from the back: each configuration's files are walked from its resume
    // index; an include stops the walk and downloads the included configuration, which is pushed
    // on top and returns here once parsed. E.g. an include at index 3 makes the parent resume at
    // index 4.
    while (!flow_->parsed.empty()) {
      ParsedConfiguration& top = flow_->parsed.back();
      flow_->SetCurrentGmId(top.gm_id);
      // Rebuilt on every pass because the stack changes between passes.
      std::vector<std::string> open;
      for (const ParsedConfiguration& p : flow_->parsed)
        open.push_back(p.gm_id);
      const FileWalk walk = WalkConfigurationFiles(top.model->files, top.resume_index, top.gm_id,
                                                   open, declined, &flow_->configuration.files);
      for (const std::string& skipped : walk.skipped)
        run.TrackAction(skipped);
      if (walk.include_index) {
        const std::string& included = walk.include_gm_id;
        if (!AcceptNamedGmId(included, "an included"))
          return;
        run.TrackAction(kActionIncludeGm + included);
        top.resume_index = static_cast<int32_t>(*walk.include_index + 1);
        flow_->SetCurrentGmId(included);
        run.TrackAction(kActionIncludedStart);
        flow_->downloads->StartDownload(kStepConfiguration);
        return;
      }
      // Sizes are added only after a walk finishes without an include, so each configuration
      // counts once.
      AddSizeTotals(*top.model, &flow_->configuration);
      if (flow_->parsed.size() > 1) {
        run.TrackAction(kActionGmIncluded);
        flow_->included_gm_ids.push_back(top.gm_id);
      }
      flow_->parsed.pop_back();
    }
    // Reached only when every configuration on the stack was walked to its end.
    flow_->configuration_accepted = true;

    RunValues& values = run.run_values();
    const std::string& version = flow_->configuration.downloadVersion;
    if (values.downloaded_version != version)
      VLOG_INFO("Downloaded version " << values.downloaded_version << " -> " << version);
    values.downloaded_version = version;

    const std::vector<FileEntry>& files = flow_->configuration.files;
    // Too many files ends the run with a prompt, and none by posting WM_INSTALL_FAILED, both
    // before any data file downloads.
    if (CountInstallableFiles(files) > kMaxInstallableFiles) {
      VLOG_ERROR("More than " << kMaxInstallableFiles << " installable files in the run list");
      run.ShowErrorPromptOnce(run.LoadText(kIdsTooManyInstallableFiles), kMbOk | kMbIconError);
      return;
    }
    if (files.empty()) {
      VLOG_ERROR("The run file list is empty: the installation fails");
      run.target()->Post(WM_INSTALL_FAILED, 0, 0);
      return;
    }

    // A run mode already set is kept.
    if (run.run_mode() == kRunModeNone) {
      if (NeedsPageAnswer(files)) {
        VLOG_INFO("Page: askForEmail " << flow_->configuration.askForEmail << ", emailSourceId "
                                       << flow_->configuration.emailSourceId);
        run.SetRunMode(kRunModeInteractive);
      } else {
        // Automatic: no page is waited for, so the checking animation stops, progress resets to 0
        // and the silence level reaches the tracker at once.
        run.SetRunMode(kRunModeAutomatic);
        run.StopCheckingAnimation();
        run.pages().SetProgressPercent(0);
        HandSilenceLevelToTrackerOnAutomaticRun();
      }
    }

    VLOG_INFO("Run file list accepted: " << files.size() << " files");
    for (const std::string& line : DescribeRunFileList(files))
      VLOG_INFO(line);
    // The automatic space check: a shortage ends the run through the cancel choice.
    if (flow_->space && !flow_->space->FreeSpaceAvailable(std::string()))
      return;
    flow_->downloads->StartDownload(kStepFirstDataFile);
  }

  // Unlike HandSilenceLevelToTracker this sets the divisor unconditionally and logs the direction:
  // a smaller divisor than the current one logs as verbose.
  void HandSilenceLevelToTrackerOnAutomaticRun() {
    ActionTrackerInterface* tracker = flow_->services.tracker;
    const int silence = flow_->configuration.silence;
    const int current = tracker->GetSampleDivisor();
    if (silence < current) {
      VLOG_INFO("Verbose");
    } else if (silence > current) {
      VLOG_INFO("Silent");
    }
    tracker->SetSampleDivisor(silence);
  }

  std::shared_ptr<RunFlow> flow_;
};

}  // namespace

// Without a flow only the not-available acceptance can be made.
std::unique_ptr<ConfigurationAcceptance> MakeConfigurationAcceptance(RunContext& run) {
  return std::make_unique<ConfigurationAcceptanceNotBuilt>(run);
}

// The RunContext goes unused here; the flow carries its own.
std::unique_ptr<ConfigurationAcceptance> MakeConfigurationAcceptance(
    RunContext&,
    std::shared_ptr<RunFlow> flow) {
  return std::make_unique<Acceptance>(std::move(flow));
}

}  // namespace velm
