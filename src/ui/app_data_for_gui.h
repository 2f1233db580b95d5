#ifndef VELM_UI_APP_DATA_FOR_GUI_H_
#define VELM_UI_APP_DATA_FOR_GUI_H_

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "platform/message_loop.h"
#include "platform/message_target.h"
#include "platform/prompts.h"
#include "ui/app_info.h"
#include "ui/page_constants.h"
#include "ui/page_services.h"
#include "ui/velm_iam_callback.h"

namespace velm {

// The optional components the page shows with their own check boxes.
enum class PageComponent : int {
  kThemePack = 0,
  kThemePack2 = 1,
  kThemePack3 = 2,
  kLabelDesigner = 3,
  kAudioEditor = 4,
  kAudioMixer = 5,
  kPcTuner = 6,
  kPanoViewer = 7,
};
inline constexpr int kPageComponentCount = 8;

// The data object between the controller and one page. The page polls "IsModified", reads the
// page data (FillAppInfo) after a change and sends commands (OnPageMessage); the controller
// writes through the setters, reads the page's choices through the getters and waits for the
// page at the end of a run (WaitForPageInFinalMode).
//
// Threading: one mutex guards every member, so the setters and getters may be called from any
// thread (the start sequence writes "youtubeReachable" and the progress from its worker).
// The page-facing operations (OnPageLoaded, OnPageMessage, FillAppInfo) and the final-mode wait
// run on the UI thread. No lock is held while the object talks to the controller window, shows
// a folder chooser or serves window messages, so the controller's handlers may call back into
// the object.
class CAppDataForGui : public virtual VelmIAMCallback {
 public:
  struct Services {
    KnownFolders* folders = nullptr;     // the Downloads folder for "SetDownloadOnly"
    Prompts* prompts = nullptr;          // "ChooseSetupFolder", "ChooseDownloadFolder"
    PageDataSources* sources = nullptr;  // country, choice, case
    MessageLoop* loop = nullptr;         // the UI thread's loop, for the final-mode wait
  };

  // `controller_window` receives the messages of the page commands and of OnPageLoaded; it
  // must outlive the object. `local_page` is true for the local page's object, which never
  // reports page loads.
  CAppDataForGui(MessageTarget* controller_window, bool local_page, Services services);
  ~CAppDataForGui() override;
  CAppDataForGui(const CAppDataForGui&) = delete;
  CAppDataForGui& operator=(const CAppDataForGui&) = delete;

  // VelmIAMCallback.
  void OnPageLoaded(const std::string& window_name, const std::string& url, bool success) override;
  uint32_t OnPageMessage(const std::string& window_name,
                         const std::string& message,
                         const std::string& parameter) override;
  bool FillAppInfo(VelmIAM_AppInfo* info) override;

  // The page data text alone, as JS_AppInfo returns it without the host's numbers.
  std::string AppInfoJSON();

  // Sets the final mode (9 "DownloadFinished" after a successful download-only run, 6
  // "InstallationFinished" after another success, 7 "InstallationFailed" after a failure) and
  // serves window messages until the page sets a dialog result ("Continue", "DialogResult",
  // "DownloadGoBack"). A quit message ends the wait with dialog result 2 when none was set.
  // The mode from before is restored afterwards. Returns the dialog result. The caller resets
  // the dialog result to 0 before a new wait. UI thread only.
  int WaitForPageInFinalMode(bool run_succeeded);

  // Setters. Each stores the value and raises the modified flag only when the value changed.
  void SetCancelPossible(bool value);
  void SetTrackingAllowed(bool value);
  void SetInstallOptionalOffer(bool value);
  void SetCreateDesktopShortcut(bool value);
  void SetMonthlyCheckForUpdates(bool value);
  void SetOpenFilesWithVelm(bool value);
  void SetEulaAccepted(bool value);
  void SetOptionalOfferAvailable(bool value);
  void SetProgressPercent(int value);
  void SetSkipLastSteps(bool value);
  void SetAskForEmail(bool value);
  void SetSendMailAccepted(bool value);
  void SetProgressMessage(const std::string& value);
  void SetSetupInFolder(const std::string& value);
  void SetDownloadInFolder(const std::string& value);
  void SetMainFilePath(const std::string& value);
  void SetOptionalOfferName(const std::string& value);
  void SetGmId(const std::string& value);
  void SetProductName(const std::string& value);
  void SetOptionalOfferSizeMB(int value);
  void SetEmailSourceId(const std::string& value);
  void SetOptionalOfferEulaUrl(const std::string& value);
  void SetOptionalOfferEulaAccepted(bool value);
  void SetComponentVisible(PageComponent component, bool value);
  void SetComponentSelected(PageComponent component, bool value);
  void SetComponentSizeMB(PageComponent component, int value);
  void SetYoutubeReachable(bool value);
  void SetDownloadOnly(bool value);
  // Clearing it for the first time also sets "HadInvisibleInstallation".
  void SetVisibleInstallation(bool value);
  void SetStartsApplicationWhenFinished(bool value);
  void SetHadStepsInstallation(bool value);
  void SetSaveCopyInDownloads(bool value);
  void SetDialogResult(int value);
  void SetMode(int value);

  // The modified flag ("IsModified" answers from it).
  bool IsModified();
  void SetModified();
  void ResetModified();
  // The flag that makes OnPageLoaded report once; the controller clears it before a reload.
  bool PageLoadReported();
  void ClearPageLoadReported();
  bool local_page() const { return local_page_; }

  // Getters.
  bool CancelPossible();
  bool TrackingAllowed();
  bool InstallOptionalOffer();
  bool CreateDesktopShortcut();
  bool MonthlyCheckForUpdates();
  bool OpenFilesWithVelm();
  bool EulaAccepted();
  bool OptionalOfferAvailable();
  int ProgressPercent();
  bool SkipLastSteps();
  bool AskForEmail();
  bool SendMailAccepted();
  std::string ProgressMessage();
  std::string SetupInFolder();
  std::string DownloadInFolder();
  std::string MainFilePath();
  std::string OptionalOfferName();
  std::string GmId();
  std::string ProductName();
  int OptionalOfferSizeMB();
  std::string EmailSourceId();
  std::string OptionalOfferEulaUrl();
  bool OptionalOfferEulaAccepted();
  bool ComponentVisible(PageComponent component);
  bool ComponentSelected(PageComponent component);
  int ComponentSizeMB(PageComponent component);
  bool YoutubeReachable();
  bool DownloadOnly();
  bool VisibleInstallation();
  bool StartsApplicationWhenFinished();
  bool HadStepsInstallation();
  bool HadInvisibleInstallation();
  bool SaveCopyInDownloads();
  int DialogResult();
  int Mode();

  // The feature map: configuration feature names, value 1 when the user keeps the feature.
  // Marks every key of the list selected (adding missing keys) without raising the modified
  // flag.
  void SelectFeatures(const std::vector<std::string>& keys);
  // Deselects one key when it is present and selected; raises the modified flag then.
  void DeselectFeature(const std::string& key);
  bool HasFeature(const std::string& key);
  // The value of the key; 0 when absent.
  int FeatureValue(const std::string& key);
  // The keys in map order with their values.
  std::vector<std::pair<std::string, int>> Features();

 private:
  struct Component {
    bool visible = false;
    bool selected = false;
    int size_mb = 0;
  };

  // Stores `value` in `member` under the lock and raises the modified flag when it changed.
  template <typename T>
  void Set(T& member, const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetLocked(member, value);
  }
  template <typename T>
  void SetLocked(T& member, const T& value) {
    if (member == value)
      return;
    member = value;
    modified_ = 1;
  }
  template <typename T>
  T Get(const T& member) {
    std::lock_guard<std::mutex> lock(mutex_);
    return member;
  }
  // Stores the value of a page command: no modified flag.
  template <typename T>
  void Store(T& member, const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    member = value;
  }

  // Every command but the two the page polls with.
  uint32_t ServePageMessage(const std::string& message, const std::string& parameter);
  // The commands that are not simple stores.
  uint32_t CheckOutOfSpace();
  void SetDownloadOnlyFromPage(bool value);
  void ChooseFolder(bool setup_folder);
  uint32_t SelectFeatureFromPage(const std::string& message, bool value);
  static std::string ModeText(int mode, bool download_only);

  MessageTarget* const controller_window_;
  const bool local_page_;
  const Services services_;

  std::mutex mutex_;
  int modified_ = 1;
  bool cancel_possible_ = true;
  bool tracking_allowed_ = true;
  bool install_optional_offer_ = false;
  bool create_desktop_shortcut_ = true;
  bool monthly_check_for_updates_ = true;
  bool open_files_with_velm_ = true;
  bool eula_accepted_ = false;
  bool optional_offer_available_ = false;
  int progress_percent_ = 0;
  bool skip_last_steps_ = false;
  bool ask_for_email_ = false;
  bool send_mail_accepted_ = false;
  std::string progress_message_;
  std::string setup_in_folder_;
  std::string download_in_folder_;
  std::string main_file_path_;
  // The dialog texts; nothing fills them, the page gets them empty.
  std::string dialog_header_;
  std::string dialog_text_;
  std::string dialog_ok_button_text_;
  std::string dialog_cancel_button_text_;
  std::string dialog_checkbox_text_;
  std::string optional_offer_name_;
  std::string gm_id_;
  std::string product_name_;
  int optional_offer_size_mb_ = 0;
  std::string email_source_id_;
  std::string optional_offer_eula_url_;
  bool optional_offer_eula_accepted_ = false;
  bool page_load_reported_ = false;
  std::array<Component, kPageComponentCount> components_{};
  bool youtube_reachable_ = true;
  bool download_only_ = false;
  bool visible_installation_ = true;
  bool starts_application_when_finished_ = false;
  bool had_steps_installation_ = false;
  bool had_invisible_installation_ = false;
  bool save_copy_in_downloads_ = false;
  std::map<std::string, int, Utf16CodeUnitLess> features_;
  int dialog_result_ = kDialogResultNone;
  // A new page knows nothing yet: the remote page starts in "Initial" (the configuration is
  // being fetched), the local page in "CheckLocalOrWeb" until the page choice.
  int mode_;
};

}  // namespace velm

#endif  // VELM_UI_APP_DATA_FOR_GUI_H_
