/*
 * Serves one page as a locked store of installer state. Page commands come through OnPageMessage,
 * and ServePageMessage dispatches them to plain stores, to messages for the controller window, to
 * the folder chooser or to the feature map. The page reads everything back as named values through
 * FillAppInfo. Controller setters go through Set, which raises modified_ only on a real change,
 * while page commands use Store and leave it alone. Calls to other objects (window, chooser, loop,
 * sources) happen outside the lock so their handlers can call back in. WaitForPageInFinalMode
 * switches to a final mode, runs the loop until a dialog result appears, then restores the mode.
 */
#include "ui/app_data_for_gui.h"

#include <climits>

#include "app/app_constants.h"
#include "i18n/localization.h"
#include "log/log.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// Names of the components: in the page data (followed by "Visible", "Selected", "SizeMB") and
// in the page's select commands. Indexed by PageComponent.
constexpr const char* kComponentDataNames[kPageComponentCount] = {
    "themePack",   "themePack2", "themePack3", "extraLabelDesigner",
    "audioEditor", "audioMixer", "pcTuner",    "isPanoViewer",
};
// These are matched exactly before the generic "Select" feature fallback, so a component command
// never reaches the feature map.
constexpr const char* kComponentCommands[kPageComponentCount] = {
    "SelectthemePack",   "SelectthemePack2", "SelectthemePack3", "SelectextraLabelDesigner",
    "SelectaudioEditor", "SelectaudioMixer", "SelectpcTuner",    "SelectPanoViewer",
};

// sizeof counts the terminator, so sizeof(kSelectPrefix) - 1 is the six characters compared and
// stripped.
constexpr char kSelectPrefix[] = "Select";

// The page's bool parameter: true exactly for "true".
bool ParseBool(const std::string& parameter) {
  // "True", "1" and "" all give false.
  return parameter == "true";
}

// The C library's decimal text-to-integer rule: leading white space, an optional sign, digits
// up to the first non-digit; no digits give 0. Out-of-range values saturate.
int ParseLeadingInt(std::string_view text) {
  // Skips space and '\t' through '\r' (tab, line feed, vertical tab, form feed, carriage return).
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Accumulation stops once the value passes INT_MAX + 1, so long digit runs cannot overflow
    // long long. INT_MAX + 1 itself is kept so "-2147483648" negates to exactly INT_MIN, while
    // "9999999999" stops early and clamps to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1)
      break;
  }
  if (negative)
    value = -value;
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

// "W;H" as the page's size commands give it. Without ";" both come from the whole text.
std::pair<int, int> ParseSize(const std::string& parameter) {
  // Examples: "800;600" gives {800, 600}, "640" gives {640, 640}, and "800;" gives {800, 0},
  // because an empty part has no digits.
  const size_t separator = parameter.find(';');
  if (separator == std::string::npos) {
    const int both = ParseLeadingInt(parameter);
    return {both, both};
  }
  return {ParseLeadingInt(std::string_view(parameter).substr(0, separator)),
          ParseLeadingInt(std::string_view(parameter).substr(separator + 1))};
}

// A signed size as the message's wParam and lParam carry it.
uintptr_t AsWParam(int value) {
  // A negative width such as -5 becomes the pointer-wide value whose signed reading is -5 again.
  return static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

}  // namespace

// modified_ starts at 1, so the page's first "IsModified" poll reports a change and the page reads
// the data.
CAppDataForGui::CAppDataForGui(MessageTarget* controller_window, bool local_page, Services services)
    : controller_window_(controller_window),
      local_page_(local_page),
      services_(std::move(services)),
      mode_(local_page ? kPageModeCheckLocalOrWeb : kPageModeInitial) {}

CAppDataForGui::~CAppDataForGui() = default;

void CAppDataForGui::OnPageLoaded(const std::string& /*window_name*/,
                                  const std::string& url,
                                  bool success) {
  // Loads of tracking addresses are ignored, and the local page's object never reports.
  if (url.find(kPageTrackingAddressPart) != std::string::npos || local_page_)
    return;
  {
    // Test and set happen under one lock, so two loads racing here still post only once until
    // ClearPageLoadReported.
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_load_reported_)
      return;
    page_load_reported_ = true;
  }
  // wParam 0 reports success and 1 reports failure.
  controller_window_->Post(WM_RELOAD_ONLINE_PAGE, success ? 0 : 1, 0);
}

uint32_t CAppDataForGui::OnPageMessage(const std::string& /*window_name*/,
                                       const std::string& message,
                                       const std::string& parameter) {
  // The page polls these two every 200 ms; they are not logged.
  if (message == "IsModified")
    return IsModified() ? kMessageOk : kMessageUndefinedError;
  if (message == "ResetModified") {
    ResetModified();
    return kMessageOk;
  }
  // Everything except the two polled commands is dispatched here and logged with its result.
  const uint32_t result = ServePageMessage(message, parameter);
  // Only known names reach the log; an unknown one is the page's text and may be anything.
  if (result == kMessageUnknown) {
    // Only the length is logged, because the name came from the page and may be any text.
    VLOG_INFO("Page message not known (" << message.size() << " bytes)");
  } else {
    VLOG_INFO("Page message: " << message << " -> " << result);
  }
  return result;
}

uint32_t CAppDataForGui::ServePageMessage(const std::string& message,
                                          const std::string& parameter) {
  // The commands in the order the page contract lists them; names compare exactly.
  if (message == "TrackingSettingFinal") {
    // This is sent rather than posted, unlike Cancel below.
    controller_window_->Send(WM_TRACKING_SETTING_FINAL, 0, 0);
    return kMessageOk;
  }
  if (message == "CheckOutOfSpace")
    return CheckOutOfSpace();

  // Each entry maps a command name to a member pointer; the parameter is stored through ParseBool
  // without raising modified_.
  struct BoolCommand {
    const char* name;
    bool CAppDataForGui::*member;
  };
  static const BoolCommand kBoolCommands[] = {
      {"TrackingAllowed", &CAppDataForGui::tracking_allowed_},
      {"InstallOptionalOffer", &CAppDataForGui::install_optional_offer_},
      {"CreateDesktopShortcut", &CAppDataForGui::create_desktop_shortcut_},
      {"MonthlyCheckForUpdates", &CAppDataForGui::monthly_check_for_updates_},
      {"OpenFilesWithVelm", &CAppDataForGui::open_files_with_velm_},
      {"EulaAccepted", &CAppDataForGui::eula_accepted_},
      {"SendMailAccepted", &CAppDataForGui::send_mail_accepted_},
  };
  for (const BoolCommand& command : kBoolCommands) {
    if (message == command.name) {
      Store(this->*command.member, ParseBool(parameter));
      return kMessageOk;
    }
  }
  if (message == "DialogResult") {
    // Any parameter other than exactly "OK", including an empty one, counts as cancel.
    Store(dialog_result_, parameter == "OK" ? kDialogResultOk : kDialogResultCancel);
    return kMessageOk;
  }
  if (message == "Continue") {
    Store(dialog_result_, kDialogResultOk);
    return kMessageOk;
  }
  if (message == "DownloadGoBack") {
    Store(dialog_result_, kDialogResultGoBack);
    return kMessageOk;
  }
  if (message == "SetupInFolder") {
    Store(setup_in_folder_, parameter);
    return kMessageOk;
  }
  if (message == "DownloadInFolder") {
    Store(download_in_folder_, parameter);
    return kMessageOk;
  }
  if (message == "Cancel") {
    // Cancel is posted as IDC_BTN_CANCEL, while Install and Download both send IDC_BTN_INSTALL.
    controller_window_->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
    return kMessageOk;
  }
  if (message == "Install" || message == "Download") {
    controller_window_->Send(WM_COMMAND, IDC_BTN_INSTALL, 0);
    return kMessageOk;
  }
  if (message == "ControlSize" || message == "ControlCenterAndSize") {
    // "800;600" posts wParam 800 and lParam 600, with the width passing through AsWParam.
    const auto [width, height] = ParseSize(parameter);
    controller_window_->Post(
        message == "ControlSize" ? WM_PAGE_CONTROL_SIZE : WM_PAGE_CONTROL_CENTER_AND_SIZE,
        AsWParam(width), height);
    return kMessageOk;
  }
  if (message == "OptionalOfferEulaAccepted") {
    Store(optional_offer_eula_accepted_, ParseBool(parameter));
    return kMessageOk;
  }
  if (message == "SaveCopyInDownloads") {
    Store(save_copy_in_downloads_, ParseBool(parameter));
    return kMessageOk;
  }
  // Components are checked before the generic "Select" handling; see kComponentCommands.
  for (int i = 0; i < kPageComponentCount; ++i) {
    if (message == kComponentCommands[i]) {
      Store(components_[i].selected, ParseBool(parameter));
      return kMessageOk;
    }
  }
  if (message == "SetDownloadOnly") {
    // This is not a plain store: it also points the download folder at Downloads.
    SetDownloadOnlyFromPage(ParseBool(parameter));
    return kMessageOk;
  }
  if (message == "SkipLastSteps") {
    Store(skip_last_steps_, ParseBool(parameter));
    return kMessageOk;
  }
  if (message == "ChooseSetupFolder" || message == "ChooseDownloadFolder") {
    ChooseFolder(message == "ChooseSetupFolder");
    return kMessageOk;
  }
  // Anything still unmatched, even an empty name, falls to the feature lookup; a name that is not
  // a "Select" feature returns kMessageUnknown.
  return SelectFeatureFromPage(message, ParseBool(parameter));
}

uint32_t CAppDataForGui::CheckOutOfSpace() {
  // The controller copies the page's choices and checks the set-up folder; 0 means enough.
  const intptr_t answer = controller_window_->Send(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0);
  return answer == 0 ? kMessageOk : kMessageUndefinedError;
}

void CAppDataForGui::SetDownloadOnlyFromPage(bool value) {
  // The folder is looked up before locking because the lookup asks another object. Clearing the
  // flag leaves the download folder unchanged.
  std::optional<std::string> downloads;
  if (value) {
    if (services_.folders != nullptr)
      downloads = services_.folders->Get(KnownFolder::kDownloads);
    if (!downloads)
      VLOG_ERROR("SetDownloadOnly: the Downloads folder is not known");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  download_only_ = value;
  // When the Downloads folder is unknown, download_only_ is still set and the old folder stays.
  if (downloads)
    download_in_folder_ = *downloads;
  // This is raised unconditionally, unlike Store, so the page rereads its data and sees the new
  // folder.
  modified_ = 1;
}

void CAppDataForGui::ChooseFolder(bool setup_folder) {
  // The command still answers OK; nothing changes.
  if (services_.prompts == nullptr) {
    VLOG_ERROR("No folder chooser; the folder stays as it is");
    return;
  }
  FolderPromptRequest request;
  if (setup_folder) {
    request.title = LoadLocalizedString(kIdsInstallTo);
    request.initial_folder = SetupInFolder();
  } else {
    // The download chooser gets a fixed title and an edit box, while the set-up chooser gets a
    // localized title.
    request.title = kDownloadFolderChooserTitle;
    request.initial_folder = DownloadInFolder();
    request.edit_box = true;
  }
  // The chooser is modal and serves window messages; no lock is held meanwhile.
  const std::optional<std::string> chosen = services_.prompts->ChooseFolder(request);
  // A cancelled chooser leaves the folder as it was.
  if (!chosen)
    return;
  if (setup_folder) {
    // Going through the setters raises modified_ only when the chosen folder differs from the
    // current one.
    SetSetupInFolder(*chosen);
  } else {
    SetDownloadInFolder(*chosen);
  }
}

uint32_t CAppDataForGui::SelectFeatureFromPage(const std::string& message, bool value) {
  // Names shorter than the prefix, or not starting with it, fail the compare.
  if (message.compare(0, sizeof(kSelectPrefix) - 1, kSelectPrefix) != 0)
    return kMessageUnknown;
  std::lock_guard<std::mutex> lock(mutex_);
  // "SelectFoo" looks up "Foo"; only existing keys change, nothing is added, and modified_ stays
  // as it is.
  const auto it = features_.find(message.substr(sizeof(kSelectPrefix) - 1));
  if (it == features_.end())
    return kMessageUnknown;
  it->second = value ? 1 : 0;
  return kMessageOk;
}

// The license mode shows as "DownloadOnly" when download_only is set; numbers outside the list
// give "Unknown".
std::string CAppDataForGui::ModeText(int mode, bool download_only) {
  switch (mode) {
    case kPageModeInitial:
      return "Initial";
    case kPageModeDownload:
      return "Download";
    case kPageModeLicense:
      return download_only ? "DownloadOnly" : "License";
    case kPageModeInstallation:
      return "Installation";
    case kPageModeDialog:
      return "Dialog";
    case kPageModeInstallationFinished:
      return "InstallationFinished";
    case kPageModeInstallationFailed:
      return "InstallationFailed";
    case kPageModeCheckLocalOrWeb:
      return "CheckLocalOrWeb";
    case kPageModeDownloadFinished:
      return "DownloadFinished";
    default:
      return "Unknown";
  }
}

bool CAppDataForGui::FillAppInfo(VelmIAM_AppInfo* info) {
  // Facts from elsewhere first: no lock is held while other objects are asked.
  const std::string culture = CurrentCultureName();
  const std::string language = CurrentLanguageCode();
  std::string country, choice, case_name;
  if (services_.sources != nullptr) {
    country = services_.sources->CountryCode();
    choice = services_.sources->Choice();
    case_name = services_.sources->Case();
  }

  // One lock covers the whole fill, so the page sees a consistent snapshot, mode and
  // download_only_ included.
  std::lock_guard<std::mutex> lock(mutex_);
  info->SetNumber("CancelPossible", cancel_possible_);
  info->SetNumber("TrackingAllowed", tracking_allowed_);
  info->SetNumber("InstallOptionalOffer", install_optional_offer_);
  info->SetNumber("CreateDesktopShortcut", create_desktop_shortcut_);
  info->SetNumber("MonthlyCheckForUpdates", monthly_check_for_updates_);
  info->SetNumber("OpenFilesWithVelm", open_files_with_velm_);
  info->SetNumber("EulaAccepted", eula_accepted_);
  info->SetNumber("OptionalOfferAvailable", optional_offer_available_);
  info->SetNumber("optionalOfferSizeMB", optional_offer_size_mb_);
  info->SetNumber("ProgressPercent", progress_percent_);
  info->SetString("ProgressMessage", progress_message_);
  info->SetString("SetupInFolder", setup_in_folder_);
  info->SetString("DownloadInFolder", download_in_folder_);
  info->SetNumber("VisibleInstallation", visible_installation_);
  info->SetNumber("HadInvisibleInstallation", had_invisible_installation_);
  info->SetNumber("HadStepsInstallation", had_steps_installation_);
  info->SetNumber("StartsApplicationWhenFinished", starts_application_when_finished_);
  info->SetNumber("SaveCopyInDownloads", save_copy_in_downloads_);
  // Each component gives three names, for example "themePack" gives "themePackVisible",
  // "themePackSelected" and "themePackSizeMB".
  for (int i = 0; i < kPageComponentCount; ++i) {
    const std::string name = kComponentDataNames[i];
    info->SetNumber(name + "Visible", components_[i].visible);
    info->SetNumber(name + "Selected", components_[i].selected);
    info->SetNumber(name + "SizeMB", components_[i].size_mb);
  }
  info->SetNumber("youtubeReachable", youtube_reachable_);
  // Every feature key is reported visible, and selected when its value is nonzero.
  for (const auto& [key, value] : features_) {
    info->SetNumber(key + "Visible", 1);
    info->SetNumber(key + "Selected", value != 0);
  }
  info->SetString("Mode", ModeText(mode_, download_only_));
  info->SetString("Version", kOwnVersion);
  info->SetString("Culture", culture);
  info->SetString("Language", language);
  info->SetString("CountryCode", country);
  info->SetString("Choice", choice);
  info->SetString("Case", case_name);
  info->SetString("DialogHeader", dialog_header_);
  info->SetString("DialogText", dialog_text_);
  info->SetString("DialogCheckboxText", dialog_checkbox_text_);
  info->SetString("DialogButtoOkText", dialog_ok_button_text_);
  info->SetString("DialogButtonCancelText", dialog_cancel_button_text_);
  info->SetNumber("DialogResult", dialog_result_);
  info->SetString("OptionalOfferName", optional_offer_name_);
  info->SetString("EmailSourceId", email_source_id_);
  info->SetNumber("AskForEmail", ask_for_email_);
  info->SetNumber("SendMailAccepted", send_mail_accepted_);
  info->SetString("OptionalOfferEulaUrl", optional_offer_eula_url_);
  info->SetNumber("OptionalOfferEulaAccepted", optional_offer_eula_accepted_);
  info->SetString("GMID", gm_id_);
  info->SetString("ProductName", product_name_);
  info->SetNumber("IeVersion", 0);
  return true;
}

std::string CAppDataForGui::AppInfoJSON() {
  // A fresh info object per call, so nothing from an earlier call carries over.
  CVelmIAM_AppInfo_Imp info;
  FillAppInfo(&info);
  return info.ToJSON();
}

int CAppDataForGui::WaitForPageInFinalMode(bool run_succeeded) {
  // The current mode is remembered so the page returns to it after the wait.
  const int previous_mode = Mode();
  int final_mode = kPageModeInstallationFailed;
  if (run_succeeded) {
    final_mode = DownloadOnly() ? kPageModeDownloadFinished : kPageModeInstallationFinished;
  }
  SetMode(final_mode);

  // The page's commands arrive as window messages (or toolkit events) of this thread's loop;
  // the loop sleeps until one comes instead of polling.
  bool quit = false;
  // If a result is already set, no loop runs; the final mode is set and restored at once.
  if (DialogResult() == kDialogResultNone) {
    if (services_.loop != nullptr) {
      // The predicate rereads the dialog result under the lock each time; a false return from
      // RunUntil is treated as a quit.
      quit = !services_.loop->RunUntil([this] { return DialogResult() != kDialogResultNone; });
    } else {
      VLOG_ERROR("No message loop to wait for the page in; the wait ends as if cancelled");
      quit = true;
    }
  }
  if (quit) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A result the page stored just before the quit is kept; only a missing one becomes cancel.
    if (dialog_result_ == kDialogResultNone)
      dialog_result_ = kDialogResultCancel;
  }
  SetMode(previous_mode);
  // This is reread rather than cached, so it reflects whatever the page or the quit left.
  return DialogResult();
}

void CAppDataForGui::SetCancelPossible(bool value) {
  Set(cancel_possible_, value);
}
void CAppDataForGui::SetTrackingAllowed(bool value) {
  Set(tracking_allowed_, value);
}
void CAppDataForGui::SetInstallOptionalOffer(bool value) {
  Set(install_optional_offer_, value);
}
void CAppDataForGui::SetCreateDesktopShortcut(bool value) {
  Set(create_desktop_shortcut_, value);
}
void CAppDataForGui::SetMonthlyCheckForUpdates(bool value) {
  Set(monthly_check_for_updates_, value);
}
void CAppDataForGui::SetOpenFilesWithVelm(bool value) {
  Set(open_files_with_velm_, value);
}
void CAppDataForGui::SetEulaAccepted(bool value) {
  Set(eula_accepted_, value);
}
void CAppDataForGui::SetOptionalOfferAvailable(bool value) {
  Set(optional_offer_available_, value);
}
// Repeating the same percent does not raise modified_, so repeated progress calls cause no page
// refresh.
void CAppDataForGui::SetProgressPercent(int value) {
  Set(progress_percent_, value);
}
void CAppDataForGui::SetSkipLastSteps(bool value) {
  Set(skip_last_steps_, value);
}
void CAppDataForGui::SetAskForEmail(bool value) {
  Set(ask_for_email_, value);
}
void CAppDataForGui::SetSendMailAccepted(bool value) {
  Set(send_mail_accepted_, value);
}
void CAppDataForGui::SetProgressMessage(const std::string& value) {
  Set(progress_message_, value);
}
void CAppDataForGui::SetSetupInFolder(const std::string& value) {
  Set(setup_in_folder_, value);
}
void CAppDataForGui::SetDownloadInFolder(const std::string& value) {
  Set(download_in_folder_, value);
}
void CAppDataForGui::SetMainFilePath(const std::string& value) {
  Set(main_file_path_, value);
}
void CAppDataForGui::SetOptionalOfferName(const std::string& value) {
  Set(optional_offer_name_, value);
}
void CAppDataForGui::SetGmId(const std::string& value) {
  Set(gm_id_, value);
}
void CAppDataForGui::SetProductName(const std::string& value) {
  Set(product_name_, value);
}
void CAppDataForGui::SetOptionalOfferSizeMB(int value) {
  Set(optional_offer_size_mb_, value);
}
void CAppDataForGui::SetEmailSourceId(const std::string& value) {
  Set(email_source_id_, value);
}
void CAppDataForGui::SetOptionalOfferEulaUrl(const std::string& value) {
  Set(optional_offer_eula_url_, value);
}
void CAppDataForGui::SetOptionalOfferEulaAccepted(bool value) {
  Set(optional_offer_eula_accepted_, value);
}
void CAppDataForGui::SetComponentVisible(PageComponent component, bool value) {
  Set(components_[static_cast<int>(component)].visible, value);
}
void CAppDataForGui::SetComponentSelected(PageComponent component, bool value) {
  Set(components_[static_cast<int>(component)].selected, value);
}
void CAppDataForGui::SetComponentSizeMB(PageComponent component, int value) {
  Set(components_[static_cast<int>(component)].size_mb, value);
}
void CAppDataForGui::SetYoutubeReachable(bool value) {
  Set(youtube_reachable_, value);
}
void CAppDataForGui::SetDownloadOnly(bool value) {
  Set(download_only_, value);
}
void CAppDataForGui::SetVisibleInstallation(bool value) {
  // Both stores happen under one lock through SetLocked; calling Set here would lock the same
  // mutex twice.
  std::lock_guard<std::mutex> lock(mutex_);
  SetLocked(visible_installation_, value);
  // had_invisible_installation_ is only ever raised here, never cleared.
  if (!value && !had_invisible_installation_)
    SetLocked(had_invisible_installation_, true);
}
void CAppDataForGui::SetStartsApplicationWhenFinished(bool value) {
  Set(starts_application_when_finished_, value);
}
void CAppDataForGui::SetHadStepsInstallation(bool value) {
  Set(had_steps_installation_, value);
}
void CAppDataForGui::SetSaveCopyInDownloads(bool value) {
  Set(save_copy_in_downloads_, value);
}
void CAppDataForGui::SetDialogResult(int value) {
  // Set raises modified_ when the result changes, unlike the page's own result commands, which use
  // Store.
  Set(dialog_result_, value);
}
void CAppDataForGui::SetMode(int value) {
  Set(mode_, value);
}

bool CAppDataForGui::IsModified() {
  return Get(modified_) != 0;
}
void CAppDataForGui::SetModified() {
  // Store, not Set, so the flag becomes 1 even when it already is.
  Store(modified_, 1);
}
void CAppDataForGui::ResetModified() {
  Store(modified_, 0);
}
bool CAppDataForGui::PageLoadReported() {
  return Get(page_load_reported_);
}
void CAppDataForGui::ClearPageLoadReported() {
  Store(page_load_reported_, false);
}

bool CAppDataForGui::CancelPossible() {
  return Get(cancel_possible_);
}
bool CAppDataForGui::TrackingAllowed() {
  return Get(tracking_allowed_);
}
bool CAppDataForGui::InstallOptionalOffer() {
  return Get(install_optional_offer_);
}
bool CAppDataForGui::CreateDesktopShortcut() {
  return Get(create_desktop_shortcut_);
}
bool CAppDataForGui::MonthlyCheckForUpdates() {
  return Get(monthly_check_for_updates_);
}
bool CAppDataForGui::OpenFilesWithVelm() {
  return Get(open_files_with_velm_);
}
bool CAppDataForGui::EulaAccepted() {
  return Get(eula_accepted_);
}
bool CAppDataForGui::OptionalOfferAvailable() {
  return Get(optional_offer_available_);
}
int CAppDataForGui::ProgressPercent() {
  return Get(progress_percent_);
}
bool CAppDataForGui::SkipLastSteps() {
  return Get(skip_last_steps_);
}
bool CAppDataForGui::AskForEmail() {
  return Get(ask_for_email_);
}
bool CAppDataForGui::SendMailAccepted() {
  return Get(send_mail_accepted_);
}
std::string CAppDataForGui::ProgressMessage() {
  return Get(progress_message_);
}
std::string CAppDataForGui::SetupInFolder() {
  return Get(setup_in_folder_);
}
std::string CAppDataForGui::DownloadInFolder() {
  return Get(download_in_folder_);
}
std::string CAppDataForGui::MainFilePath() {
  return Get(main_file_path_);
}
std::string CAppDataForGui::OptionalOfferName() {
  return Get(optional_offer_name_);
}
std::string CAppDataForGui::GmId() {
  return Get(gm_id_);
}
std::string CAppDataForGui::ProductName() {
  return Get(product_name_);
}
int CAppDataForGui::OptionalOfferSizeMB() {
  return Get(optional_offer_size_mb_);
}
std::string CAppDataForGui::EmailSourceId() {
  return Get(email_source_id_);
}
std::string CAppDataForGui::OptionalOfferEulaUrl() {
  return Get(optional_offer_eula_url_);
}
bool CAppDataForGui::OptionalOfferEulaAccepted() {
  return Get(optional_offer_eula_accepted_);
}
bool CAppDataForGui::ComponentVisible(PageComponent component) {
  return Get(components_[static_cast<int>(component)].visible);
}
bool CAppDataForGui::ComponentSelected(PageComponent component) {
  return Get(components_[static_cast<int>(component)].selected);
}
int CAppDataForGui::ComponentSizeMB(PageComponent component) {
  return Get(components_[static_cast<int>(component)].size_mb);
}
bool CAppDataForGui::YoutubeReachable() {
  return Get(youtube_reachable_);
}
bool CAppDataForGui::DownloadOnly() {
  return Get(download_only_);
}
bool CAppDataForGui::VisibleInstallation() {
  return Get(visible_installation_);
}
bool CAppDataForGui::StartsApplicationWhenFinished() {
  return Get(starts_application_when_finished_);
}
bool CAppDataForGui::HadStepsInstallation() {
  return Get(had_steps_installation_);
}
bool CAppDataForGui::HadInvisibleInstallation() {
  return Get(had_invisible_installation_);
}
bool CAppDataForGui::SaveCopyInDownloads() {
  return Get(save_copy_in_downloads_);
}
int CAppDataForGui::DialogResult() {
  return Get(dialog_result_);
}
int CAppDataForGui::Mode() {
  return Get(mode_);
}

void CAppDataForGui::SelectFeatures(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] adds missing keys with 1; modified_ is untouched.
  for (const std::string& key : keys)
    features_[key] = 1;
}

void CAppDataForGui::DeselectFeature(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = features_.find(key);
  // An absent or already deselected key changes nothing and raises no flag.
  if (it == features_.end() || it->second == 0)
    return;
  it->second = 0;
  modified_ = 1;
}

bool CAppDataForGui::HasFeature(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return features_.count(key) != 0;
}

int CAppDataForGui::FeatureValue(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = features_.find(key);
  return it == features_.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, int>> CAppDataForGui::Features() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies the pairs in the map's Utf16CodeUnitLess order.
  return {features_.begin(), features_.end()};
}

}  // namespace velm
