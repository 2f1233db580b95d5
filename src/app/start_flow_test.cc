// A run's start against a real server tree on nginx: the start sequence, the installer's own
// files with their checks, the configuration's acceptance and the self-update, driven through
// the controller on the plain loop with a fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "analysis/analysis_messages.h"
#include "app/app_constants.h"
#include "app/basic_startup_hooks.h"
#include "app/controller_constants.h"
#include "app/download_plan.h"
#include "app/flow_constants.h"
#include "app/marker_constants.h"
#include "app/run_flow.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "app/stub_installer_dlg.h"
#include "config/offer_publisher.h"
#include "i18n/localization.h"
#include "install/install_constants.h"
#include "install/package_installer.h"
#include "integrity/md5_helper.h"
#include "integrity/md5_list.h"
#include "integrity/signature_signer.h"
#include "log/log.h"
#include "platform/authenticode/openssl_trust_verifier.h"
#include "platform/desktop_shell.h"
#include "platform/fake/fake_browser_engine.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_trust_verifier.h"
#include "platform/fake/recording_log_backend.h"
#include "platform/platform_factory.h"
#include "platform/preset_machine_facts.h"
#include "platform/window_messages.h"
#include "support/fault_http_server.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;

// The process's log, kept in memory from the first use on.
class LogLines {
 public:
  static LogLines& Get() {
    static LogLines* lines = new LogLines();
    return *lines;
  }
  // Every line so far (each test starts with a fresh list).
  const std::vector<std::string>& All() {
    for (std::string& line : backend_->TakeLines())
      lines_.push_back(std::move(line));
    return lines_;
  }
  int Count(const std::string& text) {
    const auto& all = All();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  void Clear() {
    backend_->TakeLines();
    lines_.clear();
  }

 private:
  LogLines() : backend_(new RecordingLogBackend()) {
    Log::Install({backend_, [] { return std::string(); }, {}});
    Log::Open("StartFlowTest", "unused_");
  }
  RecordingLogBackend* backend_;
  std::vector<std::string> lines_;
};

std::string DemoKey() {
  return testing::ReadFile(VELM_DEMO_CONFIGURATION_KEY);
}

std::string Configuration(const std::string& gm, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration><version>1.13</version>"
         "<statedGmId>" +
         gm + "</statedGmId><productName>Velm Test</productName>" + body + "</configuration>";
}

// A server tree as the vendor's tool publishes it, served by nginx under the maker's host names.
class StartFlowTest : public ::testing::Test {
 protected:
  StartFlowTest() {
    LogLines::Get().Clear();
    Publish("/update10.php", "http://dl.velm.example");
    Publish("/stubinfo/stubinstaller_paid/MinVersion.txt", "1.13.2\n");
    settings_.Set("http_connect_to", ConnectTo());
    settings_.Set("video_site_address", "");
    settings_.Set("front_end", "unattended");
    machine_.windows_version = {10, 0, 0, true};
    services_.server = &server_;
    services_.tracker = &tracker_;
    services_.platform.folders = &folders_;
    services_.platform.http = &client_;
    services_.platform.system = &system_;
    services_.platform.xml = &xml_;
    services_.platform.machine = &machine_;
    services_.settings = &settings_;
    services_.processes = &processes_;
    services_.start_pauses = &pauses_;
    services_.download_pauses = &download_pauses_;
    app_.run().gm_id = "offer1";
  }
  ~StartFlowTest() override {
    if (dialog_)
      dialog_.reset();
  }

  std::string ConnectTo() const {
    return "www.velm.example:80=" + nginx_.Address() + ",dl.velm.example:80=" + nginx_.Address();
  }
  void Publish(const std::string& path, const std::string& content) {
    nginx_.WriteFile(path, content);
  }
  // The configuration of `gm` and its signed hash; `good` false signs other bytes.
  void PublishConfiguration(const std::string& gm, const std::string& body, bool good = true) {
    const std::string xml = Configuration(gm, body);
    StatusOr<std::string> hash = SignConfiguration(DemoKey(), good ? xml : xml + " ");
    ASSERT_TRUE(hash.ok()) << hash.status().message();
    Publish("/stubinfo/" + gm + "/VelmInstaller2.xml", xml);
    Publish("/stubinfo/" + gm + "/VelmInstaller2.hash", *hash);
  }
  // A newer installer (a script that writes its arguments and folder into args.txt) with its
  // digest and detached signature, and a minimum version that asks for it.
  void PublishNewerInstaller(bool good_signature) {
    const std::string script =
        "#!/bin/sh\necho \"$@ in $(pwd)\" > '" + dir_.Child("args.txt") + "'\n";
    testing::WriteFile(dir_.Child("installer"), script);
    StatusOr<std::string> md5 = ComputeFileMd5(dir_.Child("installer"));
    StatusOr<std::string> signature =
        SignInstaller(DemoKey(), good_signature ? script : script + "\n");
    ASSERT_TRUE(md5.ok() && signature.ok());
    Publish("/stubinfo/stubinstaller_paid/VelmInstaller.exe", script);
    Publish("/stubinfo/stubinstaller_paid/VelmInstaller.md5", *md5);
    Publish("/stubinfo/stubinstaller_paid/VelmInstaller.sig", *signature);
    Publish("/stubinfo/stubinstaller_paid/MinVersion.txt", "1.14");
  }

  // Publishes the offer `body` of "offer1" with the vendor's tool into `tree`, its data files
  // (name, content) written first, with block digest lists when `md5list_block` is set.
  void PublishWithTool(const std::string& body,
                       const std::map<std::string, std::string>& files,
                       const std::string& tree,
                       long long md5list_block = 0) {
    const std::string folder = dir_.Child("offer-files");
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : files)
      testing::WriteFile(folder + "/" + name, content);
    testing::WriteFile(dir_.Child("offer.xml"), Configuration("offer1", body));
    const Settings defaults;
    PublishRequest request;
    request.offer_path = dir_.Child("offer.xml");
    request.files_folder = folder;
    request.configuration_private_key_pem = DemoKey();
    request.tree = tree;
    request.prefix = "http://dl.velm.example";
    request.min_version = "1.13.2";
    request.md5list_block_size = md5list_block;
    request.domain_suffix = ".velm.example";
    request.configuration_public_key = defaults.Get("configuration_public_key");
    request.address_public_key = defaults.Get("address_public_key");
    StatusOr<PublishResult> published = PublishOffer(request, &xml_);
    ASSERT_TRUE(published.ok()) << published.status().message();
  }

  // A data file under files/ with its digest file and block digest list, as published.
  void PublishDataFile(const std::string& name, const std::string& content) {
    const std::string source = dir_.Child("published-" + name);
    testing::WriteFile(source, content);
    StatusOr<std::string> md5 = ComputeFileMd5(source);
    StatusOr<std::vector<std::string>> blocks = ComputeBlockDigests(source, kBlock);
    ASSERT_TRUE(md5.ok() && blocks.ok());
    const std::string stem = name.substr(0, name.rfind('.'));
    Publish("/stubinfo/offer1/files/" + name, content);
    Publish("/stubinfo/offer1/files/" + DigestFileName(name), *md5);
    Publish("/stubinfo/offer1/files/" + stem + ".md5list", FormatMd5List(kBlock, *blocks));
  }
  static std::string Content(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>(seed + i * 31 % 97);
    return bytes;
  }
  std::string DataFile(const std::string& name) const {
    return WorkingFolder("offer1") + "/Files/" + name;
  }
  static constexpr int64_t kBlock = 4096;

  std::string WorkingFolder(const std::string& gm) const {
    return dir_.Child("data/Velm/VelmInstaller/" + gm);
  }

  // Opens the window; the page is decided at once and the start sequence runs.
  void Start() {
    DialogEnvironment environment{
        &app_, &loop_, prompts_used_ ? prompts_used_ : &prompts_, &screen_, &view_, &pages_, {}};
    environment.flows = &services_;
    environment.local_page_only = true;
    dialog_ = std::make_unique<CStubInstallerDlg>(environment);
    dialog_->Create();
  }
  // Dispatches (the workers' messages arrive meanwhile) until `done` holds or the window has
  // ended; a run that hangs fails after a minute instead of hanging the test.
  void RunUntil(const std::function<bool()>& done) {
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return over; })) {
        ADD_FAILURE() << "The run hangs";
        loop_.PostQuitMessage(1);
      }
    });
    loop_.RunUntil([&] { return dialog_->ended() || done(); });
    {
      std::lock_guard<std::mutex> lock(mutex);
      over = true;
    }
    finished.notify_all();
    watchdog.join();
  }
  void RunToEnd() {
    RunUntil([] { return false; });
    EXPECT_TRUE(dialog_->ended());
  }
  // GET requests of `path` in nginx's access log, once it holds at least `at_least` of them
  // (nginx writes a line just after its answer) or a second has passed.
  int Requests(const std::string& path, int at_least = 0) const {
    int count = 0;
    for (int i = 0; i < 200; ++i) {
      const std::string log = nginx_.AccessLog();
      count = 0;
      for (size_t at = log.find("GET " + path + " "); at != std::string::npos;
           at = log.find("GET " + path + " ", at + 1)) {
        ++count;
      }
      if (count >= at_least)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return count;
  }

  testing::ScopedTempDir dir_;
  testing::ScopedEnv data_home_{"XDG_DATA_HOME", dir_.Child("data").c_str()};
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
  testing::NginxServer nginx_;
  Settings settings_;
  std::unique_ptr<HttpClient> owned_client_ = CreateHttpClient([this] {
    HttpClientOptions options;
    options.connect_to = {"www.velm.example:80:" + nginx_.Address(),
                          "dl.velm.example:80:" + nginx_.Address()};
    return options;
  }());
  HttpClient& client_ = *owned_client_;
  FakeSleeper discovery_pauses_;
  FakeSleeper pauses_;
  FakeSleeper download_pauses_;
  CServerManager server_{&client_, &discovery_pauses_, ServerSettings::FromSettings(Settings())};
  RecordingActionTracker tracker_;
  std::unique_ptr<KnownFolders> owned_folders_ = CreateKnownFolders();
  std::unique_ptr<SystemInfo> owned_system_ = CreateSystemInfo();
  std::unique_ptr<XmlReaderFactory> owned_xml_ = CreateXmlReaderFactory();
  KnownFolders& folders_ = *owned_folders_;
  SystemInfo& system_ = *owned_system_;
  XmlReaderFactory& xml_ = *owned_xml_;
  PresetMachineFacts machine_;
  std::unique_ptr<ProcessRunner> owned_processes_ = CreateProcessRunner("");
  ProcessRunner& processes_ = *owned_processes_;
  FlowServices services_;

  FakeClock clock_;
  MessageLoop loop_{&clock_};
  ScriptedPrompts prompts_{&loop_};
  ScriptedPrompts* prompts_used_ = nullptr;  // another test's prompts instead of prompts_
  FixedScreenFacts screen_ = FixedScreenFacts::Headless();
  HeadlessWindowView view_;
  RememberingPages pages_;
  BasicStartupHooks hooks_{{}, &settings_, &tracker_};
  CStubInstallerApp app_{PlatformServices{}, nullptr, &hooks_};
  std::unique_ptr<CStubInstallerDlg> dialog_;
};

TEST_F(StartFlowTest, AcceptsTheConfigurationAndLogsItsRunFileList) {
  PublishConfiguration("offer1",
                       "<file><name>setup.exe</name><execute>true</execute><size>10</size></file>"
                       "<file><name>readme.txt</name><size>5</size></file>"
                       "<include><gmid>offer1</gmid></include>"
                       "<include><gmid>part</gmid></include>");
  PublishConfiguration("part",
                       "<file><name>a.exe</name><offerName>A</offerName></file>"
                       "<include><gmid>more</gmid></include>");
  PublishConfiguration("more", "<file><name>b.exe</name><offerName>B</offerName></file>");
  PublishDataFile("setup.exe", "0123456789");
  PublishDataFile("readme.txt", "01234");
  // A saved choice whose first line has 11 characters and whose second holds a blank: both
  // are left out; the application's lines are used.
  std::filesystem::create_directories(WorkingFolder("offer1"));
  testing::WriteFile(WorkingFolder("offer1") + "/choice.txt", "ElevenChars\nca se\nc3\nk4\n");
  Start();
  RunToEnd();

  EXPECT_EQ(LogLines::Get().Count("Found previous xml"), 0);
  EXPECT_EQ(LogLines::Get().Count("Found previous choice:c3"), 1);
  EXPECT_THAT(LogLines::Get().All(),
              IsSupersetOf({"Run file list accepted: 3 files",
                            "Run file 0: \"setup.exe\" owner \"offer1\" size 10 execute",
                            "Run file 1: \"readme.txt\" owner \"offer1\" size 5",
                            "Run file 2: \"a.exe\" owner \"part\" size 0 offer \"A\""}));
  // The second included configuration's offer stays out.
  EXPECT_EQ(LogLines::Get().Count("\"b.exe\""), 0);
  EXPECT_EQ(dialog_->run_mode(), kRunModeAutomatic);
  EXPECT_THAT(
      tracker_.action_names(),
      IsSupersetOf({"Start", "ConfigurationVerified", "InfiniteRecursionGmoffer1", "IncludeGmpart",
                    "IncludedStart", "GmFirstStartIncluded", "GmIncluded"}));
  EXPECT_TRUE(std::filesystem::exists(WorkingFolder("part") + "/choice.txt"));
  EXPECT_EQ(app_.run().gm_id, "offer1");
  EXPECT_THAT(tracker_.action_names(), Contains("DownloadStart"));
}

// Each failed signature check is followed by a 2 s pause on the window's timer and a new
// download of the pair; the third failure cancels the run with the temporary-server-error
// reason.
TEST_F(StartFlowTest, ThreeFailedConfigurationSignaturesCancelWith162) {
  PublishConfiguration("offer1", "<file><name>setup.exe</name></file>", false);
  Start();
  for (int failure = 1; failure <= 2; ++failure) {
    RunUntil([&] { return LogLines::Get().Count("Hash check failed!") == failure; });
    ASSERT_FALSE(dialog_->ended());
    AdvanceAndRun(loop_, clock_, std::chrono::milliseconds(1999));
    EXPECT_EQ(Requests("/stubinfo/offer1/VelmInstaller2.xml", failure), failure);
    AdvanceAndRun(loop_, clock_, std::chrono::milliseconds(1));
  }
  RunToEnd();
  EXPECT_EQ(Requests("/stubinfo/offer1/VelmInstaller2.xml", 3), 3);
  EXPECT_EQ(Requests("/stubinfo/offer1/VelmInstaller2.hash", 3), 3);
  EXPECT_EQ(LogLines::Get().Count("Hash check failed!"), 3);
  EXPECT_EQ(LogLines::Get().Count("The run is cancelled with reason 162"), 1);
  EXPECT_EQ(LogLines::Get().Count("Error report 162 from a worker"), 1);
  EXPECT_EQ(LogLines::Get().Count("Hash check Ok"), 0);
}

TEST_F(StartFlowTest, RedirectWritesTheMarkersIntoTheNewGmIdsFolder) {
  PublishConfiguration("offer1",
                       "<replacedBy>offer2</replacedBy><file><name>old.exe</name></file>");
  PublishConfiguration("offer2", "<file><name>new.exe</name><eula>true</eula></file>");
  Start();
  // Nothing downloads before the page is answered: the run waits for it.
  RunUntil([] { return LogLines::Get().Count("The page waits for the install") == 1; });
  for (const char* marker : {"/choice.txt", "/version.txt", "/VelmInstaller2.xml"})
    EXPECT_TRUE(std::filesystem::exists(WorkingFolder("offer2") + marker)) << marker;
  EXPECT_EQ(app_.run().gm_id, "offer2");
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"ReplacedByGmoffer2", "RedirectStart", "ConfigurationVerified"}));
  EXPECT_THAT(LogLines::Get().All(),
              Contains("Run file 0: \"new.exe\" owner \"offer2\" size 0 eula"));
  // A file marked eula makes the run wait for the page.
  EXPECT_EQ(dialog_->run_mode(), kRunModeInteractive);
}

// A GM id from a configuration becomes a folder name: one that could leave the base folder is
// refused before anything is fetched for it.
TEST_F(StartFlowTest, ConfigurationGmIdsThatCannotNameAFolderAreRefused) {
  const char* bodies[] = {"<replacedBy>../offer2</replacedBy><file><name>a</name></file>",
                          "<file><name>a</name></file><include><gmid>a/b</gmid></include>"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    app_.run().gm_id = "offer1";
    PublishConfiguration("offer1", body);
    Start();
    RunToEnd();
    EXPECT_THAT(tracker_.action_names(), Contains("ConfigurationBadGmId"));
    EXPECT_EQ(LogLines::Get().Count("The run is cancelled with reason 162"), 1);
    EXPECT_EQ(app_.run().gm_id, "offer1");
    EXPECT_FALSE(std::filesystem::exists(dir_.Child("data/Velm/offer2")));
    LogLines::Get().Clear();
  }
}

TEST_F(StartFlowTest, NewerInstallerIsStartedWithRestartAndTheWorkingFolderKept) {
  PublishNewerInstaller(true);
  Start();
  RunToEnd();
  const std::string args = dir_.Child("args.txt");
  // The newer installer runs on its own; wait until it has written its line.
  for (int i = 0; i < 1000 && testing::ReadFile(args).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::ReadFile(args), "-RESTART -GMID=offer1 in " + WorkingFolder("offer1") + "\n");
  EXPECT_EQ(app_.run().cleanup.keep_progress, 1u);
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"StartDownloadNewInstaller", "DownloadNewInstallerFinished",
                            "StartNewInstaller"}));
  EXPECT_EQ(Requests("/stubinfo/offer1/VelmInstaller2.xml"), 0);
  EXPECT_EQ(dialog_->step(), 3);  // four times the list's length (1) minus 1
}

TEST_F(StartFlowTest, NewerInstallerWithoutItsSignatureIsNotStarted) {
  PublishNewerInstaller(false);
  Start();
  RunToEnd();
  EXPECT_THAT(tracker_.action_names(), Contains("NewInstallerFailedHashAlgorithm12"));
  EXPECT_THAT(tracker_.action_names(), Not(Contains("StartNewInstaller")));
  EXPECT_EQ(LogLines::Get().Count("OnSignatureFailed2"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(dir_.Child("args.txt")));
}

// The installer as the executable runs it: unattended, from its command line, with the Linux
// platform made from the settings.
TEST_F(StartFlowTest, UnattendedStartReachesAnAcceptedConfiguration) {
  PublishConfiguration("offer1", "<file><name>setup.exe</name><execute>true</execute></file>");
  PublishDataFile("setup.exe", "#!/bin/sh\n");
  Settings settings = settings_;
  settings.Set("registry_root", dir_.Child("registry"));
  settings.Set("runtime_dir", dir_.Child("run"));
  settings.Set("autostart_dir", dir_.Child("autostart"));
  std::vector<std::string> diagnostics;
  const std::unique_ptr<Platform> platform = CreatePlatform(settings, "", &diagnostics);
  FakeBrowserEngineProbe engine;
  engine.version = "11.0";
  auto tracker = std::make_unique<RecordingActionTracker>();
  RecordingActionTracker* tracked = tracker.get();
  BasicStartupHooks hooks({}, &settings, tracked);
  CStubInstallerApp app(platform->services(), &engine, &hooks);
  app.set_tracker(std::move(tracker));
  FakeSleeper discovery_pauses;
  app.set_server_manager(std::make_unique<CServerManager>(
      platform->services().http, &discovery_pauses, ServerSettings::FromSettings(settings)));
  app.InitInstance({"-GMID=offer1"});
  EXPECT_THAT(LogLines::Get().All(),
              IsSupersetOf({"Run file list accepted: 1 files",
                            "Run file 0: \"setup.exe\" owner \"offer1\" size 0 execute"}));
  EXPECT_THAT(tracked->action_names(), Contains("ConfigurationVerified"));
  EXPECT_THAT(tracked->action_names(), Contains("DownloadStart"));
}

// What the vendor's tool publishes is what the installer runs: an offer published into the
// tree nginx serves reaches an accepted configuration and verified files, unattended.
TEST_F(StartFlowTest, PublishedOfferRunsToVerifiedFiles) {
  PublishWithTool(
      "<file><name>setup.exe</name><execute>true</execute></file>"
      "<file><name>readme.txt</name></file>",
      {{"setup.exe", "#!/bin/sh\nexit 0\n"}, {"readme.txt", std::string(70000, 'r')}},
      nginx_.root());
  ASSERT_FALSE(HasFatalFailure());

  Settings settings = settings_;
  settings.Set("registry_root", dir_.Child("registry"));
  settings.Set("runtime_dir", dir_.Child("run"));
  settings.Set("autostart_dir", dir_.Child("autostart"));
  std::vector<std::string> diagnostics;
  const std::unique_ptr<Platform> platform = CreatePlatform(settings, "", &diagnostics);
  FakeBrowserEngineProbe engine;
  engine.version = "11.0";
  auto tracker = std::make_unique<RecordingActionTracker>();
  RecordingActionTracker* tracked = tracker.get();
  BasicStartupHooks hooks({}, &settings, tracked);
  CStubInstallerApp app(platform->services(), &engine, &hooks);
  app.set_tracker(std::move(tracker));
  FakeSleeper discovery_pauses;
  app.set_server_manager(std::make_unique<CServerManager>(
      platform->services().http, &discovery_pauses, ServerSettings::FromSettings(settings)));
  app.InitInstance({"-GMID=offer1"});
  EXPECT_THAT(LogLines::Get().All(),
              IsSupersetOf({"Run file list accepted: 2 files",
                            "Run file 0: \"setup.exe\" owner \"offer1\" size 17 execute",
                            "Run file 1: \"readme.txt\" owner \"offer1\" size 70000"}));
  EXPECT_EQ(LogLines::Get().Count("Hash check Ok"), 3);  // the configuration and both files
  EXPECT_EQ(testing::ReadFile(DataFile("readme.txt")), std::string(70000, 'r'));
  EXPECT_THAT(tracked->action_names(), Contains("ConfigurationVerified"));
}

// The start sequence's message box is shown by the window, not by its worker, and the window
// then closes in order.
TEST_F(StartFlowTest, StartWithoutServerShowsTheMessageAndCloses) {
  Publish("/update10.php", "http://elsewhere.example");
  Start();
  RunToEnd();
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("has failed to download"));
  EXPECT_THAT(tracker_.action_names(), Contains("ServerPrefixFail"));
  EXPECT_EQ(Requests("/update10.php", 4), 4);
  EXPECT_EQ(app_.run().exit_code, kExitStartSequence);
}

// Two configurations that redirect to each other end after the bound on redirects.
TEST_F(StartFlowTest, RedirectLoopEndsAfterTheBound) {
  PublishConfiguration("offer1", "<replacedBy>offer2</replacedBy><file><name>a</name></file>");
  PublishConfiguration("offer2", "<replacedBy>offer1</replacedBy><file><name>b</name></file>");
  Start();
  RunToEnd();
  EXPECT_THAT(tracker_.action_names(), Contains("TooManyRedirectsGmoffer2"));
  EXPECT_EQ(LogLines::Get().Count("The run is cancelled with reason 162"), 1);
  // The run's own configuration and one more per redirect, alternately.
  EXPECT_EQ(Requests("/stubinfo/offer1/VelmInstaller2.xml", kMaxRedirects / 2 + 1),
            kMaxRedirects / 2 + 1);
  EXPECT_EQ(Requests("/stubinfo/offer2/VelmInstaller2.xml", kMaxRedirects / 2), kMaxRedirects / 2);
}

// Configurations the run cannot go on with end through the one-shot error prompt.
TEST_F(StartFlowTest, RefusedConfigurationsEndWithTheirMessage) {
  std::string eleven;
  for (int i = 0; i < 11; ++i)
    eleven += "<file><name>s" + std::to_string(i) + ".exe</name><execute>true</execute></file>";
  struct Case {
    std::string body;
    WindowsVersionInfo os;
    const char* action;  // empty: none
    const char* text;
  } cases[] = {
      {"<isOffline>true</isOffline><file><name>a</name></file>",
       {10, 0, 0, true},
       "CancelIsOffline",
       "temporarily offline"},
      {"<minOsVersion>Windows10</minOsVersion><file><name>a</name></file>",
       {6, 1, 1, true},
       "CancelWrongOsVersion",
       "This product needs at least Windows10."},
      {eleven, {10, 0, 0, true}, "", "Internal error in installer configuration."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PublishConfiguration("offer1", c.body);
    machine_.windows_version = c.os;
    ScriptedPrompts prompts(&loop_);
    prompts_used_ = &prompts;
    Start();
    RunToEnd();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_THAT(prompts.shown()[0], HasSubstr(c.text));
    if (*c.action) {
      EXPECT_THAT(tracker_.action_names(), Contains(c.action));
    }
    EXPECT_EQ(LogLines::Get().Count("Run file list accepted"), 0);
    LogLines::Get().Clear();
  }
}

// A configuration in a format this installer does not know is what a newer one reads: the run
// starts the self-update instead.
TEST_F(StartFlowTest, ConfigurationInANewerFormatStartsTheSelfUpdate) {
  PublishNewerInstaller(true);
  Publish("/stubinfo/stubinstaller_paid/MinVersion.txt", "1.13");
  const std::string xml =
      "<configuration><version>9.0</version><statedGmId>offer1</statedGmId></configuration>";
  StatusOr<std::string> hash = SignConfiguration(DemoKey(), xml);
  ASSERT_TRUE(hash.ok());
  Publish("/stubinfo/offer1/VelmInstaller2.xml", xml);
  Publish("/stubinfo/offer1/VelmInstaller2.hash", *hash);
  Start();
  RunToEnd();
  EXPECT_THAT(
      tracker_.action_names(),
      IsSupersetOf({"ConfigurationVerified", "StartDownloadNewInstaller", "StartNewInstaller"}));
  EXPECT_EQ(LogLines::Get().Count("The configuration needs a newer installer"), 1);
}

// The data files of an offer that needs no answer: two downloaded with their digest files, one
// whose digest the configuration carries, a duplicate skipped; all checked, then the
// installation (not part of this build) is next.
class DataFlowTest : public StartFlowTest {
 protected:
  DataFlowTest() {
    a_ = Content(100000, 'a');
    b_ = Content(5000, 'b');
    c_ = Content(3000, 'c');
    PublishDataFile("a.bin", a_);
    PublishDataFile("b.dat", b_);
    PublishDataFile("c.txt", c_);
    testing::WriteFile(dir_.Child("c-source"), c_);
    c_md5_ = *ComputeFileMd5(dir_.Child("c-source"));
  }
  void PublishOffer() {
    PublishConfiguration("offer1",
                         "<file><name>a.bin</name><execute>true</execute><size>100000</size></file>"
                         "<file><name>b.dat</name><size>5000</size></file>"
                         "<file><name>A.BIN</name><size>100000</size></file>"
                         "<file><name>c.txt</name><size>3000</size><md5>" +
                             c_md5_ + "</md5></file>");
  }
  std::string a_, b_, c_, c_md5_;
};

TEST_F(DataFlowTest, WholeRunDownloadsAndVerifiesTheOffer) {
  PublishOffer();
  Start();
  RunToEnd();
  EXPECT_EQ(testing::ReadFile(DataFile("a.bin")), a_);
  EXPECT_EQ(testing::ReadFile(DataFile("b.dat")), b_);
  EXPECT_EQ(testing::ReadFile(DataFile("c.txt")), c_);
  EXPECT_EQ(Requests("/stubinfo/offer1/files/c.md5"), 0);  // its digest is in the configuration
  EXPECT_EQ(Requests("/stubinfo/offer1/files/a.bin", 1), 1);
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"DownloadStart", "FileDuplicateFileSkipped", "DownloadComplete",
                            "GmDownloadComplete", "VerificationSucceeded"}));
  EXPECT_EQ(LogLines::Get().Count("Hash check Ok"), 4);  // the configuration and three files
  EXPECT_EQ(LogLines::Get().Count("StartInstallation: not part of this run"), 1);
  EXPECT_TRUE(std::filesystem::exists(WorkingFolder("offer1") + "/DownloadComplete.txt"));
}

// What a cancelled run kept: half of one file and all of another. The new run fetches only the
// missing part and the digests still match.
TEST_F(DataFlowTest, KeptProgressResumesAndFetchesOnlyWhatIsMissing) {
  PublishOffer();
  std::filesystem::create_directories(WorkingFolder("offer1") + "/Files");
  testing::WriteFile(DataFile("a.bin"), a_.substr(0, 40000));
  testing::WriteFile(DataFile("b.dat"), b_);
  Start();
  RunToEnd();
  EXPECT_EQ(testing::ReadFile(DataFile("a.bin")), a_);
  EXPECT_EQ(Requests("/stubinfo/offer1/files/b.dat"), 0);
  EXPECT_THAT(nginx_.AccessLog(),
              HasSubstr("GET /stubinfo/offer1/files/a.bin 206 \"bytes=40000-\""));
  EXPECT_THAT(tracker_.action_names(), Contains("VerificationSucceeded"));
}

// A file damaged on disk after an earlier run: the check fails, the user asks for a reload
// keeping the good files, and only the damaged block is fetched again.
TEST_F(DataFlowTest, DamagedFileIsRepairedThroughTheReloadPrompt) {
  PublishOffer();
  std::filesystem::create_directories(WorkingFolder("offer1") + "/Files");
  std::string damaged = a_;
  damaged[50000] = static_cast<char>(damaged[50000] ^ 0x5A);
  testing::WriteFile(DataFile("a.bin"), damaged);
  testing::WriteFile(DataFile("b.dat"), b_);
  prompts_.Queue("yes+keep");
  Start();
  RunToEnd();
  ASSERT_FALSE(prompts_.shown().empty());
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("Verification Error"));
  EXPECT_EQ(testing::ReadFile(DataFile("a.bin")), a_);
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"VerificationError", "ReloadDamagedFile", "VerificationSucceeded"}));
  EXPECT_THAT(nginx_.AccessLog(), HasSubstr("GET /stubinfo/offer1/files/a.md5list"));
  EXPECT_EQ(Requests("/stubinfo/offer1/files/b.dat"), 0);
}

// Digest files are compared exactly: empty, too long, upper-case and binary ones fail.
TEST_F(DataFlowTest, DigestFilesThatAreNotExactlyTheDigestFail) {
  PublishConfiguration("offer1", "<file><name>b.dat</name><size>5000</size></file>");
  testing::WriteFile(dir_.Child("b-source"), b_);
  const std::string md5 = *ComputeFileMd5(dir_.Child("b-source"));
  const std::string digests[] = {"", md5 + "\n", ToUpperAscii(md5), std::string(32, '\x01')};
  int failures = 0;
  for (const std::string& digest : digests) {
    SCOPED_TRACE(digest);
    failures += digest.empty() ? 0 : 1;
    Publish("/stubinfo/offer1/files/b.md5", digest);
    ScriptedPrompts prompts(&loop_, {"no"});
    prompts_used_ = &prompts;
    Start();
    RunToEnd();
    EXPECT_EQ(LogLines::Get().Count("Hash check Ok"), 1);  // the configuration only
    const std::vector<std::string> actions = tracker_.action_names();
    // An empty answer already fails as a transfer; the others reach the check and fail there.
    if (!digest.empty()) {
      EXPECT_EQ(std::count(actions.begin(), actions.end(), "VerificationError"), failures);
    }
    EXPECT_THAT(actions, Not(Contains("VerificationSucceeded")));
    LogLines::Get().Clear();
  }
}

// An offer that needs the licence accepted, run unattended: the settings answer the page.
TEST_F(DataFlowTest, UnattendedRunAnswersThePageFromTheSettings) {
  PublishConfiguration("offer1",
                       "<file><name>licence.txt</name><eula>true</eula></file>"
                       "<file><name>a.bin</name><execute>true</execute><size>100000</size></file>"
                       "<file><name>b.dat</name><size>5000</size><offerName>B</offerName>"
                       "<offerId>3</offerId><offerAnswerToken>tokb</offerAnswerToken></file>");
  services_.page_answers = &settings_;
  services_.clock = &clock_;
  settings_.Set("unattended_accept_eula", "true");
  settings_.Set("unattended_target_folder", dir_.Child("target"));
  Start();
  RunToEnd();
  EXPECT_EQ(testing::ReadFile(DataFile("a.bin")), a_);
  // The offer was not accepted: not fetched, and remembered as declined.
  EXPECT_FALSE(std::filesystem::exists(DataFile("b.dat")));
  EXPECT_TRUE(
      std::filesystem::exists(dir_.Child("data/Velm/VelmInstaller/tokb.offer_declined.txt")));
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"EULA", "DownloadSkippedOptionalOffer3", "VerificationSucceeded"}));
  EXPECT_EQ(testing::ReadFile(WorkingFolder("offer1") + "/SetupIn.txt"),
            dir_.Child("target") + "\n");
  EXPECT_TRUE(std::filesystem::exists(WorkingFolder("offer1") + "/EulaAccepted.txt"));
  EXPECT_EQ(LogLines::Get().Count("StartInstallation: not part of this run"), 1);
}

TEST_F(DataFlowTest, UnattendedRunNeverAcceptsTheLicenceOnItsOwn) {
  PublishConfiguration("offer1",
                       "<file><name>licence.txt</name><eula>true</eula></file>"
                       "<file><name>a.bin</name><size>100000</size></file>");
  services_.page_answers = &settings_;
  Start();
  RunToEnd();
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("unattended_accept_eula = true"));
  EXPECT_EQ(app_.run().exit_code, kExitEulaNotAccepted);
  EXPECT_FALSE(std::filesystem::exists(DataFile("a.bin")));
  EXPECT_FALSE(std::filesystem::exists(WorkingFolder("offer1") + "/EulaAccepted.txt"));
}

// The page's install command twice within 3 s: the second is only tracked.
TEST_F(DataFlowTest, SecondInstallCommandWithinThreeSecondsOnlyTracks) {
  PublishConfiguration("offer1",
                       "<file><name>licence.txt</name><eula>true</eula></file>"
                       "<file><name>a.bin</name><size>100000</size></file>");
  services_.clock = &clock_;
  Start();
  RunUntil([] { return LogLines::Get().Count("The page waits for the install") == 1; });
  dialog_->target()->Post(WM_COMMAND, IDC_BTN_INSTALL, 0);
  dialog_->target()->Post(WM_COMMAND, IDC_BTN_INSTALL, 0);
  RunToEnd();
  const std::vector<std::string> actions = tracker_.action_names();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "DuplicateInstallSkipped"), 1);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "DownloadStart"), 2);  // mode 1, then 2
  EXPECT_EQ(testing::ReadFile(DataFile("a.bin")), a_);
}

// Download only, into a folder of the administrator's choice: the data file arrives there as
// ".partial" (renamed by the installation), its digest file stays in the working folder, and a
// file of the same name that the folder already held is left alone. Folders that cannot take
// the downloads are refused with their reason before anything is fetched.
TEST_F(DataFlowTest, UnattendedDownloadOnlyUsesTheChosenFolder) {
  PublishConfiguration("offer1",
                       "<file><name>licence.txt</name><eula>true</eula></file>"
                       "<file><name>a.bin</name><size>100000</size></file>");
  services_.page_answers = &settings_;
  settings_.Set("unattended_accept_eula", "true");
  settings_.Set("unattended_action", "download");
  testing::WriteFile(dir_.Child("not-a-folder"), "mine");
  std::filesystem::create_directories(dir_.Child("read-only"));
  std::filesystem::permissions(dir_.Child("read-only"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
  struct Refused {
    std::string folder;
    const char* reason;
  };
  std::vector<Refused> refused = {
      {dir_.Child("not-a-folder"), "it is not a folder"},
      {dir_.Child("not-a-folder/downloads"), "it cannot be created"},
      {"/usr/velm-downloads", "it is inside the system folder /usr"},
  };
  // The superuser may write anywhere; the permission case needs an ordinary user.
  if (geteuid() != 0)
    refused.push_back({dir_.Child("read-only"), "you may not write in it"});
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.folder);
    ScriptedPrompts prompts(&loop_);
    prompts_used_ = &prompts;
    settings_.Set("unattended_download_folder", c.folder);
    Start();
    RunToEnd();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_THAT(prompts.shown()[0], HasSubstr("\"" + c.folder + "\" cannot be used: " + c.reason));
    EXPECT_EQ(Requests("/stubinfo/offer1/files/a.bin"), 0);
  }
  EXPECT_EQ(testing::ReadFile(dir_.Child("not-a-folder")), "mine");
  EXPECT_FALSE(std::filesystem::exists("/usr/velm-downloads"));

  testing::WriteFile(dir_.Child("downloads/a.bin"), "the user's own a.bin");
  settings_.Set("unattended_download_folder", dir_.Child("downloads"));
  Start();
  RunToEnd();
  EXPECT_EQ(testing::ReadFile(dir_.Child("downloads/a.bin.partial")), a_);
  EXPECT_EQ(testing::ReadFile(dir_.Child("downloads/a.bin")), "the user's own a.bin");
  EXPECT_TRUE(std::filesystem::exists(DataFile("a.md5")));
  EXPECT_FALSE(std::filesystem::exists(DataFile("a.bin")));
  EXPECT_THAT(tracker_.action_names(), Contains("VerificationSucceeded"));
}

// An offer published by the vendor's tool (a small file, then one above the engine's large-file
// size, whose failed attempts resume, with its block digest list) and served by the fault server,
// whose switches make it cut, stall or stop answering. Both of the maker's host names lead to it.
class PublishedRunTest : public StartFlowTest {
 protected:
  static constexpr char kFirstPath[] = "/stubinfo/offer1/files/first.txt";
  static constexpr char kBigPath[] = "/stubinfo/offer1/files/big.bin";
  static constexpr int kBigStep = kStepFirstDataFile + 2;  // the second file's data step
  static constexpr int64_t kPiece = 32768;                 // what the engine writes at a time
  static constexpr int64_t kBigSize = 1200000;

  void SetUp() override {
    first_ = Content(3000, 'f');
    big_ = Content(kBigSize, 'g');
    const std::string tree = dir_.Child("tree");
    PublishWithTool("<file><name>first.txt</name></file><file><name>big.bin</name></file>",
                    {{"first.txt", first_}, {"big.bin", big_}}, tree, kBlock);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
      if (entry.is_regular_file()) {
        fault_.SetFile("/" + std::filesystem::relative(entry.path(), tree).string(),
                       testing::ReadFile(entry.path().string()));
      }
    }
    services_.platform.http = fault_client_.get();
    services_.server = &fault_server_;
  }

  // The requests of `path` so far: method and Range header ("GET bytes=0-99", "GET " without).
  std::vector<std::string> Asked(const std::string& path) const {
    std::vector<std::string> asked;
    for (const testing::LoggedRequest& request : fault_.requests()) {
      if (request.path != path)
        continue;
      const auto range = request.headers.find("range");
      asked.push_back(request.method + " " +
                      (range == request.headers.end() ? std::string() : range->second));
    }
    return asked;
  }
  // Waits (the workers go on meanwhile) until the file at `path` holds `size` bytes.
  static bool WaitForSize(const std::string& path, int64_t size) {
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      if (static_cast<int64_t>(std::filesystem::file_size(path, ec)) == size && !ec)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static std::string DownloadFailedText() {
    return "has failed to download. Please check your Internet connection";
  }

  testing::FaultHttpServer fault_;
  std::unique_ptr<HttpClient> fault_client_ = CreateHttpClient([this] {
    HttpClientOptions options;
    options.connect_to = {"www.velm.example:80:" + fault_.Address(),
                          "dl.velm.example:80:" + fault_.Address()};
    return options;
  }());
  CServerManager fault_server_{fault_client_.get(), &discovery_pauses_,
                               ServerSettings::FromSettings(Settings())};
  std::string first_, big_;
};

// A run cancelled in the middle of a file with its progress kept, then started again: the new
// run asks only for the missing part, and the file's digest still matches.
TEST_F(PublishedRunTest, CancelKeepingProgressThenANewStartResumes) {
  testing::FaultRule stall;
  stall.stall = true;
  stall.stall_after = 3 * kPiece;
  fault_.SetRule(kBigPath, stall);
  Start();
  RunUntil([&] { return dialog_->step() == kBigStep; });
  ASSERT_TRUE(WaitForSize(DataFile("big.bin"), 3 * kPiece));
  prompts_.Queue("yes+keep");
  dialog_->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
  RunToEnd();
  EXPECT_THAT(tracker_.action_names(), Contains("CancelSaveProgress"));
  EXPECT_EQ(testing::ReadFile(DataFile("first.txt")), first_);
  EXPECT_EQ(testing::ReadFile(DataFile("big.bin")), big_.substr(0, 3 * kPiece));

  fault_.ClearRules();
  fault_.ClearRequests();
  Start();
  RunToEnd();
  EXPECT_EQ(testing::ReadFile(DataFile("big.bin")), big_);
  EXPECT_THAT(Asked(kBigPath), ElementsAre("GET bytes=" + std::to_string(3 * kPiece) + "-"));
  EXPECT_THAT(Asked(kFirstPath), IsEmpty());
  EXPECT_THAT(tracker_.action_names(), Contains("VerificationSucceeded"));
  // The configuration in both runs, both files in the second.
  EXPECT_EQ(LogLines::Get().Count("Hash check Ok"), 2 + 2);
}

// A server that cuts every answer after 300000 bytes: each new attempt resumes where the file
// ends, and the run completes with matching digests.
TEST_F(PublishedRunTest, ConnectionsCutMidFileAreResumedToTheWholeFile) {
  testing::FaultRule cut;
  cut.cut_after = 300000;
  fault_.SetRule(kBigPath, cut);
  Start();
  RunToEnd();
  EXPECT_EQ(testing::ReadFile(DataFile("big.bin")), big_);
  const std::vector<std::string> asked = Asked(kBigPath);
  ASSERT_GE(asked.size(), static_cast<size_t>(kBigSize / cut.cut_after));
  EXPECT_EQ(asked[0], "GET ");
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_THAT(asked[i], StartsWith("GET bytes=")) << i;
  EXPECT_THAT(tracker_.action_names(), Contains("VerificationSucceeded"));
}

// A server that cuts every answer before its first byte: after its attempts the run ends with
// the download-failed message, and what it had fetched stays for the next run.
TEST_F(PublishedRunTest, ServerThatCutsEveryAnswerEndsTheRunKeepingWhatItHad) {
  testing::FaultRule cut;
  cut.cut_after = 0;
  fault_.SetRule(kBigPath, cut);
  prompts_.Queue("no+keep");
  Start();
  RunToEnd();
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0], HasSubstr(DownloadFailedText()));
  EXPECT_EQ(Asked(kBigPath).size(), static_cast<size_t>(kLastAttempt - kFirstAttempt + 1));
  EXPECT_THAT(tracker_.action_names(), Contains("CancelDownloadFailedSaveProgress"));
  EXPECT_EQ(testing::ReadFile(DataFile("first.txt")), first_);
  EXPECT_THAT(tracker_.action_names(), Not(Contains("VerificationSucceeded")));
}

// A file damaged on disk between two runs: the check fails, the reload prompt asks for a
// repair keeping the good files, and only the damaged block is fetched again.
TEST_F(PublishedRunTest, FileDamagedBetweenRunsIsRepairedBlockByBlock) {
  // The first run fetches the file whole and is cancelled, keeping its progress, while it
  // waits for the file's digest file.
  testing::FaultRule silent;
  silent.no_answer = true;
  fault_.SetRule("/stubinfo/offer1/files/big.md5", silent);
  prompts_.Queue("yes+keep");
  Start();
  RunUntil([&] { return dialog_->step() == kBigStep + 1; });
  dialog_->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
  RunToEnd();
  ASSERT_EQ(testing::ReadFile(DataFile("big.bin")), big_);

  std::string damaged = big_;
  damaged[150000] = static_cast<char>(damaged[150000] ^ 0x5A);
  testing::WriteFile(DataFile("big.bin"), damaged);
  fault_.ClearRules();
  fault_.ClearRequests();
  prompts_.Queue("yes+keep");
  Start();
  RunToEnd();
  ASSERT_GE(prompts_.shown().size(), 2u);
  EXPECT_THAT(prompts_.shown()[1], HasSubstr("Verification Error"));
  EXPECT_EQ(testing::ReadFile(DataFile("big.bin")), big_);
  const int64_t start = 150000 / kBlock * kBlock;  // the damaged byte's block
  std::vector<std::string> gets;
  for (const std::string& asked : Asked(kBigPath)) {
    if (asked.starts_with("GET"))
      gets.push_back(asked);
  }
  EXPECT_THAT(gets, ElementsAre("GET bytes=" + std::to_string(start) + "-" +
                                std::to_string(start + kBlock - 1)));
  EXPECT_THAT(Asked(kFirstPath), IsEmpty());
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"ReloadDamagedFile", "VerificationSucceeded"}));
}

// A server that takes the request and never answers: the window's no-response timer ends the
// run after 90 s on the fake clock, with the download-failed message; the files so far stay.
TEST_F(PublishedRunTest, ServerThatStopsAnsweringTimesOutOnTheNoResponseTimer) {
  testing::FaultRule silent;
  silent.no_answer = true;
  fault_.SetRule(kBigPath, silent);
  prompts_.Queue("no+keep");
  Start();
  RunUntil([&] { return dialog_->step() == kBigStep; });
  AdvanceAndRun(loop_, clock_, std::chrono::milliseconds(kNoResponseFirstDataMs - 1));
  EXPECT_TRUE(prompts_.shown().empty());
  AdvanceAndRun(loop_, clock_, std::chrono::milliseconds(1));
  RunToEnd();
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0], HasSubstr(DownloadFailedText()));
  EXPECT_THAT(tracker_.action_names(), Contains("CancelTimeoutSaveProgress"));
  EXPECT_EQ(testing::ReadFile(DataFile("first.txt")), first_);
}

// The machine's own facts, except for the free space, which the test chooses.
class ChosenFreeSpace : public SystemInfo {
 public:
  ChosenFreeSpace(SystemInfo* real, uint64_t free_bytes) : real_(real), free_bytes_(free_bytes) {}
  StatusOr<std::string> ModulePath() override { return real_->ModulePath(); }
  OpticalDrives ScanOpticalDrives() override { return real_->ScanOpticalDrives(); }
  StatusOr<uint64_t> FreeBytesAvailable(const std::string&) override { return free_bytes_; }
  StatusOr<Volume> VolumeOf(const std::string& path) override { return real_->VolumeOf(path); }

 private:
  SystemInfo* real_;
  uint64_t free_bytes_;
};

// A disk with 1 MB free cannot take the offer (1.2 MB, at its peak 2.2 times the file in
// progress): the check after the configuration's acceptance ends the run with the
// not-enough-space message before any data file is fetched.
TEST_F(PublishedRunTest, FullDiskEndsTheRunBeforeTheDownloads) {
  ChosenFreeSpace full(&system_, 1000000);
  services_.platform.system = &full;
  Start();
  RunToEnd();
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("MB additional free space in"));
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("Total download size is 1 MB."));
  EXPECT_EQ(app_.run().exit_code, kExitNoSpace);
  EXPECT_THAT(tracker_.action_names(), IsSupersetOf({"DriveSpaceMissing", "CancelNotEnoughSpace"}));
  EXPECT_THAT(Asked(kFirstPath), IsEmpty());
  EXPECT_THAT(Asked(kBigPath), IsEmpty());
}

// The installation on a user's machine in temporary folders: the real registry store, busy
// lock, package installer, signature check and desktop shell. Windows programs (the launcher)
// start through a runner script that writes down what it was asked to start.
class InstallFlowTest : public StartFlowTest {
 protected:
  InstallFlowTest() {
    for (const char* folder : {"home", "config", "state", "tmp", "locks", "target"})
      std::filesystem::create_directories(dir_.Child(folder));
    testing::WriteFile(dir_.Child("runner.sh"),
                       "#!/bin/sh\necho \"$@\" >> '" + dir_.Child("started.txt") + "'\n");
    std::filesystem::permissions(dir_.Child("runner.sh"), std::filesystem::perms::owner_all);
    runner_ = CreateProcessRunner(dir_.Child("runner.sh"));
    desktop_ = CreateDesktopShell(runner_.get());
    fake_trust_.signers = {{"Velm AG", "DigiCert High Assurance Code Signing CA-1"}};
    services_.platform.registry = registry_.get();
    services_.platform.mutexes = mutexes_.get();
    services_.processes = runner_.get();
    services_.packages = &installer_;
    services_.trust = &trust_;
    services_.desktop = desktop_.get();
    services_.page_answers = &settings_;
    settings_.Set("unattended_accept_eula", "true");
    settings_.Set("unattended_target_folder", dir_.Child("target"));
    settings_.Set("windows_program_runner", dir_.Child("runner.sh"));
  }

  // The configuration: a licence (so the settings answer the page) and `files`.
  void PublishInstallation(const std::string& files, const std::string& extra = "") {
    PublishConfiguration("offer1",
                         "<file><name>licence.txt</name><eula>true</eula></file>" + files + extra);
  }
  void PublishPackage(const std::string& name, const std::string& fixture) {
    PublishDataFile(name, testing::ReadFile(fixture));
  }
  static std::string Msi(const std::string& name) {
    return std::string(VELM_MSI_FIXTURES) + "/" + name;
  }
  static std::string Signed(const std::string& name) {
    return std::string(VELM_AUTHENTICODE_FIXTURES) + "/" + name;
  }
  std::string Programs(const std::string& folder) const {
    return dir_.Child("data/Programs/" + folder);
  }
  // What the runner script was started with; the run does not wait for it, so this does, up to
  // ten seconds.
  std::string Started() const {
    const std::string path = dir_.Child("started.txt");
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return testing::ReadFile(path);
  }
  int Count(const std::string& action) const {
    const std::vector<std::string> actions = tracker_.action_names();
    return static_cast<int>(std::count(actions.begin(), actions.end(), action));
  }

  testing::ScopedEnv home_{"HOME", dir_.Child("home").c_str()};
  testing::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Child("config").c_str()};
  testing::ScopedEnv state_{"XDG_STATE_HOME", dir_.Child("state").c_str()};
  testing::ScopedEnv tmp_{"TMPDIR", dir_.Child("tmp").c_str()};
  std::unique_ptr<RegistryStore> registry_ =
      CreateRegistryStore(dir_.Child("registry"), dir_.Child("autostart"));
  std::unique_ptr<NamedMutexFactory> mutexes_ = CreateNamedMutexFactory(dir_.Child("locks"));
  std::unique_ptr<PackageReader> reader_ = CreatePackageReader();
  CPackageInstaller installer_{{reader_.get(), registry_.get(), &folders_, mutexes_.get()}};
  OpenSslTrustVerifier trust_{Signed("roots.pem")};
  FakeTrustVerifier fake_trust_;
  std::unique_ptr<ProcessRunner> runner_;
  std::unique_ptr<DesktopShell> desktop_;
};

// An unattended run of a published offer with a signed package: installed into the user's
// folders, recorded as a product, the launcher started and its icon placed on the desktop.
TEST_F(InstallFlowTest, UnattendedRunInstallsTheSignedPackageAndStartsTheLauncher) {
  PublishPackage("product.msi", Signed("msi_velm.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>",
                      "<startLauncher>true</startLauncher>"
                      "<createLauncherIcon>true</createLauncherIcon>");
  const std::string launcher = dir_.Child("target/Velm Launcher/VelmLauncher.exe");
  std::filesystem::create_directories(dir_.Child("target/Velm Launcher"));
  std::filesystem::copy_file(Signed("pe_velm.exe"), launcher);
  Start();
  RunToEnd();

  EXPECT_EQ(app_.run().exit_code, kExitSuccess);
  EXPECT_TRUE(std::filesystem::exists(Programs("VelmFixture/payload.txt")));
  StatusOr<std::vector<std::string>> products =
      registry_->SubKeyNames(RegistryRoot::kCurrentUser, kUninstallKey);
  ASSERT_TRUE(products.ok());
  EXPECT_EQ(products->size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(DataFile("product.msi.installed.txt")));
  // The launcher ran through the Windows-program runner (which the run does not wait for).
  EXPECT_EQ(Started(), launcher + "\n");
  const std::string icon = testing::ReadFile(dir_.Child("home/Desktop/Velm Start.desktop"));
  EXPECT_THAT(icon, HasSubstr("Exec=\"" + dir_.Child("runner.sh") + "\" \"" + launcher + "\""));
  EXPECT_EQ(
      *registry_->GetDword(RegistryRoot::kCurrentUser, "SOFTWARE\\Velm\\Velm Launcher", "Shortcut"),
      2u);
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"FileInstallFinished", "VelmStartIconCreated",
                            "GmInstallationSucceeded", "ApplicationStarted"}));
  EXPECT_TRUE(prompts_.shown().empty());
}

// A package that fails part-way ends with the failure dialog and the analyser's translated
// hint; the run after it resumes by the markers: the installed file is not run again.
TEST_F(InstallFlowTest, FailingPackageShowsTheHintAndTheNextRunResumes) {
  services_.trust = &fake_trust_;
  PublishPackage("first.msi", Msi("embedded.msi"));
  PublishPackage("failing.msi", Msi("failing.msi"));
  PublishInstallation(
      "<file><name>first.msi</name><execute>true</execute></file>"
      "<file><name>failing.msi</name><execute>true</execute></file>");
  // A folder where the package's second file goes makes it fail.
  const std::string blocked = Programs("Velm Failing/second.dat");
  std::filesystem::create_directories(blocked + "/inside");
  Start();
  RunToEnd();

  EXPECT_EQ(app_.run().exit_code, static_cast<int>(kMsiInstallFailure));
  ASSERT_EQ(prompts_.shown().size(), 2u);
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("Installation failed"));
  const CAnalysisMessages messages("ENU", LoadLocalizedString);
  EXPECT_THAT(prompts_.shown()[1], HasSubstr(ReplaceAll(messages.Load(255), "[PATH]", blocked)));
  EXPECT_THAT(prompts_.shown()[1], HasSubstr("%TEMP%\\MSI"));
  EXPECT_TRUE(std::filesystem::exists(DataFile("first.msi.installed.txt")));
  EXPECT_FALSE(std::filesystem::exists(DataFile("failing.msi.installed.txt")));
  EXPECT_EQ(Count("FileInstallFinished"), 1);
  EXPECT_EQ(Count("InstallationFailed"), 1);
  EXPECT_THAT(pages_.final_screens, ElementsAre(false));

  // The user frees the folder and runs again: only the failed package is installed.
  std::filesystem::remove_all(blocked);
  ScriptedPrompts prompts(&loop_);
  prompts_used_ = &prompts;
  Start();
  RunToEnd();
  EXPECT_EQ(app_.run().exit_code, kExitSuccess);
  EXPECT_TRUE(prompts.shown().empty());
  EXPECT_EQ(Count("FileInstallFinished"), 2);
  EXPECT_EQ(LogLines::Get().Count("Installation run of type 3 ended with 0"), 2);
  EXPECT_TRUE(std::filesystem::exists(Programs("Velm Failing/second.dat")));
  EXPECT_TRUE(std::filesystem::exists(DataFile("failing.msi.installed.txt")));
  EXPECT_THAT(pages_.final_screens, ElementsAre(false, true));
}

// A package whose signature does not verify is never installed.
TEST_F(InstallFlowTest, UnsignedPackageIsRefusedBeforeItRuns) {
  PublishPackage("product.msi", Msi("embedded.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>");
  Start();
  RunToEnd();
  EXPECT_NE(app_.run().exit_code, kExitSuccess);
  EXPECT_FALSE(std::filesystem::exists(DataFile("product.msi.installed.txt")));
  EXPECT_EQ(LogLines::Get().Count("Installation run of type"), 0);
  EXPECT_THAT(tracker_.action_names(), Not(Contains("GmInstallationSucceeded")));
}

// A run whose files were all installed by an earlier run goes straight to the finish.
TEST_F(InstallFlowTest, RunWhoseFilesAreInstalledGoesStraightToTheFinish) {
  PublishPackage("product.msi", Signed("msi_velm.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>");
  std::filesystem::create_directories(WorkingFolder("offer1") + "/Files");
  testing::WriteFile(DataFile("product.msi.installed.txt"), "");
  Start();
  RunToEnd();
  EXPECT_EQ(app_.run().exit_code, kExitSuccess);
  EXPECT_EQ(LogLines::Get().Count("Installation run of type"), 0);
  EXPECT_FALSE(std::filesystem::exists(Programs("VelmFixture/payload.txt")));
  EXPECT_EQ(Count("GmInstallationSucceeded"), 1);
}

// The finish shows the page's final screen and waits for its answer before the run ends.
TEST_F(InstallFlowTest, FinishWaitsForTheFinalScreen) {
  PublishPackage("product.msi", Signed("msi_velm.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>");
  pages_.final_answer = 1;
  Start();
  RunToEnd();
  EXPECT_EQ(app_.run().exit_code, kExitSuccess);
  EXPECT_THAT(pages_.final_screens, ElementsAre(true));
  EXPECT_EQ(Count("GmInstallationSucceeded"), 1);
}

// A run selected for detailed reporting asks for the consent at its end only while it is open:
// an unattended run's settings gave the answer, so nothing is asked. Consent is kept by the
// tracker; without it tracking is switched off.
TEST_F(InstallFlowTest, UnattendedRunNeverAsksTheConsentQuestionAtItsEnd) {
  PublishPackage("product.msi", Signed("msi_velm.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>");
  tracker_.set_selected(true);
  for (const bool consent : {true, false}) {
    SCOPED_TRACE(consent);
    std::filesystem::remove_all(WorkingFolder("offer1"));
    settings_.Set("unattended_consent", consent ? "true" : "false");
    tracker_.SetTrackingAllowed(true);
    tracker_.SetUserAgreed(false);
    ScriptedPrompts prompts(&loop_);
    prompts_used_ = &prompts;
    Start();
    RunToEnd();
    EXPECT_EQ(app_.run().exit_code, kExitSuccess);
    EXPECT_THAT(prompts.shown(), IsEmpty());
    EXPECT_EQ(tracker_.HasUserAgreed(), consent);
    EXPECT_EQ(tracker_.IsTrackingAllowed(), consent);
    EXPECT_EQ(std::filesystem::exists(WorkingFolder("offer1") + "/ProductImprovement.txt"),
              consent);
    dialog_.reset();
  }
}

// A file whose exit code is one of its restart codes asks for the restart. Before the last
// product step "Restart later" says how to go on and leaves the restart entry; "Restart now"
// runs the configured command, and without one asks the user to restart.
TEST_F(InstallFlowTest, RestartQuestion) {
  struct Case {
    const char* name;
    bool last;  // the restart comes after the run's last product step
    const char* answer;
    const char* reboot_command_argument;  // empty: no command
    const char* question;
    const char* then;  // the next prompt's text, empty: none
    const char* command_run;
  };
  const Case cases[] = {
      {"later before the last", false, "no", "", "Restart required", "run Velm Installation again",
       ""},
      {"later after the last", true, "no", "", "Restart required", "", ""},
      {"now with a command", true, "yes", "reboot-now", "Restart required", "", "reboot-now\n"},
      {"now without a command", false, "yes", "", "Restart required",
       "Please restart the computer now.", ""},
  };
  services_.trust = &fake_trust_;
  PublishPackage("first.msi", Msi("embedded.msi"));
  PublishPackage("second.msi", Msi("registry.msi"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string restart = "<restartCodes>0</restartCodes>";
    PublishInstallation("<file><name>first.msi</name><execute>true</execute>" +
                        std::string(c.last ? "" : restart) +
                        "</file><file><name>second.msi</name><execute>true</execute>" +
                        std::string(c.last ? restart : "") + "</file>");
    std::filesystem::remove_all(WorkingFolder("offer1"));
    std::filesystem::remove(dir_.Child("started.txt"));
    settings_.Set("reboot_command", *c.reboot_command_argument
                                        ? dir_.Child("runner.sh") + " " + c.reboot_command_argument
                                        : "");
    app_.run().restart_entry_requested = false;
    ScriptedPrompts prompts(&loop_, {c.answer});
    prompts_used_ = &prompts;
    Start();
    RunToEnd();
    EXPECT_EQ(app_.run().exit_code, kExitRestartRequested);
    ASSERT_GE(prompts.shown().size(), 1u);
    EXPECT_THAT(prompts.shown()[0], HasSubstr(c.question));
    EXPECT_THAT(prompts.shown()[0], HasSubstr(c.last ? "The installation is complete"
                                                     : "to continue the installation"));
    if (*c.then) {
      ASSERT_EQ(prompts.shown().size(), 2u);
      EXPECT_THAT(prompts.shown()[1], HasSubstr(c.then));
    } else {
      EXPECT_EQ(prompts.shown().size(), 1u);
    }
    EXPECT_EQ(app_.run().restart_entry_requested, !c.last);
    // Before the last product step the second package waits for the run after the restart;
    // the package that asked for it succeeded (0 is a success code too) and is done.
    EXPECT_EQ(std::filesystem::exists(DataFile("second.msi.installed.txt")), c.last);
    EXPECT_TRUE(std::filesystem::exists(DataFile("first.msi.installed.txt")));
    if (*c.command_run) {
      EXPECT_EQ(Started(), c.command_run);
    }
    dialog_.reset();
  }
}

// Download only: the ".partial" files are checked and renamed; a file of the same name in the
// folder is replaced when the user says so.
TEST_F(InstallFlowTest, DownloadOnlyRenamesTheCheckedFiles) {
  PublishPackage("product.msi", Signed("msi_velm.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>");
  settings_.Set("unattended_action", "download");
  settings_.Set("unattended_download_folder", dir_.Child("downloads"));
  std::filesystem::create_directories(dir_.Child("downloads"));
  testing::WriteFile(dir_.Child("downloads/product.msi"), "an older download");
  prompts_.Queue("yes");
  Start();
  RunToEnd();
  EXPECT_EQ(app_.run().exit_code, kExitSuccess);
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0],
              HasSubstr("Couldn't rename product.msi.partial to product.msi because the target "
                        "file already exists"));
  EXPECT_EQ(testing::ReadFile(dir_.Child("downloads/product.msi")),
            testing::ReadFile(Signed("msi_velm.msi")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Child("downloads/product.msi.partial")));
  EXPECT_FALSE(std::filesystem::exists(Programs("VelmFixture/payload.txt")));
  EXPECT_THAT(tracker_.action_names(),
              IsSupersetOf({"GmDownloadOnlySucceeded", "GmInstallationSucceeded"}));
}

// Windows set-ups run only through windows_program_runner: without it the set-up is not
// started, the log names the setting and the failure report follows.
TEST_F(InstallFlowTest, WindowsSetupWithoutItsRunnerFailsAsNotCreated) {
  auto runner = CreateProcessRunner("");
  services_.processes = runner.get();
  PublishPackage("setup.exe", Signed("pe_velm.exe"));
  PublishInstallation("<file><name>setup.exe</name><execute>true</execute></file>");
  Start();
  RunToEnd();
  EXPECT_GE(LogLines::Get().Count("names no Windows-program runner"), 1);
  ASSERT_FALSE(prompts_.shown().empty());
  EXPECT_THAT(prompts_.shown()[0], HasSubstr("Installation failed. Please try again later."));
  EXPECT_FALSE(std::filesystem::exists(DataFile("setup.exe.installed.txt")));
  EXPECT_THAT(tracker_.action_names(), Contains("InstallationFailed"));
}

// A stepwise set-up: unpacked into the extract folder, its prerequisites and its product run
// through the runner with their command lines, one marker per finished step. A run that finds
// the prerequisites' marker unpacks again but skips them.
TEST_F(InstallFlowTest, StepwiseSetupRunsItsStepsAndResumesByTheirMarkers) {
  // The runner stands in for the set-up: asked to unpack, it puts the signed set-up there.
  testing::WriteFile(dir_.Child("runner.sh"),
                     "#!/bin/sh\necho \"$@\" >> '" + dir_.Child("started.txt") +
                         "'\nfor a in \"$@\"; do case \"$a\" in /UFPATH=*) d=\"${a#/UFPATH=}\";"
                         " mkdir -p \"$d/Sub\"; cp '" +
                         Signed("pe_velm.exe") + "' \"$d/Sub/Setup.exe\";; esac; done\n");
  PublishPackage("bundle.exe", Signed("pe_velm.exe"));
  PublishInstallation(
      "<file><name>bundle.exe</name><executeSteps>true</executeSteps>"
      "<appsInside>labeldesignerApp,dupfinderApp</appsInside></file>",
      "<extractSubfolder>Sub</extractSubfolder>");
  const std::string extract = dir_.Child("tmp/VelmStubInstaller");
  const struct {
    bool prerequisites_done;
    int runs;
  } cases[] = {{false, 3}, {true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prerequisites_done);
    std::filesystem::remove_all(WorkingFolder("offer1"));
    std::filesystem::remove(dir_.Child("started.txt"));
    if (c.prerequisites_done) {
      std::filesystem::create_directories(WorkingFolder("offer1") + "/Files");
      testing::WriteFile(DataFile("bundle.exe.installed2.txt"), "");
    }
    Start();
    RunToEnd();
    EXPECT_EQ(app_.run().exit_code, kExitSuccess);
    const std::vector<std::string> runs = Split(TrimRight(Started()), '\n');
    ASSERT_EQ(runs.size(), static_cast<size_t>(c.runs));
    EXPECT_EQ(runs[0], DataFile("bundle.exe") + " /q /u /UFPATH=" + extract + "/");
    if (!c.prerequisites_done) {
      EXPECT_EQ(runs[1], extract + "/Sub/Setup.exe /s /v/qn VELM.SKIP_INSTALL=1");
    }
    EXPECT_THAT(runs.back(),
                HasSubstr(extract + "/Sub/Setup.exe /s /v/qn VELM.IS_EULA_ACCEPTED=1"));
    EXPECT_TRUE(std::filesystem::exists(DataFile("bundle.exe.installed2.txt")));
    // The product step was the file's last: its marker is the file's.
    EXPECT_TRUE(std::filesystem::exists(DataFile("bundle.exe.installed.txt")));
    EXPECT_FALSE(std::filesystem::exists(DataFile("bundle.exe.installed3.txt")));
    EXPECT_FALSE(std::filesystem::exists(extract + "/Sub"));
    dialog_.reset();
  }
}

// A package whose signature fails at the installation: the user may reload it (the run goes
// back to the downloads) or give up, which ends the run with the message how to install later.
TEST_F(InstallFlowTest, BadSignatureOffersTheReloadAndEndsWhenDeclined) {
  PublishPackage("product.msi", Signed("msi_velm_tampered.msi"));
  PublishInstallation("<file><name>product.msi</name><execute>true</execute></file>");
  prompts_.Queue("ok");
  prompts_.Queue("yes");
  prompts_.Queue("ok");
  prompts_.Queue("no");
  Start();
  RunToEnd();
  const std::vector<std::string>& shown = prompts_.shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_THAT(shown[1], HasSubstr("Verification Error"));
  EXPECT_THAT(shown[3], HasSubstr("Verification Error"));
  EXPECT_THAT(shown[4], HasSubstr("was canceled"));
  EXPECT_EQ(Count("ReloadDamagedFile"), 1);
  EXPECT_EQ(Requests("/stubinfo/offer1/files/product.msi", 2), 2);
  EXPECT_EQ(LogLines::Get().Count("Installation run of type"), 0);
  EXPECT_FALSE(std::filesystem::exists(Programs("VelmFixture/payload.txt")));
}

}  // namespace
}  // namespace velm
