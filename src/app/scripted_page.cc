/*
 * Turns the deployment settings' "unattended_" keys into the page's answer, rejecting any value it
 * does not know. It also installs a page_waits callback on a RunFlow. When the run waits for the
 * page, that callback computes the answer and either posts the install command to the controller
 * or reports the error and ends the run.
 */
#include "app/scripted_page.h"

#include <array>
#include <string>

#include "app/app_constants.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// By the page's component index (resume_markers.h, PageSelections::components).
constexpr std::array<const char*, 8> kComponentNames = {
    "ThemePack1",  "ThemePack2", "ThemePack3", "ExtraLabelDesigner",
    "AudioEditor", "AudioMixer", "PcTuner",    "PanoViewer"};

}  // namespace

StatusOr<PageAnswer> UnattendedPageAnswer(const Settings& settings) {
  // The licence check comes first, so no other key is read and no partial answer is built when it
  // fails.
  if (!settings.GetBool("unattended_accept_eula"))
    return Status::Error(kUnattendedEulaText);
  PageAnswer answer;
  answer.eula_accepted = true;
  answer.offer_accepted = settings.GetBool("unattended_accept_offer");
  answer.consent = settings.GetBool("unattended_consent");
  answer.target_folder = settings.Get("unattended_target_folder");
  const std::string& action = settings.Get("unattended_action");
  if (EqualsIgnoreCase(action, "download")) {
    // A download-only answer keeps the target folder read above but also needs its own download
    // folder.
    answer.selections.download_only = true;
    answer.download_folder = settings.Get("unattended_download_folder");
    if (answer.download_folder.empty())
      return Status::Error("unattended_action = download needs unattended_download_folder");
  } else if (!EqualsIgnoreCase(action, "install")) {
    return Status::Error("unattended_action must be install or download, not \"" + action + "\"");
  }
  // Each listed name is matched against every component name ignoring case, so "themepack2" sets
  // index 1. A single unknown name rejects the whole answer.
  for (const std::string& name : settings.GetList("unattended_components")) {
    bool known = false;
    for (size_t c = 0; c < kComponentNames.size(); ++c) {
      if (EqualsIgnoreCase(name, kComponentNames[c])) {
        answer.selections.components[c] = true;
        known = true;
      }
    }
    if (!known)
      return Status::Error("unattended_components: unknown component \"" + name + "\"");
  }
  for (const std::string& name : settings.GetList("unattended_features_off")) {
    if (EqualsIgnoreCase(name, "shortcuts")) {
      answer.selections.no_shortcut = true;
    } else if (EqualsIgnoreCase(name, "monthly_check")) {
      answer.selections.no_monthly_check = true;
    } else if (EqualsIgnoreCase(name, "file_associations")) {
      answer.selections.no_file_assoc = true;
    } else {
      return Status::Error("unattended_features_off: unknown feature \"" + name + "\"");
    }
  }
  // The optional offer selection follows the offer acceptance, so a declined offer is never
  // selected.
  answer.selections.optional_offer = answer.offer_accepted;
  return answer;
}

void AnswerPageFromSettings(const std::shared_ptr<RunFlow>& flow, const Settings& settings) {
  // The closure keeps raw pointers instead of the shared_ptr. Because it is stored inside the
  // flow, this makes no ownership cycle, but `settings` must stay alive as long as the flow can
  // wait.
  RunFlow* run_flow = flow.get();
  const Settings* source = &settings;
  flow->page_waits = [run_flow, source] {
    RunContext& run = run_flow->run;
    // The answer is computed when the wait happens, not when the callback is installed, so
    // settings changed in between take effect.
    StatusOr<PageAnswer> answer = UnattendedPageAnswer(*source);
    if (!answer.ok()) {
      VLOG_ERROR("Unattended page answer: " << answer.status().message());
      // Only a missing licence acceptance sets kExitEulaNotAccepted; the other errors only show
      // their message.
      if (!source->GetBool("unattended_accept_eula"))
        run.SetExitCode(kExitEulaNotAccepted);
      run.ShowErrorPromptOnce(answer.status().message(), kMbOk | kMbIconError);
      return;
    }
    VLOG_INFO("Unattended page answer: "
              << (answer->download_folder.empty() ? "install" : "download") << ", offer "
              << (answer->offer_accepted ? "accepted" : "declined"));
    run_flow->page = *answer;
    // The page answer is stored before the command is posted, so the controller finds it when it
    // handles the install button's WM_COMMAND.
    run.target()->Post(WM_COMMAND, IDC_BTN_INSTALL, 0);
  };
}

}  // namespace velm
