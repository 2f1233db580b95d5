#include "app/stub_installer_dlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "app/app_constants.h"
#include "app/controller_parts.h"
#include "app/recording_startup_hooks.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/recording_log_backend.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the controller's parts were asked to do, in order, and what they answer.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> stops;
  // Run by the cancel command: opens the cancel choice, as the cancel rules do.
  bool cancel_opens_prompt = false;
  RunContext* run = nullptr;

  template <typename... Args>
  void Record(const char* name, Args... args) {
    std::string text = std::string(name);
    if constexpr (sizeof...(args) > 0) {
      text += "(";
      bool first = true;
      ((text += (first ? "" : ",") + std::to_string(args), first = false), ...);
      text += ")";
    }
    calls.push_back(text);
  }
};

// Doubles of the controller's parts that record that they were reached instead of acting.
class RecordingPageHosts : public PageHosts {
 public:
  explicit RecordingPageHosts(Recorder& r) : r_(r) {}
  void CreatePageHosts() override { r_.Record("CreatePageHosts"); }
  // The page is decided once it has loaded.
  bool OnReloadOnlinePage(bool failed) override {
    r_.calls.push_back(failed ? "OnReloadOnlinePage(failed)" : "OnReloadOnlinePage(loaded)");
    return !failed;
  }

 private:
  Recorder& r_;
};

class RecordingStartSequence : public StartSequence {
 public:
  explicit RecordingStartSequence(Recorder& r) : r_(r) {}
  void Start() override { r_.Record("StartSequence"); }
  void Stop() override { r_.stops.push_back("start sequence"); }

 private:
  Recorder& r_;
};

class RecordingConfiguration : public ConfigurationAcceptance {
 public:
  explicit RecordingConfiguration(Recorder& r) : r_(r) {}
  void OnVerifiedConfigurationMd5() override { r_.Record("OnVerifiedConfigurationMd5"); }
  void HandSilenceLevelToTracker() override { r_.Record("HandSilenceLevelToTracker"); }

 private:
  Recorder& r_;
};

class RecordingDownloads : public DownloadOrchestration {
 public:
  explicit RecordingDownloads(Recorder& r) : r_(r) {}
  void StartDownload(int step) override { r_.Record("StartDownload", step); }
  void OnDownloadFinished(uintptr_t w, intptr_t l) override {
    r_.Record("OnDownloadFinished", w, l);
  }
  intptr_t LockCompletedFile(uintptr_t w, intptr_t l) override {
    r_.Record("LockCompletedFile", w, l);
    return 77;
  }
  void OnBnClickedBtnInstall() override { r_.Record("OnBnClickedBtnInstall"); }
  void StopDownloadEngine() override { r_.stops.push_back("downloads"); }

 private:
  Recorder& r_;
};

class RecordingVerification : public VerificationOrchestration {
 public:
  explicit RecordingVerification(Recorder& r) : r_(r) {}
  void StartVerification(int step) override { r_.Record("StartVerification", step); }
  intptr_t OnMD5CheckFinished2() override {
    r_.Record("OnMD5CheckFinished2");
    return 0;
  }
  void StopVerification() override { r_.stops.push_back("verification"); }

 private:
  Recorder& r_;
};

class RecordingSpaceCheck : public SpaceCheck {
 public:
  explicit RecordingSpaceCheck(Recorder& r) : r_(r) {}
  intptr_t CheckOutOfSpace() override {
    r_.Record("CheckOutOfSpace");
    return 1;
  }
  int FreeSpaceAvailable(const std::string&) override { return 0; }

 private:
  Recorder& r_;
};

class RecordingCancel : public CancelPrompts {
 public:
  explicit RecordingCancel(Recorder& r) : r_(r) {}
  void OnBnClickedBtnCancel() override {
    r_.Record("OnBnClickedBtnCancel");
    if (!r_.cancel_opens_prompt)
      return;
    CReallyStopDlg choice(r_.run->prompts());
    choice.SetTexts("Cancel installation", "Do you really want to cancel the installation?", "keep",
                    "Yes", "No", "restart");
    r_.run->RunChoice(choice);
  }
  void ShowErrorTextPrompt(int reason) override { r_.Record("ShowErrorTextPrompt", reason); }
  void ShowNetworkErrorPrompt() override { r_.Record("ShowNetworkErrorPrompt"); }
  void ShowNotEnoughSpacePrompt(int drive, int missing, bool cancel) override {
    r_.Record("ShowNotEnoughSpacePrompt", drive, missing, cancel);
  }
  void OnNoResponseTimeout() override { r_.Record("OnNoResponseTimeout"); }

 private:
  Recorder& r_;
};

class RecordingProgress : public ProgressDisplay {
 public:
  explicit RecordingProgress(Recorder& r) : r_(r) {}
  void UpdateDownloadProgress(uintptr_t w, intptr_t l) override {
    r_.Record("UpdateDownloadProgress", w, l);
  }
  void UpdateVerificationProgress(uintptr_t w, intptr_t l) override {
    r_.Record("UpdateVerificationProgress", w, l);
  }
  void OnProgressTextTimer() override { r_.Record("OnProgressTextTimer"); }
  void OnSlowProgressTimer(uint32_t timer) override { r_.Record("OnSlowProgressTimer", timer); }
  void ClearSpeedStatistics() override { r_.Record("ClearSpeedStatistics"); }
  void ShowStatusMessage(int id) override { r_.Record("ShowStatusMessage", id); }

 private:
  Recorder& r_;
};

class RecordingInstallation : public InstallationFlow {
 public:
  explicit RecordingInstallation(Recorder& r) : r_(r) {}
  void StartInstallation() override { r_.Record("StartInstallation"); }
  void OnInstallFinished2(uintptr_t w, intptr_t l) override {
    r_.Record("OnInstallFinished2", w, l);
  }
  void OnInstallFailed2(uintptr_t w, intptr_t l) override { r_.Record("OnInstallFailed2", w, l); }
  void OnSignatureFailed2(uintptr_t w, intptr_t l) override {
    r_.Record("OnSignatureFailed2", w, l);
  }
  void StopInstallationEngine() override { r_.stops.push_back("installation"); }

 private:
  Recorder& r_;
};

// The process's log, kept in memory from the first use on.
RecordingLogBackend* LogLines() {
  static RecordingLogBackend* backend = [] {
    auto* b = new RecordingLogBackend();
    Log::Install({b, [] { return std::string(); }, {}});
    Log::Open("DialogTest", "unused_");
    return b;
  }();
  return backend;
}

// Everything a controller needs, on a fake clock. The window is 1000 × 800 with a frame of
// 16 × 39 pixels on a 1920 × 1080 screen, with a taskbar entry.
class DialogTest : public ::testing::Test {
 protected:
  DialogTest() : app_(PlatformServices{}, nullptr, &hooks_) {}

  // A controller with recording parts; `built` gives it this build's parts instead.
  std::unique_ptr<CStubInstallerDlg> MakeDialog(bool built = false) {
    rec_ = Recorder();
    DialogEnvironment environment{&app_, &loop_, &prompts_, &screen_, &view_, &pages_, {}};
    if (built_but_page_hosts_) {
      environment.make_parts = [this](RunContext& run) {
        ControllerParts parts = MakeControllerParts(run);
        parts.page_hosts = std::make_unique<RecordingPageHosts>(rec_);
        return parts;
      };
    } else if (!built) {
      environment.make_parts = [this](RunContext& run) {
        rec_.run = &run;
        ControllerParts parts;
        parts.page_hosts = std::make_unique<RecordingPageHosts>(rec_);
        parts.start_sequence = std::make_unique<RecordingStartSequence>(rec_);
        parts.configuration = std::make_unique<RecordingConfiguration>(rec_);
        parts.downloads = std::make_unique<RecordingDownloads>(rec_);
        parts.verification = std::make_unique<RecordingVerification>(rec_);
        parts.space = std::make_unique<RecordingSpaceCheck>(rec_);
        parts.cancel = std::make_unique<RecordingCancel>(rec_);
        parts.progress = std::make_unique<RecordingProgress>(rec_);
        parts.installation = std::make_unique<RecordingInstallation>(rec_);
        return parts;
      };
    }
    return std::make_unique<CStubInstallerDlg>(environment);
  }
  std::vector<std::string>& calls() { return rec_.calls; }
  void Run(int ms = 0) { AdvanceAndRun(loop_, clock_, milliseconds(ms)); }

  FakeClock clock_;
  MessageLoop loop_{&clock_};
  ScriptedPrompts prompts_{&loop_};
  FixedScreenFacts screen_{96, 96, {{0, 0, 1920, 1080}}};
  HeadlessWindowView view_{{0, 0, 1000, 800}, {16, 39}, true};
  RememberingPages pages_;
  RecordingStartupHooks hooks_;
  CStubInstallerApp app_;
  Recorder rec_;
  // This build's parts, with recording page hosts so that the window stays open.
  bool built_but_page_hosts_ = false;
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
  EXPECT_THAT(calls(), ElementsAre("CreatePageHosts"));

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
      // A page cannot ask for more than the work area: the largest int would overflow.
      {96,
       96,
       {{0, 0, 1920, 1080}},
       {0, 0, 1000, 800},
       WM_PAGE_CONTROL_CENTER_AND_SIZE,
       2147483647,
       2147483647,
       Rect::FromSize(0, 41, 1904, 1000),
       Rect::FromSize(0, 0, 1920, 1080)},
      {144,
       144,
       {{0, 0, 2560, 1400}},
       {0, 0, 1000, 800},
       WM_PAGE_CONTROL_CENTER_AND_SIZE,
       2000,
       2000,
       Rect::FromSize(0, 41, 2544, 1320),
       Rect::FromSize(0, 0, 2560, 1400)},
      // A plain resize that would leave the work area moves the window back into it.
      {96,
       96,
       {{0, 0, 1920, 1080}},
       {500, 300, 1500, 1100},
       WM_PAGE_CONTROL_SIZE,
       100000,
       100000,
       Rect::FromSize(0, 41, 1904, 1000),
       Rect::FromSize(0, 0, 1920, 1080)},
      // Nor less than the smallest page: 0 or negative sizes would collapse the window.
      {96,
       96,
       {{0, 0, 1920, 1080}},
       {0, 0, 1000, 800},
       WM_PAGE_CONTROL_CENTER_AND_SIZE,
       0,
       0,
       Rect::FromSize(0, 41, 400, 300),
       Rect::FromSize(752, 350, 416, 380)},
      {120,
       96,
       {{0, 0, 1920, 1080}},
       {30, 40, 1030, 840},
       WM_PAGE_CONTROL_SIZE,
       -5,
       -2147483647,
       Rect::FromSize(0, 41, 500, 300),
       Rect::FromSize(30, 40, 516, 380)},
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
  calls().clear();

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
      // Once the page is decided, the start sequence starts.
      {WM_RELOAD_ONLINE_PAGE, 0, 0, {"OnReloadOnlinePage(loaded)", "StartSequence"}, 0},
      {WM_START_DOWNLOAD, 0, 0, {"StartDownload(-2)"}, 0},
      {WM_START_SELF_UPDATE, 0, 0, {"StartDownload(-4)"}, 0},
      {WM_INSTALL_FINISHED, 3, 4, {"OnInstallFinished2(3,4)"}, 0},
      {WM_INSTALL_FAILED, 3, 4, {"OnInstallFailed2(3,4)"}, 0},
      {WM_SIGNATURE_FAILED, 3, 4, {"OnSignatureFailed2(3,4)"}, 0},
      {WM_MD5_FINISHED, 0, 0, {"OnMD5CheckFinished2"}, 0},
      {WM_MD5_PROGRESS, 7, 8, {}, 0},  // before the data files: nothing to show
      {WM_COMMAND, IDC_BTN_INSTALL, 0, {"OnBnClickedBtnInstall"}, 0},
      {WM_COMMAND, IDC_BTN_CANCEL, 0, {"OnBnClickedBtnCancel"}, 0},
      {WM_TIMER, kTimerProgressText, 0, {"OnProgressTextTimer"}, 0},
      {WM_TIMER, kTimerSlowProgress, 0, {"OnSlowProgressTimer(109)"}, 0},
      {WM_TIMER, kTimerRetainedProgress, 0, {"OnSlowProgressTimer(110)"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "message 0x" << std::hex << c.message);
    const int exit_before = app_.run().exit_code;
    calls().clear();
    ASSERT_TRUE(dlg->target()->Post(c.message, c.wparam, c.lparam));
    Run();
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(app_.run().exit_code, c.exit_code ? c.exit_code : exit_before);
  }

  // During the data files verification progress is shown.
  calls().clear();
  dlg->SetStep(0);
  dlg->target()->Post(WM_MD5_PROGRESS, 7, 8);
  Run();
  EXPECT_THAT(calls(), ElementsAre("UpdateVerificationProgress(7,8)"));

  // The sent messages answer with their handler's result.
  EXPECT_EQ(dlg->target()->Send(WM_DL_FILE_COMPLETE, 3, 4), 77);
  EXPECT_EQ(dlg->target()->Send(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 1);
  EXPECT_THAT(calls(), ElementsAre("UpdateVerificationProgress(7,8)", "LockCompletedFile(3,4)",
                                   "CheckOutOfSpace"));
  EXPECT_FALSE(dlg->ended());
}

TEST_F(DialogTest, DownloadMessagesDriveTheNoResponseAndProgressTimers) {
  auto dlg = MakeDialog();
  dlg->Create();
  dlg->StopCheckingAnimation();
  Run();
  calls().clear();
  view_.SetTitle("something else");

  dlg->target()->Post(WM_DL_DATA_STARTED, 0, 0);
  Run(10000);
  EXPECT_EQ(view_.title(), "Velm Installation");
  EXPECT_THAT(calls(), ElementsAre("OnProgressTextTimer"));
  // Progress restarts the no-response time-out with 180 s.
  Run(79999);
  dlg->target()->Post(WM_DL_PROGRESS, 0, 0);
  Run(179999);
  EXPECT_EQ(std::count(calls().begin(), calls().end(), "OnNoResponseTimeout"), 0);
  Run(1);
  EXPECT_EQ(std::count(calls().begin(), calls().end(), "OnNoResponseTimeout"), 1);

  // A retry before the data files changes nothing; during them it shows "Reconnecting".
  dlg->target()->Post(WM_DL_RETRYING, 0, 0);
  Run();
  EXPECT_EQ(view_.title(), "Velm Installation");
  dlg->SetStep(2);
  dlg->target()->Post(WM_DL_RETRYING, 0, 0);
  Run();
  EXPECT_EQ(view_.title(), "Velm Installation - Reconnecting");
  EXPECT_EQ(view_.taskbar_state(), TaskbarState::kPaused);
  EXPECT_EQ(calls().back(), "ClearSpeedStatistics");
}

// While the cancel question is open, reports and deferred steps wait, however long the prompt
// stays open: their timers re-arm every second and the event is handled at the first tick
// after the prompt has closed, within 1 s. Only the first worker report of a run may wait; a
// second one during the same prompt is dropped.
TEST_F(DialogTest, EventsBehindAnOpenPromptAreHandledWithinOneSecondAfterItCloses) {
  struct Case {
    const char* name;
    std::function<void(CStubInstallerDlg&)> while_open;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"error text",
       [](CStubInstallerDlg& d) { d.target()->Post(WM_SHOW_ERROR_TEXT, 0, 163); },
       {"ShowErrorTextPrompt(163)"}},
      {"network error",
       [](CStubInstallerDlg& d) { d.target()->Post(WM_DL_ATTEMPT_FAILED, 0, 0); },
       {"ShowNetworkErrorPrompt"}},
      {"no space",
       [](CStubInstallerDlg& d) { d.target()->Post(WM_DL_NO_SPACE, 'C', 12); },
       {"ShowNotEnoughSpacePrompt(67,12,1)"}},
      {"verification result",
       [](CStubInstallerDlg& d) { d.DeferMD5CheckFinished(); },
       {"OnMD5CheckFinished2"}},
      {"installation start",
       [](CStubInstallerDlg& d) { d.DeferInstallationStart(); },
       {"StartInstallation"}},
      {"second report dropped",
       [](CStubInstallerDlg& d) {
         d.target()->Post(WM_SHOW_ERROR_TEXT, 0, 162);
         d.target()->Post(WM_DL_ATTEMPT_FAILED, 0, 0);
         d.target()->Post(WM_SHOW_ERROR_TEXT, 0, 148);
       },
       {"ShowErrorTextPrompt(162)"}},
      {"no-response time-out",
       [](CStubInstallerDlg& d) { d.target()->Post(WM_DL_DATA_STARTED, 0, 0); },
       {"OnNoResponseTimeout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = MakeDialog();
    dlg->Create();
    dlg->StopCheckingAnimation();
    Run();
    rec_.cancel_opens_prompt = true;
    size_t calls_when_closed = 0;
    prompts_.Queue("no", [&] {
      EXPECT_TRUE(dlg->prompt_open());
      c.while_open(*dlg);
      Run(95300);  // longer than any time-out; the timers last ticked 300 ms ago
      calls_when_closed = calls().size();
    });
    dlg->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
    Run();
    EXPECT_FALSE(dlg->prompt_open());
    std::vector<std::string> after(calls().begin() + calls_when_closed, calls().end());
    EXPECT_THAT(after, IsEmpty());
    Run(699);
    EXPECT_EQ(calls().size(), calls_when_closed);
    Run(1);
    after.assign(calls().begin() + calls_when_closed, calls().end());
    EXPECT_EQ(after, c.after);
    Run(60000);  // and only once
    for (const std::string& call : c.after) {
      EXPECT_EQ(std::count(calls().begin(), calls().end(), call), 1) << call;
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
    calls().clear();
    dlg->target()->Post(c.message, c.wparam, 0);
    Run();
    EXPECT_THAT(calls(), ElementsAre("OnBnClickedBtnCancel"));
    EXPECT_FALSE(dlg->ended());

    dlg->OrderlyClose();
    EXPECT_TRUE(dlg->closable());
    EXPECT_EQ(pages_.close_state, kPageCloseClosing);
    EXPECT_THAT(rec_.stops, IsEmpty());
    Run();  // the orderly close's own WM_CLOSE
    EXPECT_TRUE(dlg->ended());
    // Every worker is stopped before the dialog ends.
    EXPECT_THAT(rec_.stops,
                ElementsAre("start sequence", "downloads", "verification", "installation"));
    EXPECT_EQ(dlg->result(), static_cast<int>(IDCANCEL));
    EXPECT_THAT(calls(), ElementsAre("OnBnClickedBtnCancel"));
  }
}

TEST_F(DialogTest, EnterFirstSetsTheOkStateThenPressesInstall) {
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  calls().clear();
  dlg->target()->Post(WM_COMMAND, IDOK, 0);
  Run();
  EXPECT_TRUE(pages_.ok_state);
  EXPECT_THAT(calls(), IsEmpty());
  dlg->target()->Post(WM_COMMAND, IDOK, 0);
  Run();
  EXPECT_THAT(calls(), ElementsAre("OnBnClickedBtnInstall"));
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

// Once a report or the user's cancel has begun the close, the worker's further reports (the
// download worker ends every failed transfer with a general one) neither prompt nor change the
// exit code that says how the run ended.
TEST_F(DialogTest, WorkerReportsWhileClosingKeepTheExitCode) {
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  dlg->SetExitCode(kExitNoSpace);
  dlg->SetClosing();
  calls().clear();
  for (const uint32_t message : {WM_SHOW_ERROR_TEXT, WM_DL_ATTEMPT_FAILED, WM_DL_NO_SPACE}) {
    SCOPED_TRACE(message);
    dlg->target()->Post(message, 0, 0);
    Run(2000);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(app_.run().exit_code, kExitNoSpace);
  }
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

// Each piece of run state changes through one setter that logs the change, so the log shows
// the road of a run; setting the value it already has logs nothing.
TEST_F(DialogTest, RunStateSettersLogEachChange) {
  LogLines();
  auto dlg = MakeDialog();
  dlg->Create();
  Run();
  LogLines()->TakeLines();
  dlg->SetStep(kStepConfiguration);
  dlg->SetStep(kStepConfigurationHash);
  dlg->SetStep(kStepConfigurationHash);
  dlg->SetRunMode(kRunModeInteractive);
  dlg->SetExitCode(kExitNetworkError);
  dlg->SetClosing();
  dlg->SetClosing();
  EXPECT_THAT(
      LogLines()->TakeLines(),
      ElementsAre("Step -5 -> -2", "Step -2 -> -1", "RunMode 0 -> 1",
                  "ExitCode 202 -> " + std::to_string(kExitNetworkError), "Window is closing"));
  EXPECT_EQ(dlg->step(), kStepConfigurationHash);
  EXPECT_EQ(dlg->run_mode(), kRunModeInteractive);
  EXPECT_EQ(app_.run().exit_code, kExitNetworkError);
  EXPECT_TRUE(dlg->closing());
}

// In this build the page hosts are missing: the window initialises, says so and closes in
// order instead of waiting for a page that never comes. Other steps that are not built yet
// end the run the same way and never report success.
TEST_F(DialogTest, StepsNotBuiltEndTheRunInOrder) {
  auto dlg = MakeDialog(true);
  EXPECT_EQ(dlg->DoModal(), static_cast<int>(IDCANCEL));
  EXPECT_EQ(app_.run().exit_code, kExitWindowInitialised);
  EXPECT_TRUE(dlg->closing());

  auto second = MakeDialog(true);
  second->Create();
  EXPECT_EQ(second->target()->Send(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 1);
  EXPECT_EQ(second->target()->Send(WM_MD5_FINISHED, 0, 0), 1);
  second->DestroyWindow();
  EXPECT_FALSE(second->target()->Post(WM_START_DOWNLOAD, 0, 0));

  // Behind working page hosts, each flow that is not built ends the run the same way; a
  // display that is not built is only logged.
  built_but_page_hosts_ = true;
  struct Case {
    uint32_t message;
    uintptr_t wparam;
    bool ends;
  };
  const Case cases[] = {
      {WM_RELOAD_ONLINE_PAGE, 0, true},
      {WM_START_DOWNLOAD, 0, true},
      {WM_DL_FINISHED, 0, true},
      {WM_SHOW_ERROR_TEXT, 0, true},
      {WM_DL_ATTEMPT_FAILED, 0, true},
      {WM_DL_NO_SPACE, 0, true},
      {WM_INSTALL_FINISHED, 0, true},
      {WM_INSTALL_FAILED, 0, true},
      {WM_SIGNATURE_FAILED, 0, true},
      {WM_COMMAND, IDC_BTN_INSTALL, true},
      {WM_COMMAND, IDC_BTN_CANCEL, true},
      {WM_DL_PROGRESS, 0, false},
      {WM_TIMER, kTimerProgressText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "message 0x" << std::hex << c.message);
    auto dlg = MakeDialog(true);
    dlg->Create();
    Run();
    ASSERT_FALSE(dlg->ended());
    dlg->target()->Post(c.message, c.wparam, 0);
    Run();
    EXPECT_EQ(dlg->ended(), c.ends);
    EXPECT_EQ(dlg->closing(), c.ends);
  }
}

}  // namespace
}  // namespace velm
