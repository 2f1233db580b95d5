#ifndef VELM_APP_SCRIPTED_PAGE_H_
#define VELM_APP_SCRIPTED_PAGE_H_

#include <memory>

#include "app/download_plan.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace velm {

struct RunFlow;

// The page's answer an unattended run gives, from the deployment settings ("unattended_..."
// keys). An administrator must accept the licence explicitly: without
// unattended_accept_eula the answer is an error (kUnattendedEulaText), never an acceptance on
// the user's behalf. A download-only answer needs a download folder.
StatusOr<PageAnswer> UnattendedPageAnswer(const Settings& settings);

// The text an unattended run ends with when its settings did not accept the licence.
inline constexpr char kUnattendedEulaText[] =
    "This installation needs the licence accepted; an unattended run accepts it only with "
    "unattended_accept_eula = true in the deployment settings";

// Makes `flow` answer the page from `settings` when the run waits for it: the answer is given
// as the page's install or download command (command 1000 to the controller's window), or the
// run ends with kUnattendedEulaText and kExitEulaNotAccepted.
void AnswerPageFromSettings(const std::shared_ptr<RunFlow>& flow, const Settings& settings);

}  // namespace velm

#endif  // VELM_APP_SCRIPTED_PAGE_H_
