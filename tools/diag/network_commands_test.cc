// velm-diag discover and min-version against the fault server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/fault_http_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using testing::FaultHttpServer;
using testing::FaultRule;

// Holds the exit code and standard output of one velm-diag run. exit_code is -1 when the process
// did not end normally.
struct Result {
  int exit_code;
  std::string output;
};

// Runs velm-diag with `args` (no quoting needed for the values used here).
Result RunDiag(const std::string& args) {
  // Standard error is discarded, so output holds only standard output, which is what the tests
  // compare.
  const std::string command = std::string(VELM_DIAG) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output.append(buffer, n);
  const int status = pclose(pipe);
  // WIFEXITED is false when a signal ended the process, and that case reports -1 instead of a
  // status byte.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class DiagNetworkTest : public ::testing::Test {
 protected:
  DiagNetworkTest() {
    // Routes both host names the tool uses to the fault server, so discovery and downloads reach
    // it instead of the network. Members are built in declaration order, so server_ and
    // settings_file_ are ready by the time this body runs.
    testing::WriteFile(settings_file_,
                       "http_connect_to = www.velm.example:80=" + server_.Address() +
                           ", dl.velm.example:80=" + server_.Address() + "\n");
  }
  void Answer(const std::string& path, const std::string& body, int status = 200) {
    FaultRule rule;
    rule.status = status;
    rule.body = body;
    server_.SetRule(path, rule);
  }

  FaultHttpServer server_;
  testing::ScopedTempDir dir_;
  std::string settings_file_ = dir_.Child("velm.conf");
  // Points the tool at the fixture's settings file while the fixture lives. It must be declared
  // after settings_file_, whose string it uses.
  testing::ScopedEnv settings_{"VELM_SETTINGS", settings_file_.c_str()};
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
};

TEST_F(DiagNetworkTest, DiscoverPrintsThePrefixOrTheErrorCode) {
  Answer("/update10.php", "http://dl.velm.example/base/");
  // The trailing slash of the served answer is dropped from the printed prefix.
  EXPECT_EQ(RunDiag("discover").output, "http://dl.velm.example/base\n");
  EXPECT_EQ(RunDiag("discover").exit_code, 0);

  Answer("/update10.php", "", 404);
  Result failed = RunDiag("discover");
  EXPECT_EQ(failed.exit_code, 1);
  // A 404 from the endpoint prints the code http-404 and exits 1.
  EXPECT_EQ(failed.output, "http-404\n");

  // The options override the settings: another endpoint and another suffix.
  Answer("/other.php", "http://dl.other.test/x");
  Result other = RunDiag("discover --url " + server_.Url("/other.php") + " --suffix .other.test");
  EXPECT_EQ(other.exit_code, 0);
  EXPECT_EQ(other.output, "http://dl.other.test/x\n");
  // Under the settings' suffix the same answer is rejected and is itself the error code.
  Result rejected = RunDiag("discover --url " + server_.Url("/other.php"));
  EXPECT_EQ(rejected.exit_code, 1);
  // The printed text equals the served answer, yet the exit code is 1, so the exit code is what
  // tells success from rejection here.
  EXPECT_EQ(rejected.output, "http://dl.other.test/x\n");
}

TEST_F(DiagNetworkTest, MinVersionPrintsTheVersionOrNothing) {
  Answer("/base/stubinfo/stubinstaller_paid/MinVersion.txt", "1.14.0.1\r\n");
  Result given = RunDiag("min-version --prefix http://dl.velm.example/base");
  EXPECT_EQ(given.exit_code, 0);
  // The CR LF at the end of the served version does not reach the output.
  EXPECT_EQ(given.output, "1.14.0.1\n");

  Answer("/update10.php", "http://dl.velm.example/base");
  EXPECT_EQ(RunDiag("min-version").output, "1.14.0.1\n");

  Answer("/base/stubinfo/stubinstaller_paid/MinVersion.txt", "1.14 beta");
  Result invalid = RunDiag("min-version --prefix http://dl.velm.example/base");
  EXPECT_EQ(invalid.exit_code, 1);
  // A version text that is not accepted prints nothing at all and exits 1.
  EXPECT_EQ(invalid.output, "");
}

}  // namespace
}  // namespace velm
