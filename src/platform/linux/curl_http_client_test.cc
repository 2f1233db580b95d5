/*
 * Exercises CurlHttpClient against loopback servers: an nginx instance for plain and ranged GET,
 * HEAD and https, and a fault-injecting server for stalls, cut connections, redirects, silent
 * answers and a proxy. Each test builds a client, either through MakeClient or from Settings
 * through CurlHttpClientOptionsFromSettings. It then opens a transfer and calls Send before any
 * Read, and checks status codes, headers, the sizes Read hands out and the HttpErrorKind of
 * failures. Read returns a byte count, 0 at the end of the body and a negative number on failure,
 * as ReadAll relies on. The fixture's ScopedEnv members clear the environment's proxy variables
 * for every test unless a test sets one itself.
 */
#include "platform/linux/curl_http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fault_http_server.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using testing::FaultHttpServer;
using testing::FaultRule;
using testing::NginxServer;
using testing::ScopedEnv;

// Every test talks to loopback servers directly unless it sets a proxy itself.
class CurlHttpClientTest : public ::testing::Test {
 protected:
  // Each member is built with nullptr for one proxy variable name and lives as long as the test.
  // Lower- and upper-case spellings are listed separately because they are distinct variables.
  ScopedEnv no_http_proxy_{"http_proxy", nullptr};
  ScopedEnv no_https_proxy_{"https_proxy", nullptr};
  ScopedEnv no_upper_https_proxy_{"HTTPS_PROXY", nullptr};
  ScopedEnv no_all_proxy_{"ALL_PROXY", nullptr};
  ScopedEnv no_lower_all_proxy_{"all_proxy", nullptr};

  // The braces fill user_agent, connect_to and extra_ca_files in declaration order, so
  // receive_timeout keeps kDefaultHttpReceiveTimeout. The client is returned as a prvalue, which
  // C++17 builds directly in the caller.
  static CurlHttpClient MakeClient(std::vector<std::string> connect_to = {},
                                   std::vector<std::string> extra_ca_files = {}) {
    return CurlHttpClient(
        {"VelmInstaller/1.13.0.1", std::move(connect_to), std::move(extra_ca_files)});
  }

  // Reads the whole body in pieces of `piece` bytes; nullopt on failure.
  static std::optional<std::string> ReadAll(HttpTransfer& transfer, size_t piece = 32768) {
    // One buffer is reused for every Read; only its first n bytes are appended, because a Read may
    // return fewer than `piece` bytes.
    std::string body, buffer(piece, '\0');
    for (;;) {
      long long n = transfer.Read(buffer.data(), buffer.size());
      if (n < 0)
        return std::nullopt;
      if (n == 0)
        return body;
      body.append(buffer.data(), static_cast<size_t>(n));
    }
  }
};

// The letter depends on both i*7 and i/251, so bytes taken from the wrong offset differ from the
// expected text. For example, i=0 gives 'a', i=1 gives 'h' and i=251 gives (1757+1)%26=16, which
// is 'q'.
std::string TestContent(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return content;
}

TEST_F(CurlHttpClientTest, GetRangeAndHeadAgainstNginx) {
  NginxServer nginx;
  const std::string content = TestContent(200000);
  nginx.WriteFile("/stubinfo/files/data.bin", content);
  CurlHttpClient client = MakeClient();

  auto whole = client.Open({"GET", nginx.Url("/stubinfo/files/data.bin")});
  ASSERT_TRUE(whole->Send()) << whole->error().message;
  EXPECT_EQ(whole->status_code(), 200);
  // The header is looked up as "content-length" here and as "Content-Length" below, so the lookup
  // must ignore case.
  EXPECT_EQ(whole->ResponseHeader("content-length"), "200000");
  EXPECT_EQ(ReadAll(*whole, 32768), content);

  auto ranged =
      client.Open({"GET", nginx.Url("/stubinfo/files/data.bin"), {{"Range", "bytes=150000-"}}});
  ASSERT_TRUE(ranged->Send());
  EXPECT_EQ(ranged->status_code(), 206);
  // The range runs from 150000 to 199999, which is 50000 bytes, read below in 50 pieces of 1000.
  EXPECT_EQ(ranged->ResponseHeader("Content-Range"), "bytes 150000-199999/200000");
  EXPECT_EQ(ReadAll(*ranged, 1000), content.substr(150000));

  auto head = client.Open({"HEAD", nginx.Url("/stubinfo/files/data.bin")});
  ASSERT_TRUE(head->Send());
  EXPECT_EQ(head->status_code(), 200);
  EXPECT_EQ(head->ResponseHeader("Content-Length"), "200000");
  char byte;
  // A HEAD response has no body, so the first Read already returns 0 even though Content-Length
  // says 200000.
  EXPECT_EQ(head->Read(&byte, 1), 0);

  auto missing = client.Open({"GET", nginx.Url("/nothing-here")});
  ASSERT_TRUE(missing->Send());
  EXPECT_EQ(missing->status_code(), 404);
  EXPECT_EQ(missing->ResponseHeader("Content-Range"), std::nullopt);

  // The access log shows what nginx received, which proves that the Range header and the HEAD
  // method went out as written.
  const std::string log = nginx.AccessLog();
  EXPECT_NE(log.find("GET /stubinfo/files/data.bin 206 \"bytes=150000-\""), std::string::npos)
      << log;
  EXPECT_NE(log.find("HEAD /stubinfo/files/data.bin 200"), std::string::npos) << log;
}

// The download engine writes the file in the pieces Read hands out: every Read fills the whole
// buffer but the last, however libcurl splits the body (its receive buffer is larger than a
// piece, so one read of the socket serves several pieces, and a piece can span two reads).
TEST_F(CurlHttpClientTest, ReadFillsWholePiecesUntilTheEnd) {
  NginxServer nginx;
  // The body is 3*1048576+12345 = 3158073 bytes, which is not a multiple of any tested piece.
  const std::string content = TestContent(3 * 1024 * 1024 + 12345);
  nginx.WriteFile("/pieces.bin", content);
  CurlHttpClient client = MakeClient();
  // 1000 and 32768 are smaller than libcurl's receive buffer and 700000 is larger, so pieces are
  // checked in both directions.
  for (const size_t piece : {size_t{32768}, size_t{1000}, size_t{700000}}) {
    SCOPED_TRACE(piece);
    auto transfer = client.Open({"GET", nginx.Url("/pieces.bin")});
    ASSERT_TRUE(transfer->Send()) << transfer->error().message;
    std::string body, buffer(piece, '\0');
    std::vector<long long> sizes;
    for (long long n; (n = transfer->Read(buffer.data(), buffer.size())) > 0;) {
      sizes.push_back(n);
      body.append(buffer.data(), static_cast<size_t>(n));
    }
    ASSERT_EQ(body, content);
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
      ASSERT_EQ(sizes[i], static_cast<long long>(piece)) << "piece " << i;
    // (size-1)%piece+1 gives the size of the final short piece and gives `piece` on an exact
    // multiple. With piece=1000, 3158072%1000+1 = 73; with 32768, 3158072%32768+1 = 12345.
    EXPECT_EQ(sizes.back(), static_cast<long long>((content.size() - 1) % piece + 1));
  }
}

TEST_F(CurlHttpClientTest, ConnectToServesNamedHostsFromLoopbackAndSendsUserAgent) {
  FaultHttpServer server;
  server.SetFile("/update10.php", "http://dl.velm.example/base");
  CurlHttpClient client = MakeClient({"www.velm.example:80:" + server.Address()});
  int status = 0;
  std::string body;
  HttpError error;
  ASSERT_TRUE(
      FetchUrl(client, {"GET", "http://www.velm.example/update10.php"}, 99, &status, &body, &error))
      << error.message;
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "http://dl.velm.example/base");
  ASSERT_EQ(server.requests().size(), 1u);
  // The server's header map is looked up with lower-case names, and the Host header must still
  // carry the mapped name rather than the loopback address.
  EXPECT_EQ(server.requests()[0].headers["host"], "www.velm.example");
  EXPECT_EQ(server.requests()[0].headers["user-agent"], "VelmInstaller/1.13.0.1");
}

TEST_F(CurlHttpClientTest, HttpsIsVerifiedAgainstSystemAndExtraAnchors) {
  testing::ScopedTempDir dir;
  const std::string cert = dir.Child("dl.pem"), key = dir.Child("dl.key");
  testing::MakeSelfSignedCertificate("dl.velm.example", cert, key);
  NginxServer nginx({cert, key});
  nginx.WriteFile("/f.txt", "secret-free content");
  const std::string mapping = "dl.velm.example:443:" + nginx.Address();

  CurlHttpClient untrusting = MakeClient({mapping});
  auto refused = untrusting.Open({"GET", "https://dl.velm.example/f.txt"});
  // Without the extra anchor the self-signed certificate is rejected at Send, and the failure is
  // reported as an internet error whose text mentions the certificate.
  EXPECT_FALSE(refused->Send());
  EXPECT_EQ(refused->error().kind, HttpErrorKind::kInternet);
  EXPECT_NE(refused->error().message.find("certificate"), std::string::npos)
      << refused->error().message;

  CurlHttpClient trusting = MakeClient({mapping}, {cert});
  int status = 0;
  std::string body;
  HttpError error;
  ASSERT_TRUE(
      FetchUrl(trusting, {"GET", "https://dl.velm.example/f.txt"}, 1000, &status, &body, &error))
      << error.message;
  EXPECT_EQ(body, "secret-free content");

  // The name check stays on: the anchor does not make another host name acceptable.
  CurlHttpClient wrong_name = MakeClient({"other.velm.example:443:" + nginx.Address()}, {cert});
  auto mismatch = wrong_name.Open({"GET", "https://other.velm.example/f.txt"});
  EXPECT_FALSE(mismatch->Send());
}

TEST_F(CurlHttpClientTest, CancelFromAnotherThreadEndsAStalledRead) {
  FaultHttpServer server;
  server.SetFile("/big.bin", TestContent(100000));
  FaultRule stall;
  stall.stall = true;
  stall.stall_after = 1000;
  server.SetRule("/big.bin", stall);
  CurlHttpClient client = MakeClient();
  auto transfer = client.Open({"GET", server.Url("/big.bin")});
  ASSERT_TRUE(transfer->Send());
  std::string buffer(32768, '\0');
  // The first 1000 bytes come, then the server goes silent; the read blocks until cancelled.
  std::thread canceller([&] {
    // The delay is meant to let Read block on the silent server before Cancel arrives from the
    // other thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    transfer->Cancel();
  });
  long long n = transfer->Read(buffer.data(), buffer.size());
  canceller.join();
  // The 1000 bytes received before the stall are handed out by the interrupted Read. Only the next
  // Read reports the cancellation.
  EXPECT_EQ(n, 1000);
  EXPECT_EQ(transfer->Read(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(transfer->error().kind, HttpErrorKind::kCancelled);
}

TEST_F(CurlHttpClientTest, ASilentServerEndsTheRequestAfterTheReceiveTimeOut) {
  FaultHttpServer server;
  server.SetFile("/stalls.bin", TestContent(100000));
  FaultRule stall;
  stall.stall = true;
  stall.stall_after = 1000;
  server.SetRule("/stalls.bin", stall);
  FaultRule silent;
  silent.no_answer = true;
  server.SetRule("/update10.php", silent);
  Settings settings;
  // This sets a 1-second time-out, which lies inside the accepted range of 1 to 3600 seconds.
  settings.Set("http_receive_timeout_seconds", "1");
  std::vector<std::string> problems;
  CurlHttpClient client(CurlHttpClientOptionsFromSettings(settings, "UA", &problems));
  ASSERT_TRUE(problems.empty());

  // No answer at all: Send gives up, as an internet failure that says why.
  auto discovery = client.Open({"GET", server.Url("/update10.php")});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(discovery->Send());
  // The 10-second bound only checks that Send ends near the 1-second time-out and does not wait
  // for a longer one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(discovery->error().kind, HttpErrorKind::kInternet);
  EXPECT_NE(discovery->error().message.find("no data received for 1 seconds"), std::string::npos)
      << discovery->error().message;

  // Silent in the middle of the body: the bytes that came are handed out, then the failure.
  auto body = client.Open({"GET", server.Url("/stalls.bin")});
  ASSERT_TRUE(body->Send());
  std::string buffer(32768, '\0');
  EXPECT_EQ(body->Read(buffer.data(), buffer.size()), 1000);
  EXPECT_EQ(body->Read(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(body->error().kind, HttpErrorKind::kInternet);

  // A caller that comes back late for the rest is not taken for a silent server: the time-out
  // counts only the time spent waiting.
  server.ClearRules();
  auto slow_reader = client.Open({"GET", server.Url("/stalls.bin")});
  ASSERT_TRUE(slow_reader->Send());
  // The caller waits 1200 ms, which is 200 ms past the time-out, before reading. The whole body
  // must still arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(ReadAll(*slow_reader), TestContent(100000));
}

TEST(CurlHttpClientOptionsTest, ReceiveTimeOutComesFromTheSettingsWithinItsRange) {
  const struct {
    const char* value;
    long long expected_ms;
    bool problem;
  } cases[] = {
      {"30", 30000, false}, {"5", 5000, false},    {"3600", 3600000, false}, {"0", 30000, true},
      {"-2", 30000, true},  {"3601", 30000, true}, {"abc", 30000, true},     {"10s", 30000, true},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.Set("http_receive_timeout_seconds", c.value);
    std::vector<std::string> problems;
    CurlHttpClientOptions options = CurlHttpClientOptionsFromSettings(settings, "UA", &problems);
    EXPECT_EQ(options.receive_timeout.count(), c.expected_ms) << c.value;
    EXPECT_EQ(problems.size(), c.problem ? 1u : 0u) << c.value;
  }
}

TEST_F(CurlHttpClientTest, NetworkFailuresAreInternetErrorsWithTheLibraryText) {
  FaultHttpServer server;
  server.SetFile("/cut.bin", TestContent(50000));
  FaultRule cut;
  cut.cut_after = 20000;
  server.SetRule("/cut.bin", cut);
  FaultRule to_ftp;
  to_ftp.status = 302;
  to_ftp.location = "ftp://127.0.0.1/x";
  server.SetRule("/to-ftp", to_ftp);
  FaultRule to_file;
  to_file.status = 302;
  to_file.location = "/cut.bin";
  server.SetRule("/moved", to_file);
  CurlHttpClient client = MakeClient();

  // A connection cut short: the bytes that came are handed out, then the failure.
  auto cut_transfer = client.Open({"GET", server.Url("/cut.bin")});
  ASSERT_TRUE(cut_transfer->Send());
  std::string buffer(50000, '\0');
  // The buffer is as large as the whole file, so the first Read returning 20000 shows that the
  // bytes before the cut are delivered rather than dropped.
  EXPECT_EQ(cut_transfer->Read(buffer.data(), buffer.size()), 20000);
  EXPECT_EQ(cut_transfer->Read(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(cut_transfer->error().kind, HttpErrorKind::kInternet);
  EXPECT_FALSE(cut_transfer->error().message.empty());

  // Redirects are followed within http, never to another scheme.
  auto moved = client.Open({"GET", server.Url("/moved"), {{"Range", "bytes=0-9"}}});
  ASSERT_TRUE(moved->Send());
  EXPECT_EQ(moved->status_code(), 206);
  auto ftp = client.Open({"GET", server.Url("/to-ftp")});
  EXPECT_FALSE(ftp->Send());
  EXPECT_EQ(ftp->error().kind, HttpErrorKind::kInternet);

  // Nobody listening.
  std::string refused_url;
  {
    // The server exists only inside this block, so refused_url names an address that nobody serves
    // once the block ends.
    FaultHttpServer gone;
    refused_url = gone.Url("/x");
  }
  auto refused = client.Open({"GET", refused_url});
  EXPECT_FALSE(refused->Send());
  EXPECT_EQ(refused->error().kind, HttpErrorKind::kInternet);
  EXPECT_FALSE(refused->error().message.empty());
}

TEST_F(CurlHttpClientTest, UsesTheProxyOfTheEnvironment) {
  FaultHttpServer proxy;
  proxy.SetFile("/update10.php", "via proxy");
  // proxy.Url("") gives the proxy server's base URL as the http_proxy value.
  ScopedEnv http_proxy("http_proxy", proxy.Url("").c_str());
  ScopedEnv no_proxy("no_proxy", "local.velm.example");
  CurlHttpClient client = MakeClient();
  int status = 0;
  std::string body;
  ASSERT_TRUE(FetchUrl(client, {"GET", "http://www.velm.example/update10.php"}, 99, &status, &body,
                       nullptr));
  EXPECT_EQ(body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxied request carries the absolute URL as its target, which is how the proxy sees the
  // original host.
  EXPECT_EQ(proxy.requests()[0].target, "http://www.velm.example/update10.php");

  // A host named in no_proxy is reached directly (here: nowhere, so the request fails).
  EXPECT_FALSE(
      FetchUrl(client, {"GET", "http://local.velm.example:1/x"}, 99, &status, &body, nullptr));
  // The count is still 1, which shows that the no_proxy host never went through the proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(CurlHttpClientOptionsTest, ReadsMappingAndAnchorsFromSettings) {
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.Child("ca.pem"), "x");
  Settings settings;
  // The spaces around the second entry and around its "=" are trimmed. "nohost" has no port, 99999
  // is out of port range and "b" has no port, so these three entries are rejected.
  settings.Set("http_connect_to",
               "www.velm.example:80=127.0.0.1:8080, dl.velm.example:443 = 127.0.0.1:8443,"
               "nohost=127.0.0.1:1, a:99999=b:1, a:1=b");
  settings.Set("tls_extra_ca_files", dir.Child("ca.pem") + "," + dir.Child("missing.pem"));
  std::vector<std::string> problems;
  CurlHttpClientOptions options = CurlHttpClientOptionsFromSettings(settings, "UA", &problems);
  EXPECT_EQ(options.connect_to, (std::vector<std::string>{"www.velm.example:80:127.0.0.1:8080",
                                                          "dl.velm.example:443:127.0.0.1:8443"}));
  EXPECT_EQ(options.extra_ca_files, std::vector<std::string>{dir.Child("ca.pem")});
  // The four problems are the three rejected mappings plus missing.pem, which does not exist.
  EXPECT_EQ(problems.size(), 4u);
}

}  // namespace
}  // namespace velm
