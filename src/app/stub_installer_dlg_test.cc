#include "app/stub_installer_dlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "app/app_constants.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "platform/fake/fake_clock.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TestHooks : public StartupHooks {
 public:
  void TrackAction(const std::string& action, const std::string&, const std::string&) override {
    tracked.push_back(action);
  }
  void FlushTracker() override {}
  bool TrackerWantsConsent() override { return wants_consent; }
  void SetTrackingConsent(bool agreed) override { consent = agreed ? 1 : 0; }
  int ShowMessageBox(const std::string& text, unsigned) override {
    boxes.push_back(text);
    return kIdYes;
  }
  std::string LoadString(int id) override {
    static const std::map<int, std::string> kTexts = {
        {139, "Velm Installation"},
        {140, "Velm Installation is checking for the latest version."},
        {171, "Reconnecting"},
        {172, "[APP_NAME] - [DOWNLOAD_STATUS]"},
        {200, "Another installation is in progress."},
        {245, "A reboot may be pending."},
    };
    auto it = kTexts.find(id);
    return it == kTexts.end() ? "text " + std::to_string(id) : it->second;
  }
  Status WriteLocalPageFiles(const std::string&) override { return Status::Ok(); }
  void DeleteLocalPageFiles(const std::string&) override {}
  void SelectInterfaceLanguage(std::optional<uint16_t>) override {}
  void RunMainWindow(CStubInstallerApp&) override {}

  std::vector<std::string> tracked;
  std::vector<std::string> boxes;
  bool wants_consent = false;
  int consent = -1;
};

// A controller whose later steps record that they were reached instead of acting.
class RecordingDlg : public CStubInstallerDlg {
 public:
  using CStubInstallerDlg::CStubInstallerDlg;

  std::vector<std::string> calls;
  // Run by the cancel command: opens the cancel choice, as the cancel rules do.
  bool cancel_opens_prompt = false;

 protected:
  void CreatePageHosts() override { calls.push_back("CreatePageHosts"); }
  void OnReloadOnlinePage(bool failed) override {
    calls.push_back(failed ? "OnReloadOnlinePage(failed)" : "OnReloadOnlinePage(loaded)");
  }
  void StartDownload(int step) override { Record("StartDownload", step); }
  void OnDownloadFinished(uintptr_t w, intptr_t l) override { Record("OnDownloadFinished", w, l); }
  intptr_t LockCompletedFile(uintptr_t w, intptr_t l) override {
    Record("LockCompletedFile", w, l);
    return 77;
  }
  intptr_t CheckOutOfSpace() override {
    calls.push_back("CheckOutOfSpace");
    return 1;
  }
  void OnBnClickedBtnInstall() override { calls.push_back("OnBnClickedBtnInstall"); }
  void OnBnClickedBtnCancel() override {
    calls.push_back("OnBnClickedBtnCancel");
    if (!cancel_opens_prompt)
      return;
    CReallyStopDlg choice(env().prompts);
    choice.SetTexts("Cancel installation", "Do you really want to cancel the installation?", "keep",
                    "Yes", "No", "restart");
    RunChoice(choice);
  }
  void ShowErrorTextPrompt(int reason) override { Record("ShowErrorTextPrompt", reason); }
  void ShowNetworkErrorPrompt() override { calls.push_back("ShowNetworkErrorPrompt"); }
  void ShowNotEnoughSpacePrompt(int drive, int missing, bool cancel) override {
    Record("ShowNotEnoughSpacePrompt", drive, missing, cancel);
  }
  void OnNoResponseTimeout() override { calls.push_back("OnNoResponseTimeout"); }
  intptr_t OnMD5CheckFinished2() override {
    calls.push_back("OnMD5CheckFinished2");
    return 0;
  }
  void StartInstallation() override { calls.push_back("StartInstallation"); }
  void OnInstallFinished2(uintptr_t w, intptr_t l) override { Record("OnInstallFinished2", w, l); }
  void OnInstallFailed2(uintptr_t w, intptr_t l) override { Record("OnInstallFailed2", w, l); }
  void OnSignatureFailed2(uintptr_t w, intptr_t l) override { Record("OnSignatureFailed2", w, l); }
  void UpdateDownloadProgress(uintptr_t w, intptr_t l) override {
    Record("UpdateDownloadProgress", w, l);
  }
  void UpdateVerificationProgress(uintptr_t w, intptr_t l) override {
    Record("UpdateVerificationProgress", w, l);
  }
  void OnProgressTextTimer() override { calls.push_back("OnProgressTextTimer"); }

 private:
  template <typename... Args>
  void Record(const char* name, Args... args) {
    std::string text = std::string(name) + "(";
    bool first = true;
    ((text += (first ? "" : ",") + std::to_string(args), first = false), ...);
    calls.push_back(text + ")");
  }
};

// Everything a controller needs, on a fake clock. The window is 1000 × 800 with a frame of
// 16 × 39 pixels on a 1920 × 1080 screen, with a taskbar entry.
class DialogTest : public ::testing::Test {
 protected:
  DialogTest() : app_(PlatformServices{}, nullptr, &hooks_) {}

  template <typename Dialog = RecordingDlg>
  std::unique_ptr<Dialog> MakeDialog() {
    return std::make_unique<Dialog>(
        DialogEnvironment{&app_, &loop_, &prompts_, &screen_, &view_, &pages_});
  }
  void Run(int ms = 0) { AdvanceAndRun(loop_, clock_, milliseconds(ms)); }

  FakeClock clock_;
  MessageLoop loop_{&clock_};
  ScriptedPrompts prompts_{&loop_};
  FixedScreenFacts screen_{96, 96, {{0, 0, 1920, 1080}}};
  HeadlessWindowView view_{{0, 0, 1000, 800}, {16, 39}, true};
  RememberingPages pages_;
  TestHooks hooks_;
  CStubInstallerApp app_;
};

TEST_F(DialogTest, InitialisationOpensCentredWithTitleAndCheckingAnimation) {
  auto dlg = MakeDialog();
  dlg->Create();
  EXPECT_EQ(app_.run().exit_code, kExitWindowInitialised);
  EXPECT_EQ(view_.title(), "Velm Installation");
  // 5.5 % of the client height 761, truncated.
  EXPECT_EQ(dlg->header().rect(), Rect::FromSize(0, 0, 984, 41));
  EXPECT_EQ(pages_.status_text, "Velm Installation is checking for the latest version.");
  EXPECT_EQ(view_.taskbar_state(), TaskbarState::kIndeterminate);
  EXPECT_THAT(dlg->calls, ElementsAre("CreatePageHosts"));

  // The posted centre-and-size request: a page of 990 × 760 under the header, the window
  // around it centred on the work area.
  Run();
  EXPECT_EQ(dlg->page_area(), Rect::FromSize(0, 41, 990, 760));
  EXPECT_EQ(view_.page(), dlg->page_area());
  EXPECT_EQ(view_.header(), Rect::FromSize(0, 0, 990, 41));
  EXPECT_EQ(view_.WindowRect(), Rect::FromSize(457, 120, 1006, 840));

  // Checking animation: first tick after 100 ms, then after 25, 50, 75 ms more.
  Run(99);
  EXPECT_EQ(pages_.progress_percent, 0);
  Run(1);
  EXPECT_EQ(pages_.progress_percent, 1);
  Run(25 + 50);
  EXPECT_EQ(pages_.progress_percent, 3);
  dlg->StopCheckingAnimation();
  Run(10000);
  EXPECT_EQ(pages_.progress_percent, 3);
}

TEST_F(DialogTest, ResizingScalesThePageByTheScreensDpi) {
  struct Case {
    int dpi_x, dpi_y;
    std::vector<Rect> monitors;
    Rect window_before;
    uint32_t message;
    int width, height;
    Rect page;
    Rect window;
  };
  const Case cases[] = {
      // 800 × 600 at 144 dpi is 1200 × 900, centred on the only monitor.
      {144,
       144,
       {{0, 0, 2560, 1400}},
       {0, 0, 1000, 800},
       WM_PAGE_CONTROL_CENTER_AND_SIZE,
       800,
       600,
       Rect::FromSize(0, 41, 1200, 900),
       Rect::FromSize(672, 210, 1216, 980)},
      // Plain resize keeps the top-left corner; horizontal and vertical dpi differ.
      {120,
       96,
       {{0, 0, 1920, 1080}},
       {30, 40, 1030, 840},
       WM_PAGE_CONTROL_SIZE,
       800,
       600,
       Rect::FromSize(0, 41, 1000, 600),
       Rect::FromSize(30, 40, 1016, 680)},
      // Centred on the monitor the window is on (the second one, below a panel).
      {96,
       96,
       {{0, 0, 1920, 1080}, {1920, 30, 3840, 1080}},
       {2000, 100, 3000, 900},
       WM_PAGE_CONTROL_CENTER_AND_SIZE,
       990,
       760,
       Rect::FromSize(0, 41, 990, 760),
       Rect::FromSize(2377, 135, 1006, 840)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dpi_x << " dpi, " << c.width << "x" << c.height);
    screen_ = FixedScreenFacts(c.dpi_x, c.dpi_y, c.monitors);
    view_ = HeadlessWindowView(c.window_before, {16, 39}, true);
    auto dlg = MakeDialog();
    dlg->Create();
    Run();  // the initial request
    view_.MoveWindow(c.window_before);
    dlg->target()->Post(c.message, c.width, c.height);
    Run();
    EXPECT_EQ(dlg->page_area(), c.page);
    EXPECT_EQ(view_.WindowRect(), c.window);
    EXPECT_EQ(view_.header().width(), c.page.width());
  }
}

TEST_F(DialogTest, MessageTableDispatchesEveryMessageToItsHandler) {
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  dlg->calls.clear();

  struct Case {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    std::vector<std::string> calls;
    int exit_code;  // 0: unchanged
  };
  const Case cases[] = {
      {WM_DL_PROGRESS, 5, 6, {"UpdateDownloadProgress(5,6)"}, 0},
      {WM_SHOW_ERROR_TEXT, 0, 163, {"ShowErrorTextPrompt(163)"}, kExitWorkerCancel},
      {WM_DL_FINISHED, 1, 2, {"OnDownloadFinished(1,2)"}, 0},
      {WM_DL_NO_SPACE, 'D', 300, {"ShowNotEnoughSpacePrompt(68,300,1)"}, kExitNoSpace},
      {WM_DL_ATTEMPT_FAILED, 0, 0, {"ShowNetworkErrorPrompt"}, kExitNetworkError},
      {WM_RELOAD_ONLINE_PAGE, 1, 0, {"OnReloadOnlinePage(failed)"}, 0},
      {WM_RELOAD_ONLINE_PAGE, 0, 0, {"OnReloadOnlinePage(loaded)"}, 0},
      {WM_START_DOWNLOAD, 0, 0, {"StartDownload(-2)"}, 0},
      {WM_START_SELF_UPDATE, 0, 0, {"StartDownload(-4)"}, 0},
      {WM_INSTALL_FINISHED, 3, 4, {"OnInstallFinished2(3,4)"}, 0},
      {WM_INSTALL_FAILED, 3, 4, {"OnInstallFailed2(3,4)"}, 0},
      {WM_SIGNATURE_FAILED, 3, 4, {"OnSignatureFailed2(3,4)"}, 0},
      {WM_MD5_FINISHED, 0, 0, {"OnMD5CheckFinished2"}, 0},
      {WM_MD5_PROGRESS, 7, 8, {}, 0},  // before the data files: nothing to show
      {WM_COMMAND, IDC_BTN_INSTALL, 0, {"OnBnClickedBtnInstall"}, 0},
      {WM_COMMAND, IDC_BTN_CANCEL, 0, {"OnBnClickedBtnCancel"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "message 0x" << std::hex << c.message);
    const int exit_before = app_.run().exit_code;
    dlg->calls.clear();
    ASSERT_TRUE(dlg->target()->Post(c.message, c.wparam, c.lparam));
    Run();
    EXPECT_EQ(dlg->calls, c.calls);
    EXPECT_EQ(app_.run().exit_code, c.exit_code ? c.exit_code : exit_before);
  }

  // During the data files verification progress is shown.
  dlg->calls.clear();
  dlg->set_step(0);
  dlg->target()->Post(WM_MD5_PROGRESS, 7, 8);
  Run();
  EXPECT_THAT(dlg->calls, ElementsAre("UpdateVerificationProgress(7,8)"));

  // The sent messages answer with their handler's result.
  EXPECT_EQ(dlg->target()->Send(WM_DL_FILE_COMPLETE, 3, 4), 77);
  EXPECT_EQ(dlg->target()->Send(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 1);
  EXPECT_THAT(dlg->calls, ElementsAre("UpdateVerificationProgress(7,8)", "LockCompletedFile(3,4)",
                                      "CheckOutOfSpace"));
  EXPECT_FALSE(dlg->ended());
}

TEST_F(DialogTest, DownloadMessagesDriveTheNoResponseAndProgressTimers) {
  auto dlg = MakeDialog();
  dlg->Create();
  dlg->StopCheckingAnimation();
  Run();
  dlg->calls.clear();
  view_.SetTitle("something else");

  dlg->target()->Post(WM_DL_DATA_STARTED, 0, 0);
  Run(10000);
  EXPECT_EQ(view_.title(), "Velm Installation");
  EXPECT_THAT(dlg->calls, ElementsAre("OnProgressTextTimer"));
  // Progress restarts the no-response time-out with 180 s.
  Run(79999);
  dlg->target()->Post(WM_DL_PROGRESS, 0, 0);
  Run(179999);
  EXPECT_EQ(std::count(dlg->calls.begin(), dlg->calls.end(), "OnNoResponseTimeout"), 0);
  Run(1);
  EXPECT_EQ(std::count(dlg->calls.begin(), dlg->calls.end(), "OnNoResponseTimeout"), 1);

  // A retry before the data files changes nothing; during them it shows "Reconnecting".
  dlg->target()->Post(WM_DL_RETRYING, 0, 0);
  Run();
  EXPECT_EQ(view_.title(), "Velm Installation");
  dlg->set_step(2);
  dlg->target()->Post(WM_DL_RETRYING, 0, 0);
  Run();
  EXPECT_EQ(view_.title(), "Velm Installation - Reconnecting");
  EXPECT_EQ(view_.taskbar_state(), TaskbarState::kPaused);
  EXPECT_FALSE(dlg->target() == nullptr);
}

// While the cancel question is open, reports and deferred steps wait, however long the prompt
// stays open: their timers re-arm every second and the event is handled at the first tick
// after the prompt has closed, within 1 s. Only the first worker report of a run may wait; a
// second one during the same prompt is dropped.
TEST_F(DialogTest, EventsBehindAnOpenPromptAreHandledWithinOneSecondAfterItCloses) {
  struct Case {
    const char* name;
    std::function<void(RecordingDlg&)> while_open;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"error text",
       [](RecordingDlg& d) { d.target()->Post(WM_SHOW_ERROR_TEXT, 0, 163); },
       {"ShowErrorTextPrompt(163)"}},
      {"network error",
       [](RecordingDlg& d) { d.target()->Post(WM_DL_ATTEMPT_FAILED, 0, 0); },
       {"ShowNetworkErrorPrompt"}},
      {"no space",
       [](RecordingDlg& d) { d.target()->Post(WM_DL_NO_SPACE, 'C', 12); },
       {"ShowNotEnoughSpacePrompt(67,12,1)"}},
      {"verification result",
       [](RecordingDlg& d) { d.DeferMD5CheckFinished(); },
       {"OnMD5CheckFinished2"}},
      {"installation start",
       [](RecordingDlg& d) { d.DeferInstallationStart(); },
       {"StartInstallation"}},
      {"second report dropped",
       [](RecordingDlg& d) {
         d.target()->Post(WM_SHOW_ERROR_TEXT, 0, 162);
         d.target()->Post(WM_DL_ATTEMPT_FAILED, 0, 0);
         d.target()->Post(WM_SHOW_ERROR_TEXT, 0, 148);
       },
       {"ShowErrorTextPrompt(162)"}},
      {"no-response time-out",
       [](RecordingDlg& d) { d.target()->Post(WM_DL_DATA_STARTED, 0, 0); },
       {"OnNoResponseTimeout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = MakeDialog();
    dlg->Create();
    dlg->StopCheckingAnimation();
    Run();
    dlg->cancel_opens_prompt = true;
    size_t calls_when_closed = 0;
    prompts_.Queue("no", [&] {
      EXPECT_TRUE(dlg->prompt_open());
      c.while_open(*dlg);
      Run(95300);  // longer than any time-out; the timers last ticked 300 ms ago
      calls_when_closed = dlg->calls.size();
    });
    dlg->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
    Run();
    EXPECT_FALSE(dlg->prompt_open());
    std::vector<std::string> after(dlg->calls.begin() + calls_when_closed, dlg->calls.end());
    EXPECT_THAT(after, IsEmpty());
    Run(699);
    EXPECT_EQ(dlg->calls.size(), calls_when_closed);
    Run(1);
    after.assign(dlg->calls.begin() + calls_when_closed, dlg->calls.end());
    EXPECT_EQ(after, c.after);
    Run(60000);  // and only once
    for (const std::string& call : c.after) {
      EXPECT_EQ(std::count(dlg->calls.begin(), dlg->calls.end(), call), 1) << call;
    }
  }
}

TEST_F(DialogTest, CloseActsAsCancelUntilTheOrderlyCloseThenEndsTheDialog) {
  struct Case {
    const char* name;
    uint32_t message;
    uintptr_t wparam;
  };
  const Case cases[] = {
      {"WM_CLOSE", WM_CLOSE, 0},
      {"Escape", WM_COMMAND, IDCANCEL},
      {"system close", WM_SYSCOMMAND, SC_CLOSE},
      {"header close button", WM_COMMAND, IDC_HEADER_CLOSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = MakeDialog();
    dlg->Create();
    Run();
    dlg->calls.clear();
    dlg->target()->Post(c.message, c.wparam, 0);
    Run();
    EXPECT_THAT(dlg->calls, ElementsAre("OnBnClickedBtnCancel"));
    EXPECT_FALSE(dlg->ended());

    dlg->OrderlyClose();
    EXPECT_TRUE(dlg->closable());
    EXPECT_EQ(pages_.close_state, kPageCloseClosing);
    Run();  // the orderly close's own WM_CLOSE
    EXPECT_TRUE(dlg->ended());
    EXPECT_EQ(dlg->result(), static_cast<int>(IDCANCEL));
    EXPECT_THAT(dlg->calls, ElementsAre("OnBnClickedBtnCancel"));
  }
}

TEST_F(DialogTest, EnterFirstSetsTheOkStateThenPressesInstall) {
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  dlg->calls.clear();
  dlg->target()->Post(WM_COMMAND, IDOK, 0);
  Run();
  EXPECT_TRUE(pages_.ok_state);
  EXPECT_THAT(dlg->calls, IsEmpty());
  dlg->target()->Post(WM_COMMAND, IDOK, 0);
  Run();
  EXPECT_THAT(dlg->calls, ElementsAre("OnBnClickedBtnInstall"));
}

// The installation engine asks from its own thread and waits; the question is a prompt of the
// controller, answered on the UI thread.
TEST_F(DialogTest, AnotherInstallationQuestionFromTheInstallThread) {
  struct Case {
    const char* answer;
    intptr_t expected;
    int exit_code;
  };
  const Case cases[] = {{"retry", 0, kExitWindowInitialised},
                        {"cancel", 1, kExitAnotherInstallation}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto dlg = MakeDialog();
    dlg->Create();
    Run();
    bool open_flag = false;
    prompts_.Queue(c.answer, [&] { open_flag = dlg->prompt_open(); });
    std::atomic<intptr_t> answer{-1};
    MessageTarget* target = dlg->target();
    std::thread install_thread([&] {
      answer = target->Send(WM_ASK_ANOTHER_INSTALL, 0, 0);
      target->Post(WM_NULL_MESSAGE, 0, 0);  // wakes the waiting loop to see the answer
    });
    loop_.RunUntil([&] { return answer != -1; });
    install_thread.join();
    EXPECT_EQ(answer, c.expected);
    EXPECT_TRUE(open_flag);
    EXPECT_FALSE(dlg->prompt_open());
    EXPECT_EQ(app_.run().exit_code, c.exit_code);
    EXPECT_EQ(prompts_.shown().back(),
              "box: Velm Installation: Another installation is in progress.\n\n"
              "A reboot may be pending.");
  }
}

TEST_F(DialogTest, ErrorPromptIsShownOnceAndClosesTheWindow) {
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  prompts_.Queue("ok");
  EXPECT_EQ(dlg->ShowErrorPromptOnce("Something failed.", kMbOk | kMbIconError), kIdOk);
  EXPECT_FALSE(view_.visible());
  EXPECT_EQ(pages_.visibility, 0);
  EXPECT_TRUE(dlg->closing());
  EXPECT_EQ(dlg->ShowErrorPromptOnce("Second failure.", kMbOk), kIdCancel);
  EXPECT_THAT(prompts_.shown(), ElementsAre("box: Velm Installation: Something failed."));
  Run();
  EXPECT_TRUE(dlg->ended());
}

TEST_F(DialogTest, TrackingSettingAndStartFailure) {
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  pages_.consent_box = true;
  dlg->target()->Send(WM_TRACKING_SETTING_FINAL, 0, 0);
  EXPECT_EQ(hooks_.consent, 1);
  pages_.consent_box = false;
  dlg->target()->Send(WM_TRACKING_SETTING_FINAL, 0, 0);
  EXPECT_EQ(hooks_.consent, 0);

  // A failed start asks the tracking question when the tracker wants it, then closes.
  hooks_.wants_consent = true;
  dlg->target()->Post(WM_START_FAILED, 0, 0);
  Run();
  EXPECT_EQ(hooks_.boxes.size(), 1u);
  EXPECT_EQ(hooks_.consent, 1);
  EXPECT_TRUE(dlg->ended());
}

// In this build the page hosts are missing: the window initialises, says so and closes in
// order instead of waiting for a page that never comes. Other steps that are not built yet
// end the run the same way and never report success.
TEST_F(DialogTest, StepsNotBuiltEndTheRunInOrder) {
  auto dlg = MakeDialog<CStubInstallerDlg>();
  EXPECT_EQ(dlg->DoModal(), static_cast<int>(IDCANCEL));
  EXPECT_EQ(app_.run().exit_code, kExitWindowInitialised);
  EXPECT_TRUE(dlg->closing());

  auto second = MakeDialog<CStubInstallerDlg>();
  second->Create();
  EXPECT_EQ(second->target()->Send(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 1);
  EXPECT_EQ(second->target()->Send(WM_MD5_FINISHED, 0, 0), 1);
  second->DestroyWindow();
  EXPECT_FALSE(second->target()->Post(WM_START_DOWNLOAD, 0, 0));
}

}  // namespace
}  // namespace velm
