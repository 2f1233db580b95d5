// Whole runs of the installer program as a user starts it: the real executable in a process of
// its own, with its own home folder, against the demo offer's server tree on a server of the
// test's own (nginx, or the fault server where the network must misbehave). Each test checks
// the exit status, the tracked actions the server received, the files on disk and the log.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/whole_run_fixture.h"
#include "integrity/integrity_constants.h"
#include "support/fault_http_server.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The demo tree on the fault server, whose answers a test can spoil for a while.
class FaultRunTest : public WholeRunTest {
 protected:
  FaultRunTest() {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kTree)) {
      if (entry.is_regular_file()) {
        server_.SetFile("/" + entry.path().lexically_relative(kTree).string(),
                        testing::ReadFile(entry.path().string()));
      }
    }
    server_.SetFile("/update10l.php", "");
    WriteSettings(server_.Address());
  }
  std::vector<testing::LoggedRequest> RequestsOf(const std::string& path) const {
    std::vector<testing::LoggedRequest> found;
    for (const testing::LoggedRequest& request : server_.requests()) {
      if (request.path == path)
        found.push_back(request);
    }
    return found;
  }
  static std::string RangeOf(const testing::LoggedRequest& request) {
    const auto range = request.headers.find("range");
    return range == request.headers.end() ? "" : range->second;
  }
  std::vector<std::string> Actions() const {
    std::vector<std::string> targets;
    for (const testing::LoggedRequest& request : server_.requests())
      targets.push_back(request.target);
    return ActionsIn(targets);
  }
  // The main package (about 1.5 MB) stops after `bytes` until the test releases it.
  static constexpr long long kStallAt = 700000;
  // The block size of the published digest lists (make_demo_offer.sh).
  static constexpr int64_t kBlock = 65536;
  void StallMainPackageAfter(long long bytes) {
    testing::FaultRule stall;
    stall.stall = true;
    stall.stall_after = bytes;
    server_.SetRule(kMainPackage, stall);
  }
  int64_t PartialSize() const {
    std::error_code error;
    const auto size = fs::file_size(DataFile("VelmDemoSuite.msi"), error);
    return error ? 0 : static_cast<int64_t>(size);
  }

  testing::FaultHttpServer server_;
};

// The installer carries GM id "demo", whose configuration redirects to "velmdemo", which
// includes "velmthemes": every file of the chosen parts arrives and passes its checks.
TEST_F(NginxRunTest, RedirectAndIncludeReachVerifiedFiles) {
  const int code = RunInstaller();
  EXPECT_EQ(code, SuccessfulEnd()) << Log();
  EXPECT_THAT(Actions(), IsSupersetOf({"Start", "ConfigurationVerified", "IncludeGmvelmthemes",
                                       "EULA", "VerificationSucceeded"}));
  EXPECT_TRUE(ArrivedIntact("VelmDemoSuite.msi"));
  // The theme pack was chosen and comes into its own offer's folder; the partner's offer was
  // not accepted, so it is not fetched.
  EXPECT_TRUE(SameBytes(WorkingFolder("velmthemes") + "/Files/VelmDemoThemePack.msi",
                        "/stubinfo/velmthemes/files/VelmDemoThemePack.msi"));
  EXPECT_FALSE(fs::exists(DataFile("OfferhubDemoPlayer.msi")));
  EXPECT_THAT(Actions(), Contains("DownloadSkippedOptionalOffer1"));
  EXPECT_EQ(LogCount("\"VelmDemoThemePack.msi\" owner \"velmthemes\""), 1);
  EXPECT_EQ(LogCount("Unattended page answer: install, offer declined"), 1);
}

// A fresh installation: the main product with all its features and the chosen theme pack are
// in the program folder with their registry values, and the declined partner offer is not
// installed.
TEST_F(NginxRunTest, FreshInstallPutsTheProductInPlace) {
  const int code = RunInstaller();
  EXPECT_EQ(code, 0) << Log();
  const std::string suite = Product("Velm Demo Suite");
  for (const char* file : {"velm-demo", "readme.txt", "samples.dat", "converter.dat",
                           "labeldesigner.dat", "discwriter.dat", "themes/night.theme"}) {
    EXPECT_TRUE(fs::is_regular_file(suite + "/" + file)) << file;
  }
  EXPECT_FALSE(fs::exists(Product("Offerhub Demo Player")));
  EXPECT_THAT(Actions(), IsSupersetOf({"VerificationSucceeded", "GmInstallationSucceeded"}));
  EXPECT_THAT(Registry(), AllOf(HasSubstr("Demo Suite"), HasSubstr("DesktopShortcut")));
  EXPECT_EQ(LogCount("Installation of "), 2) << Log();  // the suite and the theme pack
  EXPECT_EQ(LogCount(" failed, error code"), 0);
}

// Download only, into a folder of the user's choice: every chosen file arrives there intact
// (as ".partial" in a build without the installation step, which renames them) and nothing is
// installed.
TEST_F(NginxRunTest, DownloadOnlyFillsTheChosenFolder) {
  const std::string folder = Home() + "/Downloads/Velm Demo";
  WriteSettings(nginx_.Address(),
                "unattended_action = download\nunattended_download_folder = " + folder + "\n");
  const int code = RunInstaller();
  EXPECT_EQ(code, SuccessfulEnd()) << Log();
  EXPECT_TRUE(SameBytes(folder + "/VelmDemoSuite.msi", kMainPackage));
  EXPECT_TRUE(SameBytes(folder + "/VelmDemoThemePack.msi",
                        "/stubinfo/velmthemes/files/VelmDemoThemePack.msi"));
  EXPECT_FALSE(fs::exists(Product("Velm Demo Suite")));
  EXPECT_FALSE(fs::exists(DataFile("VelmDemoSuite.msi")));
  EXPECT_THAT(Actions(), Contains("VerificationSucceeded"));
}

// A configuration changed on the server after signing: its signature is refused three times,
// the run ends with its message and nothing is downloaded. The support bundle of that run holds
// the log, the working folder's markers and the settings without keys.
TEST_F(NginxRunTest, TamperedConfigurationIsRefusedAndBundledForSupport) {
  std::string xml = Published("/stubinfo/velmdemo/VelmInstaller2.xml");
  xml.replace(xml.find("Velm Demo Suite"), 4, "Valm");
  nginx_.WriteFile("/stubinfo/velmdemo/VelmInstaller2.xml", xml);
  EXPECT_EQ(RunInstaller(), 209) << Log();  // cancelled by the third failed check
  // The redirecting configuration passes; the tampered one fails three times and is never read.
  EXPECT_EQ(LogCount("TrackAction ConfigurationVerified"), 1);
  EXPECT_EQ(LogCount("TrackAction FileFailedHashAlgorithm12 gmId=>velmdemo"), 3);
  EXPECT_EQ(LogCount("TrackAction CancelTemporaryServerError"), 1);
  // The run ended before the page could ask for the user's consent: no report left the machine.
  EXPECT_THAT(Actions(), ::testing::IsEmpty());
  EXPECT_EQ(LogCount("Prompt box: Velm Installation: A temporary server error occurred. Please "
                     "try again later."),
            1);
  EXPECT_EQ(LogCount("Run file list accepted"), 0);
  EXPECT_TRUE(fs::is_empty(WorkingFolder("velmdemo") + "/Files"));

  const std::string bundle = dir_.Child("support.tar.gz");
  ASSERT_EQ(WaitFor(Spawn({VELM_DIAG, "bundle", "--out", bundle}), std::chrono::seconds(30)), 0)
      << testing::ReadFile(dir_.Child("output.txt"));
  const std::string unpacked = dir_.Child("unpacked");
  fs::create_directories(unpacked);
  ASSERT_EQ(WaitFor(Spawn({"/bin/tar", "-xzf", bundle, "-C", unpacked}), std::chrono::seconds(30)),
            0);
  const std::string root = unpacked + "/velm-support";
  EXPECT_THAT(testing::ReadFile(root + "/settings.txt"),
              AllOf(HasSubstr("front_end = unattended"),
                    HasSubstr("configuration_public_key = (left out)")));
  EXPECT_EQ(testing::ReadFile(root + "/working/velmdemo/VelmInstaller2.xml"), xml);
  EXPECT_THAT(testing::ReadFile(root + "/working/velmdemo/files.txt"),
              HasSubstr(" VelmInstaller2.hash\n"));
  bool has_log = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(root + "/logs"))
    has_log = has_log || testing::ReadFile(entry.path().string()).find("Hash check failed") !=
                             std::string::npos;
  EXPECT_TRUE(has_log);
}

// A package that fails part-way, for a German user: the run reports the failure in German,
// the package's first file is rolled back, and the support bundle of the run holds the
// package's log beside the installer's.
TEST_F(NginxRunTest, FailingPackageIsReportedAndBundled) {
  language_ = "de_DE";
  WriteSettings(nginx_.Address(), "prompt_answers =\n");  // every prompt takes its default
  const std::string product = Product("Velm Demo Broken");
  fs::create_directories(product + "/second.dat");  // the file's place is taken by a folder
  const int code = WaitFor(StartInstaller("velmbroken"), std::chrono::seconds(60));
  EXPECT_NE(code, 0) << Log();
  EXPECT_EQ(LogCount("failed, error code: 1603"), 1) << Log();
  EXPECT_FALSE(fs::exists(product + "/first.txt"));
  EXPECT_TRUE(fs::is_directory(product + "/second.dat"));
  EXPECT_EQ(LogCount("Interface language: user language 0x0407"), 1);
  EXPECT_GE(LogCount("TrackAction InstallationFailed"), 1);
  // The failure prompt in the user's language, then the hints of the package's log: the file
  // that could not be written.
  EXPECT_EQ(LogCount("Prompt choice: Installation fehlgeschlagen: Die Installation ist "
                     "fehlgeschlagen, weil Windows Installer einen Fehler gemeldet hat."),
            1)
      << Log();
  EXPECT_EQ(LogCount("Die Installationsprotokolldatei \"%TEMP%\\MSI"), 1);
  EXPECT_EQ(LogCount("Velm Demo Broken/second.dat konnte nicht geschrieben werden"), 1);

  const std::string bundle = dir_.Child("support.tar.gz");
  ASSERT_EQ(WaitFor(Spawn({VELM_DIAG, "bundle", "--gmid", "velmbroken", "--out", bundle}),
                    std::chrono::seconds(30)),
            0);
  const std::string unpacked = dir_.Child("unpacked");
  fs::create_directories(unpacked);
  ASSERT_EQ(WaitFor(Spawn({"/bin/tar", "-xzf", bundle, "-C", unpacked}), std::chrono::seconds(30)),
            0);
  int package_logs = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(unpacked + "/velm-support/logs"))
    package_logs += entry.path().filename().string().rfind("MSI", 0) == 0 ? 1 : 0;
  EXPECT_EQ(package_logs, 1);
  EXPECT_THAT(testing::ReadFile(unpacked + "/velm-support/working/velmbroken/files.txt"),
              HasSubstr(" Files/VelmDemoBroken.msi\n"));
}

// A package whose content was changed after it was signed (its published digest fits the
// changed bytes, so only the signature can tell): the check before the installation refuses
// it, the user's careful answer declines the reload, and nothing of it runs or is installed.
TEST_F(NginxRunTest, WronglySignedPackageIsRefusedAndNothingRuns) {
  const std::string packages = dir_.Child("packages");
  fs::copy(VELM_DEMO_OFFER "/packages", packages, fs::copy_options::recursive);
  std::string msi = testing::ReadFile(packages + "/VelmDemoSuite.msi");
  // A byte of the embedded cabinet's data, well inside the package's signed streams.
  const size_t cabinet = msi.find("MSCF");
  ASSERT_NE(cabinet, std::string::npos);
  msi[cabinet + 8192] = static_cast<char>(msi[cabinet + 8192] ^ 0x5a);
  testing::WriteFile(packages + "/VelmDemoSuite.msi", msi);
  PublishOffer("velmdemo", testing::ReadFile(VELM_SOURCE_DIR "/demo/offer/velmdemo.xml"), packages);
  WriteSettings(nginx_.Address(), "prompt_answers =\n");  // every prompt takes its default
  const int code = WaitFor(StartInstaller("velmdemo"), std::chrono::seconds(60));
  EXPECT_NE(code, SuccessfulEnd()) << Log();
  EXPECT_EQ(LogCount("Installation setup failed because of the signature"), 1) << Log();
  EXPECT_EQ(LogCount("Installation run of type"), 0);
  EXPECT_FALSE(fs::exists(Product("Velm Demo Suite")));
  EXPECT_THAT(Actions(), Not(Contains("GmInstallationSucceeded")));
  EXPECT_THAT(Actions(), Not(Contains("ReloadDamagedFile")));
}

// A package that asks for a restart before the offer's last package: the run ends asking for
// the restart and leaves the restart entry; the entry, started as the next log-on starts it,
// brings the installer back, which skips the installed package, installs the rest and ends.
TEST_F(NginxRunTest, RestartRequestThenTheRestartEntryFinishesTheJob) {
  PublishOffer("velmrestart",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
               "  <version>1.13</version>\n  <statedGmId>velmrestart</statedGmId>\n"
               "  <silence>1</silence>\n  <productName>Velm Demo Suite</productName>\n"
               "  <file>\n    <name>VelmDemoSuite.msi</name>\n    <execute>true</execute>\n"
               "    <cmdLine>REBOOT=Force</cmdLine>\n    <successCodes>0,3010</successCodes>\n"
               "    <restartCodes>3010</restartCodes>\n"
               "  </file>\n  <file>\n    <name>VelmDemoThemePack.msi</name>\n"
               "    <execute>true</execute>\n  </file>\n</configuration>\n",
               VELM_DEMO_OFFER "/packages");
  WriteSettings(nginx_.Address(), "prompt_answers =\n");  // "Restart later"
  EXPECT_EQ(WaitFor(StartInstaller("velmrestart"), std::chrono::seconds(60)), 213) << Log();
  EXPECT_TRUE(fs::is_regular_file(Product("Velm Demo Suite") + "/velm-demo"));
  EXPECT_FALSE(fs::exists(Product("Velm Demo Suite") + "/themes/night.theme"));
  EXPECT_THAT(Actions(), Contains("RestartPlanned"));

  // The autostart entry a desktop runs at the next log-on.
  std::vector<std::string> command;
  for (const fs::directory_entry& entry : fs::directory_iterator(Home() + "/.config/autostart")) {
    std::istringstream lines(testing::ReadFile(entry.path().string()));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Exec=", 0) != 0)
        continue;
      std::istringstream words(line.substr(5));
      for (std::string word; words >> std::quoted(word);)
        command.push_back(word);
    }
  }
  ASSERT_GE(command.size(), 3u);
  EXPECT_THAT(command, Contains("-RESTART"));
  EXPECT_THAT(command, Contains("-GMID=velmrestart"));
  EXPECT_EQ(WaitFor(Spawn(command), std::chrono::seconds(60)), SuccessfulEnd()) << Log();
  EXPECT_TRUE(fs::is_regular_file(Product("Velm Demo Suite") + "/themes/night.theme"));
  // The suite was not installed again, and the entry is used up. The run after the restart
  // goes on from the markers without the page, so it has no consent of its own to send reports.
  EXPECT_EQ(LogCount("Installation of "), 2) << Log();
  EXPECT_EQ(LogCount("TrackAction GmInstallationSucceeded"), 1);
  EXPECT_TRUE(fs::is_empty(Home() + "/.config/autostart"));
}

// A disk too small for the offer: the download stops before it writes, the run ends with the
// space message and keeps its progress. The installer runs in a user and mount name space of
// its own whose data folder is a tiny tmpfs, so the file system it asks about is really full.
TEST_F(NginxRunTest, FullDiskEndsTheRunWithTheSpaceMessage) {
  if (WaitFor(Spawn({"/usr/bin/unshare", "-rm", "/bin/true"}), std::chrono::seconds(10)) != 0)
    GTEST_SKIP() << "no user name spaces here: the installer cannot get a small file system";
  fs::create_directories(Home() + "/.local/share");
  WriteSettings(nginx_.Address(), "prompt_answers =\n");  // every prompt takes its default
  const int code = WaitFor(
      Spawn(
          {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
           "mount -t tmpfs -o size=96k velm-full \"$HOME/.local/share\" && exec \"$0\" -GMID=demo",
           Installer()}),
      std::chrono::seconds(60));
  EXPECT_EQ(code, 207) << Log();  // the space prompt, not the download worker's end after it
  EXPECT_EQ(LogCount("additional free space in " + Home() + "/.local/share."), 1) << Log();
  EXPECT_GE(LogCount("TrackAction CancelNotEnoughSpace"), 1);
  // The progress is kept, but it lived on the name space's tmpfs: the home folder itself holds
  // nothing of the run.
  EXPECT_FALSE(fs::exists(DataFile("VelmDemoSuite.msi")));
}

// The installer's own libraries leave the toolkit out: the window's code is a module that the
// executable carries and opens only when a window is shown.
TEST(InstallerExecutableTest, DependsOnNoToolkitLibrary) {
  std::string libraries;
  FILE* ldd = popen("ldd " VELM_INSTALLER, "r");
  ASSERT_NE(ldd, nullptr);
  char buffer[4096];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, ldd)) > 0;)
    libraries.append(buffer, count);
  ASSERT_EQ(pclose(ldd), 0) << libraries;
  EXPECT_THAT(libraries, HasSubstr("libglib-2.0.so"));
  for (const char* toolkit : {"libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-", "libjavascriptcore"})
    EXPECT_THAT(libraries, Not(HasSubstr(toolkit)));
}

// "front_end = gtk" where no display is named ends the run at its start with the reason and
// without loading the window's code. Where one is named but cannot be opened, the window's
// module is loaded (every symbol it takes from the executable resolved) and the toolkit gives
// the reason.
TEST_F(NginxRunTest, WindowCodeIsLoadedOnlyWhereADisplayIsNamed) {
  WriteSettings(nginx_.Address(), "front_end = gtk\n");
  struct Case {
    std::vector<std::string> display;
    std::string reason;
  };
  int loaded = 0;
  for (const Case& c : {Case{{}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
                        Case{{"DISPLAY=:9999"}, "the display cannot be opened"}}) {
    extra_environment_ = c.display;
    loaded += c.display.empty() ? 0 : 1;
    // Nothing of the run has happened: the start-up's exit code.
    EXPECT_EQ(RunInstaller(), 201) << c.reason << Log();
    EXPECT_EQ(LogCount("The window cannot be shown (" + c.reason + ")"), 1) << Log();
    EXPECT_EQ(LogCount("Window module loaded"), loaded) << Log();
  }
  EXPECT_THAT(Actions(), Not(Contains("ConfigurationVerified")));
}

// The real program on a display (label window: under xvfb-run) shows its window with the page
// in it through the module it carries; only then are the toolkit and the engine in the process.
TEST_F(NginxRunTest, ShowsItsWindowThroughTheModule) {
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = getenv(name))
      extra_environment_.push_back(std::string(name) + "=" + value);
  }
  if (!getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  WriteSettings(nginx_.Address(), "front_end = gtk\n");
  const pid_t installer = StartInstaller();
  const bool shown =
      Eventually([&] { return LogCount("Page host ") > 0; }, std::chrono::seconds(60));
  const std::string maps = testing::ReadFile("/proc/" + std::to_string(installer) + "/maps");
  kill(installer, SIGTERM);
  WaitFor(installer, std::chrono::seconds(30));
  ASSERT_TRUE(shown) << Log() << testing::ReadFile(dir_.Child("output.txt"));
  EXPECT_EQ(LogCount("Window module loaded"), 1);
  EXPECT_THAT(maps, AllOf(HasSubstr("/memfd:velm_window"), HasSubstr("libwebkit2gtk-4.1.so")));
}

// A second start with the same GM id while the first downloads waits 20 s for it and gives up
// silently (start-up ended early, 201); the first goes on untouched and finishes.
TEST_F(FaultRunTest, SecondInstallerWithTheSameGmIdGivesUp) {
  // The first run's download stands still while the second waits its 20 s: it must not take
  // the silence for a dead server meanwhile.
  WriteSettings(server_.Address(), "http_receive_timeout_seconds = 120\n");
  StallMainPackageAfter(kStallAt);
  const pid_t first = StartInstaller();
  ASSERT_TRUE(Eventually([&] { return PartialSize() > 0; }, std::chrono::seconds(30))) << Log();
  const int second = RunInstaller(std::chrono::seconds(60));
  EXPECT_EQ(second, 201) << Log();
  server_.ReleaseStalls();
  const int code = WaitFor(first, std::chrono::seconds(60));
  EXPECT_EQ(code, SuccessfulEnd()) << Log();
  EXPECT_TRUE(ArrivedIntact("VelmDemoSuite.msi"));
  EXPECT_EQ(RequestsOf("/stubinfo/velmdemo/VelmInstaller2.xml").size(), 1u);
  EXPECT_EQ(RequestsOf(kMainPackage).size(), 1u);
  // The second run never reached the page's consent, so it sent no report; its log shows that
  // it gave up.
  EXPECT_EQ(LogCount("=== Started logging of StubInstaller ==="), 2);
  EXPECT_EQ(LogCount("TrackAction CancelAnotherInstallerRunning"), 1);
  EXPECT_THAT(Actions(), Contains("VerificationSucceeded"));
}

// The installer killed mid-download. Only a pass that fetched every data file marks the
// download complete, so the next start resumes the partial file where it ends: no byte before
// the last kept block is fetched again, and the result passes its check at once.
TEST_F(FaultRunTest, KillDuringDownloadThenNewStartResumesThePartialFile) {
  StallMainPackageAfter(kStallAt);
  const pid_t first = StartInstaller();
  // The engine writes what it received in pieces: wait until the file stops growing.
  int64_t kept = -1;
  ASSERT_TRUE(Eventually(
      [&] {
        const int64_t before = PartialSize();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kept = PartialSize();
        return kept > 0 && kept == before;
      },
      std::chrono::seconds(30)))
      << Log();
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_EQ(PartialSize(), kept);
  server_.ClearRules();
  server_.ReleaseStalls();
  server_.ClearRequests();
  WriteSettings(server_.Address());
  const int code = RunInstaller();
  EXPECT_EQ(code, SuccessfulEnd()) << Log();
  // A file that was present when the run started is the run's to clean up once installed.
  EXPECT_EQ(fs::file_size(Product("Velm Demo Suite") + "/samples.dat"), 1500000u);
  EXPECT_FALSE(fs::exists(DataFile("VelmDemoSuite.msi")));
  EXPECT_THAT(Actions(), Contains("VerificationSucceeded"));
  EXPECT_THAT(Actions(), Not(Contains("VerificationError")));
  const auto requests = RequestsOf(kMainPackage);
  ASSERT_FALSE(requests.empty()) << Log();
  const int64_t first_missing_block = kept / kBlock * kBlock;
  for (const testing::LoggedRequest& request : requests) {
    if (request.method != "GET")
      continue;
    const std::string range = RangeOf(request);
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << "a whole download";
    EXPECT_GE(std::stoll(range.substr(6)), first_missing_block) << range;
  }
}

// A newer installer published by the vendor's tool with its detached signature: the run
// fetches and checks it, starts it with the restart option and its GM id, and the new one
// finishes the job. The newer build is this one; the server asks for it by the minimum version
// only until its download has begun, so that the new one is new enough.
TEST_F(FaultRunTest, SelfUpdateStartsTheNewerInstallerWhichFinishesTheJob) {
  const std::string tree = dir_.Child("update-tree");
  // What a vendor publishes is stripped of its debug information; the signature check reads
  // the newer installer whole and refuses one above its size bound.
  const std::string newer = dir_.Child("VelmInstaller-newer");
  ASSERT_EQ(WaitFor(Spawn({"/usr/bin/strip", "-o", newer, Installer()}), std::chrono::seconds(60)),
            0)
      << testing::ReadFile(dir_.Child("output.txt"));
  if (fs::file_size(newer) > kMaxSignedInstallerSize)
    GTEST_SKIP() << "even the stripped installer of this build is too large to be checked";
  ASSERT_EQ(WaitFor(Spawn({VELM_OFFER, "publish", VELM_SOURCE_DIR "/demo/offer/demo.xml", "--files",
                           VELM_DEMO_OFFER "/packages", "--key",
                           VELM_SOURCE_DIR "/tools/demo/keys/configuration_private.pem", "--out",
                           tree, "--prefix", "http://download.velm.example", "--min-version",
                           "1.14", "--installer", newer}),
                    std::chrono::seconds(30)),
            0)
      << testing::ReadFile(dir_.Child("output.txt"));
  const std::string published = "/stubinfo/stubinstaller_paid/";
  for (const char* name :
       {"VelmInstaller.exe", "VelmInstaller.md5", "VelmInstaller.sig", "MinVersion.txt"}) {
    server_.SetFile(published + name, testing::ReadFile(tree + published + name));
  }
  const std::string current_minimum = Published(published + "MinVersion.txt");
  testing::FaultRule held;
  held.stall = true;
  server_.SetRule(published + "VelmInstaller.exe", held);

  const pid_t old_installer = StartInstaller();
  ASSERT_TRUE(Eventually([&] { return !RequestsOf(published + "VelmInstaller.exe").empty(); },
                         std::chrono::seconds(30)))
      << Log();
  server_.SetFile(published + "MinVersion.txt", current_minimum);
  server_.ClearRules();
  server_.ReleaseStalls();
  WaitFor(old_installer, std::chrono::seconds(60));
  ASSERT_TRUE(Eventually([&] { return LogCount("Application Exiting, ExitCode=") == 2; },
                         std::chrono::seconds(90)))
      << Log();

  EXPECT_EQ(LogCount("TrackAction StartNewInstaller"), 1) << Log();
  EXPECT_EQ(LogCount("Application Exiting, ExitCode=" + std::to_string(SuccessfulEnd())), 1)
      << Log();
  EXPECT_EQ(LogCount("Restart OK."), 1);
  // Only the new installer fetched the offer's configuration and data.
  EXPECT_EQ(RequestsOf("/stubinfo/velmdemo/VelmInstaller2.xml").size(), 1u) << Log();
  // The old run ended before the page's consent: only the new one's reports left the machine.
  EXPECT_GE(LogCount("TrackAction DownloadNewInstallerFinished"), 1);
  EXPECT_THAT(Actions(), Contains("VerificationSucceeded"));
  EXPECT_THAT(Actions(), Not(Contains("StartNewInstaller")));
  EXPECT_TRUE(fs::is_regular_file(Product("Velm Demo Suite") + "/velm-demo"));
}

// The server answers 503, then cuts the connection part-way, then recovers: the run retries,
// keeps what arrived and ends with verified files.
TEST_F(FaultRunTest, ServerErrorsAndCutConnectionsAreRetried) {
  testing::FaultRule unavailable;
  unavailable.status = 503;
  server_.SetRule(kMainPackage, unavailable);
  const pid_t run = StartInstaller();
  ASSERT_TRUE(
      Eventually([&] { return !RequestsOf(kMainPackage).empty(); }, std::chrono::seconds(30)));
  testing::FaultRule cut;
  cut.cut_after = 40000;
  server_.SetRule(kMainPackage, cut);
  ASSERT_TRUE(
      Eventually([&] { return RequestsOf(kMainPackage).size() >= 2; }, std::chrono::seconds(30)));
  server_.ClearRules();
  const int code = WaitFor(run, std::chrono::seconds(60));
  EXPECT_EQ(code, SuccessfulEnd()) << Log();
  EXPECT_TRUE(ArrivedIntact("VelmDemoSuite.msi"));
  const auto requests = RequestsOf(kMainPackage);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RangeOf(requests[1]), "");
  EXPECT_EQ(RangeOf(requests[2]), "bytes=40000-");
  EXPECT_THAT(Actions(), Contains("VerificationSucceeded"));
}

// The server sends a damaged copy of a package (a mirror's bad copy) and the good one
// afterwards: the package fails its digest, the reload keeps what is right and fetches only the
// damaged block again, and the run installs.
TEST_F(FaultRunTest, DamagedCopyFromTheServerIsRepairedBlockByBlock) {
  // Reload the damaged file, keeping what is right.
  WriteSettings(server_.Address(), "prompt_answers = yes+keep\n");
  const std::string good = Published(kMainPackage);
  std::string damaged = good;
  const int64_t damaged_at = 20 * kBlock + 100;  // past the stall, inside block 20
  damaged[damaged_at] = static_cast<char>(damaged[damaged_at] ^ 0x01);
  server_.SetFile(kMainPackage, damaged);
  StallMainPackageAfter(kStallAt);
  const pid_t run = StartInstaller();
  // The damaged copy is on its way; from now on the server has the good one.
  ASSERT_TRUE(Eventually([&] { return PartialSize() > 0; }, std::chrono::seconds(30))) << Log();
  server_.SetFile(kMainPackage, good);
  server_.ClearRules();
  server_.ReleaseStalls();
  const int code = WaitFor(run, std::chrono::seconds(60));
  EXPECT_EQ(code, SuccessfulEnd()) << Log();
  EXPECT_EQ(fs::file_size(Product("Velm Demo Suite") + "/samples.dat"), 1500000u);
  EXPECT_THAT(Actions(), Contains("VerificationError"));
  EXPECT_EQ(LogCount("TrackAction GmInstallationSucceeded"), 1);
  std::vector<std::string> ranges;
  for (const testing::LoggedRequest& request : RequestsOf(kMainPackage)) {
    if (request.method == "GET")
      ranges.push_back(RangeOf(request));
  }
  const std::string block =
      "bytes=" + std::to_string(20 * kBlock) + "-" + std::to_string(21 * kBlock - 1);
  EXPECT_THAT(ranges, ::testing::ElementsAre("", block)) << Log();
}

}  // namespace
}  // namespace velm
