/*
 * Tests CActionTracker against a local fault-injecting HTTP server, with a fake clock and sleeper
 * so that time, sampling and pauses are fixed by each test. Every test builds a tracker through
 * the fixture with a chosen start time, queues reports, then reads back the targets the server
 * received, in arrival order. The tests cover how URLs are encoded and ordered behind keep-alives,
 * holding reports in an unsampled run until a SignatureFail selects it, counting and dropping
 * installer log lines, the divisor rule, the reachability probe, and cancelling a hung request
 * when the tracker is destroyed.
 */
#include "tracking/action_tracker.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/platform_factory.h"
#include "support/fault_http_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using testing::FaultHttpServer;
using testing::FaultRule;

// With the clock at 0 the per-process random value is the start time modulo 10000, and "rnd"
// the start time modulo 1000: these start times give a sampled and an unsampled run.
constexpr int64_t kSampledStart = 1700000000;    // random value 0, rnd 0
// With the default divisor 100 a run is sampled when 10000 / 100 = 100 is at least the random
// value, so 0 samples and 5123 does not.
constexpr int64_t kUnsampledStart = 1700005123;  // random value 5123, rnd 123

// Every expected target starts with this path, because tracking_host carries only the server's
// address.
const char kBase[] = "/update10l.php?app=StubInstaller2";

class ActionTrackerTest : public ::testing::Test {
 protected:
  // The expected URLs carry "&cc=49" from the "iCountry" value "49x1" written here, so only "49"
  // of it reaches a request.
  ActionTrackerTest()
      : registry_(CreateRegistryStore(dir_.Child("registry"), dir_.Child("autostart"))),
        client_(CreateHttpClient({"VelmInstaller/test", {}, {}})) {
    registry_->CreateKey(RegistryRoot::kCurrentUser, kCountryKey);
    registry_->SetString(RegistryRoot::kCurrentUser, kCountryKey, kCountryValue, "49x1");
  }

  // Each call makes a new tracker on the same registry store, so a later tracker in the same test
  // sees the session counter that an earlier one left behind.
  std::unique_ptr<CActionTracker> MakeTracker(int64_t start) {
    ActionTrackerOptions options;
    options.tracking_host = server_.Address();
    options.version = "1.13.0.1";
    options.http = client_.get();
    options.registry = registry_.get();
    options.clock = &clock_;
    options.sleeper = &sleeper_;
    options.start_unix_seconds = start;
    return std::make_unique<CActionTracker>(options);
  }

  // The targets the tracking endpoint received, once `count` have arrived.
  std::vector<std::string> Targets(size_t count) {
    // EXPECT rather than ASSERT, so a timeout still returns the padded list below.
    EXPECT_TRUE(server_.WaitForRequests(count, std::chrono::seconds(10)));
    std::vector<std::string> targets;
    for (const auto& request : server_.requests())
      targets.push_back(request.target);
    // Missing targets read as empty, so that the caller's checks fail rather than index past
    // the end.
    if (targets.size() < count)
      targets.resize(count);
    return targets;
  }

  // Clears the proxy variable so that the client connects straight to the local server.
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
  testing::ScopedTempDir dir_;
  std::unique_ptr<RegistryStore> registry_;
  FaultHttpServer server_;
  std::unique_ptr<HttpClient> client_;
  FakeClock clock_;
  FakeSleeper sleeper_;
};

// The first request is a keep-alive ahead of the first action. Text is encoded as "%00" plus four
// hex digits per special character: the space becomes %0020 and "ä" becomes %00e4. The empty
// downloaded version drops "dver", and ord starts at 10000 in the first session.
TEST_F(ActionTrackerTest, SampledRunSendsEncodedActionsInOrderWithKeepAlives) {
  std::unique_ptr<CActionTracker> tracker = MakeTracker(kSampledStart);
  ASSERT_TRUE(tracker->IsSelected());
  tracker->SetChoice("Basis Paket");
  tracker->SetCase("c1");
  tracker->TrackAction("gm \xc3\xa4", "Start", "16.0");
  const std::string keep_alive = std::string(kBase) + "&prevAction=&action=&v=1.13.0.1&cc=49";
  EXPECT_EQ(Targets(2),
            (std::vector<std::string>{
                keep_alive, std::string(kBase) +
                                "&gmId=gm%0020%00e4&time=0&delta=0&prevAction=&action=Start"
                                "&m=100&v=1.13.0.1&t=Basis%0020Paket&c=c1&dver=16.0"
                                "&rnd=0&ord=10000&cc=49"}));

  // 130 s later: a keep-alive first (more than 30 s since the last request), then the action
  // with its extra parameters appended once.
  clock_.Advance(std::chrono::seconds(130));
  // An empty case drops "&c=" from the next URLs, as targets 3 and 4 show.
  tracker->SetCase("");
  tracker->SetExtraParameters("&sperr=first");  // replaced by the newer value of its key
  tracker->SetExtraParameters("&sperr=No%0020answer");
  tracker->TrackAction("gm", "ServerPrefixFail", "");
  tracker->TrackAction("gm", "End", "");
  // After 130 s the actions report time=2, which matches whole minutes (130 / 60 = 2). End follows
  // at once, so its delta is 0.
  std::vector<std::string> targets = Targets(5);
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets[2], keep_alive);
  EXPECT_EQ(targets[3], std::string(kBase) +
                            "&gmId=gm&time=2&delta=2&prevAction=Start&action=ServerPrefixFail"
                            "&m=100&v=1.13.0.1&t=Basis%0020Paket&sperr=No%0020answer"
                            "&rnd=0&ord=10001&cc=49");
  EXPECT_EQ(targets[4], std::string(kBase) +
                            "&gmId=gm&time=2&delta=0&prevAction=ServerPrefixFail&action=End"
                            "&m=100&v=1.13.0.1&t=Basis%0020Paket&rnd=0&ord=10002&cc=49");
  // The destructor runs only after all five targets have arrived, so nothing is lost when the
  // sender stops.
  tracker.reset();

  // The next process on this machine continues the session counter.
  server_.ClearRequests();
  tracker = MakeTracker(kSampledStart);
  // A divisor of 1 selects the run whatever the new random value. The second process's first
  // action carries ord=20000, one session on from 10000.
  tracker->SetSampleDivisor(1);  // the clock has moved on, and with it the random value
  tracker->TrackAction("gm", "Start", "");
  targets = Targets(2);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_NE(targets[1].find("&ord=20000&"), std::string::npos);
}

// While the run is unsampled, actions stay in the holding queue and reach the server only once
// they are released.
TEST_F(ActionTrackerTest, HeldReportsGoOutOnSignatureFailAndOnlyWhileAllowed) {
  std::unique_ptr<CActionTracker> tracker = MakeTracker(kUnsampledStart);
  ASSERT_FALSE(tracker->IsSelected());
  tracker->TrackAction("gm", "Start", "");
  tracker->TrackAction("gm", "FileDownloadFinished", "");
  tracker->Flush();  // nothing was sent, so nothing to wait for
  EXPECT_TRUE(server_.requests().empty());

  tracker->SetTrackingAllowed(false);
  // SignatureFail selects the run and sets the divisor to 1 even while tracking is off. The
  // reports are released but not sent.
  tracker->TrackAction("gm", "SignatureFail", "");
  EXPECT_TRUE(tracker->IsSelected());
  EXPECT_EQ(tracker->GetSampleDivisor(), 1);
  tracker->Flush();  // tracking is off: returns without waiting
  EXPECT_TRUE(server_.requests().empty());

  tracker->SetTrackingAllowed(true);
  tracker->Flush();
  // Five targets: a keep-alive, the two held actions (sent with m=0), the forcing action with m=1,
  // and Flush's keep-alive, which takes the next ord, 10003.
  std::vector<std::string> targets = Targets(5);
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_NE(targets[1].find("&action=Start&m=0&v=1.13.0.1&rnd=123&ord=10000&"), std::string::npos);
  EXPECT_NE(targets[2].find("&action=FileDownloadFinished&m=0&"), std::string::npos);
  EXPECT_NE(targets[3].find("&prevAction=FileDownloadFinished&action=SignatureFail&m=1&"),
            std::string::npos);
  // Flush's own keep-alive goes through the queue.
  EXPECT_EQ(targets[4],
            std::string(kBase) + "&prevAction=&action=&v=1.13.0.1&rnd=123&ord=10003&cc=49");
}

// The two identical error lines produce one request with m=200, against m=100 for the single note.
// The path lines (matched whatever the case), USERNAME and COMPANYNAME are never sent, so only
// five requests arrive.
TEST_F(ActionTrackerTest, InstallerLogLinesAreCountedAndPrivateOnesDropped) {
  std::unique_ptr<CActionTracker> tracker = MakeTracker(kSampledStart);
  tracker->SetChoice("full");
  tracker->TrackMSIErrorMessage("gm", "Error%00201603", "Error 1603. Fatal", true);
  tracker->TrackMSIErrorMessage("gm", "Error%00201603", "Error 1603. Fatal", true);
  tracker->TrackMSIErrorMessage("gm", "Note", "Note: 1: 2205", false);
  tracker->TrackMSIErrorMessage("gm", "Path", "C:\\Users\\anna\\AppData\\x.msi", false);
  tracker->TrackMSIErrorMessage("gm", "Path", "c:\\users\\anna\\x.msi", false);
  tracker->TrackMSIErrorMessage("gm", "Name", "Property(S): USERNAME = anna", false);
  tracker->TrackMSIErrorMessage("gm", "Company", "Property(S): COMPANYNAME = Acme", false);
  tracker->TrackAction("gm", "InstallFailed", "");
  tracker->Flush();
  std::vector<std::string> targets = Targets(5);
  ASSERT_EQ(targets.size(), 5u);  // keep-alive, two log lines, the action, flush's keep-alive
  EXPECT_EQ(targets[1], std::string(kBase) +
                            "&gmId=gm&msierror=Error%00201603&t=full&m=200&v=1.13.0.1"
                            "&rnd=0&ord=10000&cc=49");
  EXPECT_EQ(targets[2], std::string(kBase) +
                            "&gmId=gm&msimsg=Note&t=full&m=100&v=1.13.0.1&rnd=0&ord=10001&cc=49");
  EXPECT_NE(targets[3].find("&action=InstallFailed&"), std::string::npos);
}

TEST_F(ActionTrackerTest, SampleDivisorDecidesWhetherTheRunIsSampled) {
  std::unique_ptr<CActionTracker> tracker = MakeTracker(1700000150);  // random value 150
  // The random value 150 exceeds 10000 / 100 = 100.
  EXPECT_FALSE(tracker->IsSelected());                                // 10000 / 100 < 150
  struct Step {
    int divisor;
    int expected_divisor;
    bool sampled;
  };
  const Step steps[] = {
      {50, 50, true},     // 200 >= 150
      {60, 60, true},     // 166 >= 150
      {100, 100, false},  // 100 < 150
      {0, 1, true},       // 1 or less always samples
      {200, 200, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.divisor);
    tracker->SetSampleDivisor(step.divisor);
    EXPECT_EQ(tracker->GetSampleDivisor(), step.expected_divisor);
    EXPECT_EQ(tracker->IsSelected(), step.sampled);
  }
}

// With count 2, three GETs are sent, each followed by a 500 ms pause. The fake clock never
// advances, so the minimum, maximum and average are all 0.
TEST_F(ActionTrackerTest, ReachabilityProbeCountsAnswersWithStatus200) {
  std::unique_ptr<CActionTracker> tracker = MakeTracker(kSampledStart);
  server_.SetFile("/", "home page");
  EXPECT_EQ(tracker->ServerResponseStatistics(server_.Url("/"), "1", 2),
            "&rc1=3&ri1=0&rm1=0&ra1=0");
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(sleeper_.sleeps(),
            std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));

  FaultRule unavailable;
  unavailable.status = 503;
  server_.SetRule("/", unavailable);
  // Answers with status 503 count as failures, and so does a URL that cannot be parsed. Both cases
  // return an empty string.
  EXPECT_EQ(tracker->ServerResponseStatistics(server_.Url("/"), "", 2), "");
  EXPECT_EQ(tracker->ServerResponseStatistics("not a url", "", 2), "");
}

// The server accepts the request but never answers. The 2 s bound shows the destructor cancels the
// transfer instead of waiting for a connect or read timeout.
TEST_F(ActionTrackerTest, StopEndsASilentRequestPromptly) {
  FaultRule silent;
  silent.no_answer = true;
  server_.SetDefaultRule(silent);
  std::unique_ptr<CActionTracker> tracker = MakeTracker(kSampledStart);
  tracker->TrackAction("gm", "Start", "");
  ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(10)));
  // The request hangs; the destructor cancels it instead of waiting for a time-out.
  const auto started = std::chrono::steady_clock::now();
  tracker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace velm
