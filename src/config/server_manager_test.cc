/*
 * Drives CServerManager against a local fault HTTP server that answers both velm.example host
 * names, with a fake sleeper recording retry pauses. Each test builds managers from the same fixed
 * settings, sets per-path rules on the server, then runs discovery, the minimum-version fetch or
 * the address builders and checks results, error codes, pauses and the requests the server saw.
 */
#include "config/server_manager.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/platform_factory.h"
#include "support/fault_http_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using testing::FaultHttpServer;
using testing::FaultRule;

// Discovery asks www.velm.example and the download server is dl.velm.example; both names are
// served by the fault server through the connect-to mapping.
class ServerManagerTest : public ::testing::Test {
 protected:
  // server_ is declared before client_, so it is already constructed when its address goes into
  // the client's host mapping.
  ServerManagerTest()
      : client_(CreateHttpClient({"VelmInstaller/test",
                                  {"www.velm.example:80:" + server_.Address(),
                                   "dl.velm.example:80:" + server_.Address()},
                                  {}})) {}

  CServerManager MakeManager() {
    ServerSettings settings;
    settings.discovery_url = "http://www.velm.example/update10.php";
    settings.domain_suffix = ".velm.example";
    settings.download_page_origin = "https://www.velm.example";
    settings.partner_download_page_origin = "https://partner.velm.example";
    return CServerManager(client_.get(), &sleeper_, settings);
  }

  void Answer(const std::string& path, const std::string& body, int status = 200) {
    FaultRule rule;
    rule.status = status;
    rule.body = body;
    server_.SetRule(path, rule);
  }

  // Declared before every other member, so the http_proxy setting it holds is in place when the
  // client is created.
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
  FaultHttpServer server_;
  std::unique_ptr<HttpClient> client_;
  FakeSleeper sleeper_;
};

TEST_F(ServerManagerTest, DiscoveryAnswersAreAcceptedOrRejectedByTheRules) {
  const std::string padded98 = "http://dl.velm.example/" + std::string(75, 'a');
  const std::string padded99 = padded98 + "a";
  struct Case {
    std::string answer;
    int status;
    std::string prefix;      // empty: rejected
    std::string error_code;  // expected when rejected
  };
  // Traces: a trailing slash is dropped before acceptance; answers with CR, LF or spaces fail the
  // byte scan but report the trimmed text; the million-byte answer is read as 99 bytes, which are
  // both the rejected length and the whole error code; statuses outside 2xx give "http-" plus the
  // status.
  const Case cases[] = {
      {"http://dl.velm.example/base/", 200, "http://dl.velm.example/base", ""},
      {"  http://dl.velm.example\r\n", 200, "", "http://dl.velm.example"},
      {"http://dl.velm.example/base\n", 200, "", "http://dl.velm.example/base"},
      {"http://dl.velm.example.evil.test/x", 200, "", "http://dl.velm.example.evil.test/x"},
      {"http://evil.test/.velm.example/", 200, "", "http://evil.test/.velm.example"},
      {"http://dl-1.velm.example/x", 200, "", "http://dl-1.velm.example/x"},
      {"http://dl.velm.example:8080/x", 200, "", "http://dl.velm.example:8080/x"},
      {"ftp://dl.velm.example/x", 200, "", "ftp://dl.velm.example/x"},
      // The scan from the eighth byte on leaves https only without a path.
      {"https://dl.velm.example", 200, "", "https://dl.velm.example"},
      {padded98, 200, padded98, ""},
      {padded99, 200, "", padded99},
      {std::string(1000000, 'A'), 200, "", std::string(99, 'A')},
      {"http://dl.velm.example/\x01\xff", 200, "", "http://dl.velm.example/\x01\xff"},
      {"", 200, "", "EmptyPrefix"},
      {"http://dl.velm.example", 404, "", "http-404"},
      {"http://dl.velm.example", 503, "", "http-503"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters so the million-byte case stays readable in failure output.
    SCOPED_TRACE(c.answer.substr(0, 120));
    Answer("/update10.php", c.answer, c.status);
    // A fresh manager per case starts with no prefix and no error code, so no case waits or reuses
    // an earlier prefix.
    CServerManager manager = MakeManager();
    EXPECT_EQ(manager.GetServerUrl(), !c.prefix.empty());
    EXPECT_EQ(manager.server_prefix(), c.prefix);
    EXPECT_EQ(manager.GetServerErrorCode(), c.error_code);
  }
}

// A redirect to ftp and the cut rule both fail inside the transfer rather than through a status,
// so the code only has to start with "Iexc"; rfind at position 0 tests that prefix.
TEST_F(ServerManagerTest, TransportFailuresBecomeInternetErrorCodes) {
  FaultRule to_ftp;
  to_ftp.status = 302;
  to_ftp.location = "ftp://dl.velm.example/x";
  server_.SetRule("/update10.php", to_ftp);
  CServerManager manager = MakeManager();
  EXPECT_FALSE(manager.GetServerUrl());
  EXPECT_EQ(manager.GetServerErrorCode().rfind("Iexc", 0), 0u) << manager.GetServerErrorCode();

  FaultRule cut;
  cut.body = "http://dl.velm.example/base";
  cut.cut_after = 0;
  server_.SetRule("/update10.php", cut);
  CServerManager cut_manager = MakeManager();
  EXPECT_FALSE(cut_manager.GetServerUrl());
  EXPECT_EQ(cut_manager.GetServerErrorCode().rfind("Iexc", 0), 0u)
      << cut_manager.GetServerErrorCode();
}

// One manager across three calls: the failure leaves an error code, so the second call sleeps 4 s
// once and then succeeds and clears it; the third returns the kept prefix with no request and no
// pause.
TEST_F(ServerManagerTest, RetriesWaitAfterFailuresAndSuccessIsKept) {
  Answer("/update10.php", "", 503);
  CServerManager manager = MakeManager();
  EXPECT_FALSE(manager.GetServerUrl());
  EXPECT_TRUE(sleeper_.sleeps().empty());  // the first call never waits

  Answer("/update10.php", "http://dl.velm.example/base");
  EXPECT_TRUE(manager.GetServerUrl());
  EXPECT_EQ(sleeper_.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(4)});
  EXPECT_EQ(manager.GetServerErrorCode(), "");

  const size_t requests = server_.requests().size();
  EXPECT_TRUE(manager.GetServerUrl());
  EXPECT_EQ(server_.requests().size(), requests);  // no request after a success
  EXPECT_EQ(sleeper_.sleeps().size(), 1u);
  // The last request is the discovery one, sent with the discovery host name.
  EXPECT_EQ(server_.requests().back().headers["host"], "www.velm.example");
}

TEST_F(ServerManagerTest, MinimumVersionAnswers) {
  struct Case {
    std::string answer;
    int status;
    std::string version;
  };
  const Case cases[] = {
      {"1.13.0.2\r\n", 200, "1.13.0.2"},
      {"1.14\nrest is ignored", 200, "1.14"},
      {"1.14 \n", 200, ""},
      {"1.x", 200, ""},
      {"", 200, ""},
      {std::string(5000, '1'), 200, std::string(99, '1')},
      {"1.20", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    // The path carries "/base" because the prefix set below ends there and MinVersionUrl appends
    // kMinVersionPath to it.
    Answer("/base/stubinfo/stubinstaller_paid/MinVersion.txt", c.answer, c.status);
    CServerManager manager = MakeManager();
    manager.SetServerPrefix("http://dl.velm.example/base");
    EXPECT_EQ(manager.GetMinVersion(), c.version);
  }

  // An https prefix never yields a minimum version, and asks nothing.
  server_.ClearRequests();
  // IsPlainHttpUrl rejects the https address before anything is sent, which the cleared request
  // list confirms.
  CServerManager https = MakeManager();
  https.SetServerPrefix("https://dl.velm.example/base");
  EXPECT_EQ(https.GetMinVersion(), "");
  EXPECT_TRUE(server_.requests().empty());
}

// SetServerPrefix supplies the prefix directly, so these checks send no request; the download
// pages come from the settings origins instead.
TEST_F(ServerManagerTest, AddressesFollowThePrefix) {
  CServerManager manager = MakeManager();
  manager.SetServerPrefix("http://dl.velm.example/base");
  EXPECT_EQ(manager.ConfigurationUrl("demo"),
            "http://dl.velm.example/base/stubinfo/demo/VelmInstaller2.xml");
  EXPECT_EQ(manager.ConfigurationHashUrl("demo"),
            "http://dl.velm.example/base/stubinfo/demo/VelmInstaller2.hash");
  EXPECT_EQ(manager.DataFileUrl("demo", "Setup.exe"),
            "http://dl.velm.example/base/stubinfo/demo/files/Setup.exe");
  EXPECT_EQ(manager.NewerInstallerUrl(),
            "http://dl.velm.example/base/stubinfo/stubinstaller_paid/VelmInstaller.exe");
  EXPECT_EQ(manager.NewerInstallerDigestUrl(),
            "http://dl.velm.example/base/stubinfo/stubinstaller_paid/VelmInstaller.md5");
  EXPECT_EQ(manager.DownloadPageUrl("42"), "https://www.velm.example/download.php?id=42");
  EXPECT_EQ(manager.PartnerDownloadPageUrl("OfferHub"),
            "https://partner.velm.example/r/download-pc-installer");
  EXPECT_EQ(manager.PartnerDownloadPageUrl("demo"), "");
}

}  // namespace
}  // namespace velm
