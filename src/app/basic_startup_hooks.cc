/*
 * Start-up hooks that pass work to an optional tracker, prompts and window front end, and log or
 * write to stderr when one is absent. RunMainWindow gathers the app's services into FlowServices
 * and either hands them to the window front end or runs the dialog headless, answering its prompts
 * from the prompt_answers setting and its pages from the settings. prompts_ points at whichever
 * prompts are live during the run and is cleared afterwards.
 */
#include "app/basic_startup_hooks.h"

#include <iostream>

#include "app/app_constants.h"
#include "app/controller_pages.h"
#include "app/run_flow.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "app/stub_installer_dlg.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/message_loop.h"
#include "platform/screen_facts.h"
#include "platform/window_view.h"
#include "ui/local_page_files.h"

namespace velm {

void BasicStartupHooks::TrackAction(const std::string& action,
                                    const std::string& gm_id,
                                    const std::string& third) {
  if (tracker_) {
    tracker_->TrackAction(gm_id, action, third);
  } else {
    VLOG_INFO("Tracked action " << action << " (" << gm_id << ", " << third << ")");
  }
}

void BasicStartupHooks::FlushTracker() {
  if (tracker_)
    tracker_->Flush();
}

// Consent is asked only when tracking is allowed, not yet agreed to, and selected; without a
// tracker never.
bool BasicStartupHooks::TrackerWantsConsent() {
  return tracker_ && tracker_->IsTrackingAllowed() && !tracker_->HasUserAgreed() &&
         tracker_->IsSelected();
}

void BasicStartupHooks::SetTrackingConsent(bool agreed) {
  if (!tracker_)
    return;
  // A refusal turns tracking off rather than recording a "no" answer.
  if (agreed) {
    tracker_->SetUserAgreed(true);
  } else {
    tracker_->SetTrackingAllowed(false);
  }
}

int BasicStartupHooks::ShowMessageBox(const std::string& text, unsigned style) {
  if (prompts_)
    return prompts_->ShowMessageBox({text, kAppName, style});
  VLOG_INFO("Message box: " << text);
  std::cerr << kAppName << ": " << text << "\n";
  // With no prompts a Yes/No question (low four bits equal to kMbYesNo) is answered No, and any
  // other box OK.
  return (style & 0xF) == kMbYesNo ? kIdNo : kIdOk;
}

std::string BasicStartupHooks::LoadText(int id) {
  return LoadLocalizedStringWithAppName(id);
}

Status BasicStartupHooks::WriteLocalPageFiles(const std::string& folder) {
  return velm::WriteLocalPageFiles(folder);
}

void BasicStartupHooks::DeleteLocalPageFiles(const std::string& folder) {
  // Files left behind are overwritten by the next run; the end of this one goes on.
  Status deleted = velm::DeleteLocalPageFiles(folder);
  if (!deleted.ok())
    VLOG_ERROR(deleted.message());
}

void BasicStartupHooks::SelectInterfaceLanguage(std::optional<uint16_t> test_language) {
  velm::SelectInterfaceLanguage(localization_, test_language);
}

void BasicStartupHooks::RunMainWindow(CStubInstallerApp& app) {
  Settings defaults;
  // With no settings, an empty Settings serves, so front_end reads as whatever its default gives
  // and the headless path is taken.
  const Settings& settings = settings_ ? *settings_ : defaults;
  const std::string& front_end = settings.Get("front_end");
  FlowServices flows;
  flows.platform = app.platform();
  flows.server = app.server_manager();
  flows.tracker = app.tracker();
  flows.settings = &settings;
  flows.processes = processes_;
  flows.packages = packages_;
  flows.trust = trust_;
  flows.desktop = desktop_;
  if (!flows.Complete())
    VLOG_INFO("The run's start is not available without the tracker and the server manager");
  if (front_end != "unattended") {
    if (!window_front_end_) {
      VLOG_INFO("Front end \"" << front_end
                               << "\" was given no window; the main window runs unattended");
    } else {
      std::string why;
      // Returning before the window runs leaves the exit code at its start-up value.
      if (!window_front_end_->CanShowWindow(&why)) {
        // The start-up exit code stays: nothing of the run has happened.
        const std::string text = "The window cannot be shown (" + why +
                                 "). Set front_end = unattended in the deployment settings "
                                 "to run without a window.";
        VLOG_ERROR(text);
        std::cerr << kAppName << ": " << text << "\n";
        return;
      }
      window_front_end_->RunMainWindow(app, flows, &prompts_);
      // The front end may set prompts_ through the pointer for the run's length; clearing it here
      // stops later message boxes from reaching that window's prompts.
      prompts_ = nullptr;
      return;
    }
  }
  MessageLoop loop;
  ScriptedPrompts prompts(&loop, settings.GetList("prompt_answers"));
  FixedScreenFacts screen = FixedScreenFacts::Headless();
  HeadlessWindowView view;
  RememberingPages pages;
  // Message boxes of start-up code go through the window's prompts while it runs.
  struct PromptsInUse {
    // Declared after prompts, so it is destroyed first and clears prompts_ before the
    // ScriptedPrompts it points at goes away, including on an exception.
    Prompts*& slot;
    ~PromptsInUse() { slot = nullptr; }
  } in_use{prompts_ = &prompts};
  // No page is shown: the settings answer it.
  flows.page_answers = &settings;
  {
    DialogEnvironment environment{&app, &loop, &prompts, &screen, &view, &pages};
    environment.flows = &flows;
    environment.local_page_only = true;
    // The inner block ends the dialog before the summary is printed, so exit_code holds the run's
    // final value.
    CStubInstallerDlg dialog(environment);
    dialog.DoModal();
  }
  std::cerr << kAppName << " " << app.run().own_version << ": the main window of GM id \""
            << app.run().gm_id << "\" ran unattended (see the log); exit code "
            << app.run().exit_code << ".\n";
}

}  // namespace velm
