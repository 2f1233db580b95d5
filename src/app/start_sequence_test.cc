/*
 * Tests the version rule on a table of strings and the worker procedure against a local
 * fault-injecting HTTP server. Fake sleepers, a recording tracker and a recording window let each
 * test check the HTTP requests, the tracked actions, the pauses and the single posted message.
 */
#include "app/start_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/flow_constants.h"
#include "config/server_manager.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/recording_message_target.h"
#include "platform/platform_factory.h"
#include "platform/window_messages.h"
#include "support/fault_http_server.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

using ::testing::ElementsAre;

TEST(StartSequenceTest, VersionRule) {
  struct Case {
    const char* min_version;
    bool new_enough;
  } cases[] = {
      {"1.13", true},  {"1.13.99.7", true}, {"1.0", true},    {"1", true},
      {"0", true},     {"0.99", true},      {"abc", true},    {"", true},
      {"1.14", false}, {"1.14.0", false},   {"1.200", false}, {"2.0", false},
      {"2", false},    {"-1.0", false},     {"10.0", false},  {"1.99999999999", false},
      {"1.x", true},   {"01.013", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsOwnVersionNewEnough(c.min_version), c.new_enough) << c.min_version;
}

class StartSequenceThreadTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: http_ comes before owned_client_, whose options need
  // its address, and server_ comes before request_, which stores &server_. The request has GM id
  // "offer1" and an empty video site, so no probe runs.
  StartSequenceThreadTest()
      : server_(&client_, &sleeper_, Settings()), request_{"offer1",  "",       &window_,
                                                           &tracker_, &server_, &pauses_} {}

  static ServerSettings Settings() {
    ServerSettings settings;
    settings.discovery_url = "http://www.velm.example/update10.php";
    settings.domain_suffix = ".velm.example";
    return settings;
  }
  static HttpClientOptions Options(const std::string& address) {
    HttpClientOptions options;
    // Both hosts resolve to the local fault server, so no request leaves the machine.
    options.connect_to = {"www.velm.example:80:" + address, "dl.velm.example:80:" + address};
    return options;
  }
  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const auto& a : tracker_.actions())
      actions.push_back(a.action);
    return actions;
  }

  // Unsetting http_proxy keeps the client from routing the local requests through a proxy.
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
  testing::FaultHttpServer http_;
  std::unique_ptr<HttpClient> owned_client_ = CreateHttpClient(Options(http_.Address()));
  HttpClient& client_ = *owned_client_;
  // sleeper_ is the server manager's discovery sleeper, and pauses_ is the request's. Keeping them
  // apart lets the tests count discovery waits and failure pauses separately.
  FakeSleeper sleeper_;
  FakeSleeper pauses_;
  CServerManager server_;
  RecordingActionTracker tracker_;
  RecordingMessageTarget window_;
  StartRequest request_;
};

TEST_F(StartSequenceThreadTest, EmptyGmIdMakesNoRequest) {
  request_.gm_id.clear();
  // An empty GM id fails before any server call, with the failure box suppressed while closing.
  EXPECT_EQ(StartSequenceThreadProc(request_), WM_START_FAILED);
  EXPECT_TRUE(http_.requests().empty());
  EXPECT_THAT(Actions(), ElementsAre("Start", "GmIdFail"));
  ASSERT_EQ(window_.messages().size(), 1u);
  EXPECT_EQ(window_.messages()[0].lparam, kIdsInternalConfigurationError);
  EXPECT_EQ(window_.messages()[0].wparam, kStartFailedUnlessClosing);
}

TEST_F(StartSequenceThreadTest, ServerErrorCodeIsEscapedAfterFourTries) {
  testing::FaultRule answer;
  answer.body = "not a prefix";
  http_.SetRule("/update10.php", answer);
  EXPECT_EQ(StartSequenceThreadProc(request_), WM_START_FAILED);
  EXPECT_EQ(http_.requests().size(), 4u);
  EXPECT_THAT(Actions(), ElementsAre("Start", "ServerPrefixFail"));
  // The body is never accepted as a prefix, so all four tries run and its spaces appear escaped in
  // the tracked parameter.
  EXPECT_EQ(tracker_.actions()[1].extra, "&sperr=not%0020a%0020prefix");
  EXPECT_EQ(window_.messages()[0].lparam, kIdsFailedToDownload);
  // Three discovery pauses of 4 s, then the pause before the message.
  EXPECT_EQ(sleeper_.sleeps().size(), 3u);
  // The one pause on pauses_ is the failure pause before WM_START_FAILED.
  EXPECT_THAT(pauses_.sleeps(), ElementsAre(std::chrono::milliseconds(1000)));
}

TEST_F(StartSequenceThreadTest, MinimumVersionDecidesTheContinuation) {
  testing::FaultRule prefix;
  prefix.body = "http://dl.velm.example";
  http_.SetRule("/update10.php", prefix);
  struct Case {
    const char* min_version;  // nullptr: no answer (404)
    uint32_t posted;
    uintptr_t wparam;
  } cases[] = {
      {"1.13.4", WM_START_DOWNLOAD, 0},
      {"1.14", WM_START_SELF_UPDATE, 0},
      {nullptr, WM_START_FAILED, kStartFailedAlways},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_version ? c.min_version : "none");
    testing::FaultRule version;
    version.status = c.min_version ? 200 : 404;
    version.body = c.min_version ? c.min_version : "";
    http_.SetRule("/stubinfo/stubinstaller_paid/MinVersion.txt", version);
    // A fresh window per case means each case counts only its own single message.
    RecordingMessageTarget window;
    request_.window = &window;
    EXPECT_EQ(StartSequenceThreadProc(request_), c.posted);
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_EQ(window.messages()[0].wparam, c.wparam);
  }
  // The video site answers (the recording tracker's probe answers for any address).
  request_.video_site = "http://video.example/";
  // A non-empty probe result makes the site reachable, which the worker reports as wparam 1.
  tracker_.set_probe_result("&rc=3");
  http_.SetRule("/stubinfo/stubinstaller_paid/MinVersion.txt", {200, "", "1.13"});
  RecordingMessageTarget window;
  request_.window = &window;
  EXPECT_EQ(StartSequenceThreadProc(request_), WM_START_DOWNLOAD);
  EXPECT_EQ(window.messages()[0].wparam, 1u);
}

}  // namespace
}  // namespace velm
