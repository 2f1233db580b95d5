/*
 * Exercises the dialog's page hosts through a factory of fake browser hosts: each fake host writes
 * its navigations, visibility changes, placement and destruction as strings into one shared
 * HostLog, and the test itself delivers the remote page's load reports through the callback a host
 * was given. The fixture wires the fake factory, a message loop on a fake clock, scripted prompts,
 * a temporary registry and the page data into PageHostServices. Open then creates the stub
 * installer dialog and drains the loop. The tests compare event strings, host counts and which
 * page data stays in pages_ after a success, repeated failures and an active kill switch.
 */
#include "app/page_hosts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/app_constants.h"
#include "app/page_data_pages.h"
#include "app/recording_startup_hooks.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "app/stub_installer_dlg.h"
#include "platform/fake/fake_clock.h"
#include "platform/platform_factory.h"
#include "support/temp_dir.h"
#include "ui/kill_switch.h"
#include "ui/page_constants.h"

namespace velm {
namespace {

using ::testing::ElementsAre;

// Hosts that only record; the test reports their page loads through their callbacks.
class FakeBrowserHost;
// Shared by every fake host and the factory: created counts each host made and alive drops on each
// destruction, so created minus alive is the number destroyed.
struct HostLog {
  std::map<std::string, FakeBrowserHost*> newest;  // by window name, while it exists
  int created = 0;
  int alive = 0;
  std::vector<std::string> events;
};

class FakeBrowserHost : public BrowserHost {
 public:
  FakeBrowserHost(HostLog* log, BrowserHostSettings settings) : log_(log), settings_(settings) {
    ++log_->created;
    ++log_->alive;
  }
  ~FakeBrowserHost() override {
    // Only the host still registered as newest removes the entry, so destroying an older host of
    // the same name leaves the newer one findable.
    if (log_->newest[settings_.window_name] == this)
      log_->newest.erase(settings_.window_name);
    --log_->alive;
    log_->events.push_back(settings_.window_name + " destroyed");
  }
  void Navigate(const std::string& url) override {
    // An empty URL is logged as "start", which is how the local host's first navigation appears in
    // the expected events.
    log_->events.push_back(settings_.window_name + " opens " + (url.empty() ? "start" : url));
  }
  std::string CurrentUrl() const override { return ""; }
  void SetVisible(bool visible) override {
    log_->events.push_back(settings_.window_name + (visible ? " shown" : " hidden"));
  }
  void MoveToPageOrigin() override { log_->events.push_back(settings_.window_name + " placed"); }
  // Kept in the copied settings, so ReportRemote reaches whichever callback was set last.
  void SetCallback(VelmIAMCallback* callback) override { settings_.callback = callback; }
  const BrowserHostSettings& settings() const { return settings_; }

 private:
  HostLog* log_;
  BrowserHostSettings settings_;
};

class FakeFactory : public BrowserHostFactory {
 public:
  // The host is registered as newest before ownership passes to the caller; the factory keeps only
  // a raw pointer, which the host's destructor clears.
  std::unique_ptr<BrowserHost> CreateHost(const BrowserHostSettings& settings) override {
    auto host = std::make_unique<FakeBrowserHost>(&log, settings);
    log.newest[settings.window_name] = host.get();
    return host;
  }
  FakeBrowserHost* Newest(const std::string& name) {
    auto it = log.newest.find(name);
    return it == log.newest.end() ? nullptr : it->second;
  }
  // The remote page's load report, as the newest remote host sends it (none when it is gone).
  void ReportRemote(bool success) {
    FakeBrowserHost* host = Newest(kRemotePageWindowName);
    if (!host)
      return;
    const BrowserHostSettings& s = host->settings();
    // The callback is called without a check, so it must have been set at creation or through
    // SetCallback. A success carries an empty URL; a failure carries a fixed address.
    s.callback->OnPageLoaded(s.window_name, success ? "" : "https://iam.example/page", success);
  }
  HostLog log;
};

class PageHostsTest : public ::testing::Test {
 protected:
  // app_ gets empty platform services and the recording hooks; the page hosts get their own
  // services below, pointing at the fixture's fake factory, loop, registry, prompts and page data.
  PageHostsTest() : app_(PlatformServices{}, nullptr, &hooks_) {
    services_.factory = &factory_;
    services_.loop = &loop_;
    services_.registry = registry_.get();
    services_.prompts = &prompts_;
    services_.pages = &pages_;
    services_.remote_address = "https://iam.example/eng/page";
    // With every reload wait at zero, the tests never advance clock_.
    services_.reload_wait_before_ms = 0;
    services_.reload_wait_after_ms = 0;
    services_.reload_pause_ms = 0;
  }
  void Open() {
    DialogEnvironment environment{&app_, &loop_, &prompts_, &screen_, &view_, &pages_, {}};
    environment.page_hosts = &services_;
    dialog_ = std::make_unique<CStubInstallerDlg>(environment);
    dialog_->Create();
    // Drains the tasks the dialog posted while being created, so the hosts' first navigations are
    // in the log before any check.
    loop_.RunUntilIdle();
  }

  testing::ScopedTempDir dir_;
  // Built after dir_ because members are initialized in declaration order; the same order puts
  // loop_ after clock_, prompts_ after loop_ and app_ after hooks_.
  std::unique_ptr<RegistryStore> registry_ = CreateRegistryStore(dir_.Child("registry"), {});
  FakeClock clock_;
  MessageLoop loop_{&clock_};
  ScriptedPrompts prompts_{&loop_};
  FixedScreenFacts screen_ = FixedScreenFacts::Headless();
  HeadlessWindowView view_;
  PageDataPages pages_;
  RecordingStartupHooks hooks_;
  CStubInstallerApp app_;
  FakeFactory factory_;
  PageHostServices services_;
  // Declared last, so the dialog is destroyed before every other member.
  std::unique_ptr<CStubInstallerDlg> dialog_;
};

TEST_F(PageHostsTest, RemotePageThatLoadsIsKeptAndTheLocalOneGoes) {
  Open();
  // The local host is made and navigated before the remote one, which goes straight to
  // remote_address.
  EXPECT_THAT(factory_.log.events,
              ElementsAre("StubLocal opens start", "Stub opens https://iam.example/eng/page"));
  EXPECT_TRUE(factory_.Newest("Stub")->settings().follow);
  EXPECT_TRUE(factory_.Newest("StubLocal")->settings().local);
  factory_.log.events.clear();
  factory_.ReportRemote(true);
  loop_.RunUntilIdle();
  // A successful load swaps visibility before the local host is destroyed, and the remote host is
  // placed last.
  EXPECT_THAT(factory_.log.events,
              ElementsAre("StubLocal hidden", "Stub shown", "StubLocal destroyed", "Stub placed"));
  EXPECT_NE(pages_.remote(), nullptr);
  EXPECT_EQ(pages_.local(), nullptr);
}

// Each failure reloads the remote page in a new host, up to the bound; then the local page
// stays, and a later report changes nothing.
TEST_F(PageHostsTest, FailingRemotePageIsReloadedThenTheLocalPageIsKept) {
  services_.max_reloads = 3;
  Open();
  for (int i = 0; i < 4; ++i) {
    factory_.ReportRemote(false);
    loop_.RunUntilIdle();
  }
  // The first remote host and three reloads make four remote hosts: failures one to three each
  // start a reload, while the fourth meets max_reloads, so that host is destroyed and no new one
  // is made.
  EXPECT_EQ(factory_.log.created, 1 + 4);  // the local host and four remote ones
  EXPECT_EQ(factory_.log.alive, 1);
  EXPECT_EQ(pages_.remote(), nullptr);
  ASSERT_NE(pages_.local(), nullptr);
  // One tracked ReloadOnlinePage for each reload and none for the last failure.
  EXPECT_EQ(std::count(hooks_.tracked.begin(), hooks_.tracked.end(), "ReloadOnlinePage"), 3);
  EXPECT_EQ(factory_.Newest("Stub"), nullptr);
  EXPECT_NE(factory_.Newest("StubLocal"), nullptr);
}

TEST_F(PageHostsTest, KillSwitchMakesNoHostAndTheRunGoesOn) {
  // The kill switch is set in the registry before the dialog exists, so it is already in place
  // when the hosts would be made.
  ASSERT_TRUE(RequestKillSwitch(registry_.get(), kKillSwitchGuid));
  Open();
  EXPECT_EQ(factory_.log.created, 0);
  EXPECT_NE(pages_.local(), nullptr);  // the page data stays for the controller
}

// A culture with a listed code maps to it; another region of a listed language (de-AT), a bare
// language, an unknown culture and an empty string all give eng.
TEST(RemotePageAddressTest, LanguageCodeFromTheCultureName) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr-CA", "frc"}, {"de-DE", "deu"}, {"de-AT", "eng"}, {"zh-Hans", "chs"},
      {"zh-TW", "cht"}, {"en-US", "enu"}, {"en-GB", "eng"}, {"ja-JP", "jpn"},
      {"pt-BR", "ptb"}, {"de", "eng"},    {"xx-X", "eng"},  {"", "eng"},
  };
  for (const auto& [culture, code] : cases)
    EXPECT_EQ(RemotePageLanguageCode(culture), code) << culture;
  // The address joins the base, the language code and a fixed path, and the base's trailing slash
  // is not doubled.
  EXPECT_EQ(RemotePageAddress("https://iam.velm.example/", "fr-CA"),
            "https://iam.velm.example/frc/appmsg/applications/stub/stubinstaller-paid.php");
}

}  // namespace
}  // namespace velm
