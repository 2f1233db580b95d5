// The whole-run tests' fixture: one user's machine (a home folder, a temp folder, the deployment
// settings) on which the real installer program is started as a process, against the demo
// offer's server tree on nginx. Shared by the whole-run test programs.
#ifndef VELM_TESTS_E2E_WHOLE_RUN_FIXTURE_H_
#define VELM_TESTS_E2E_WHOLE_RUN_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace velm {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

inline const std::string kTree = std::string(VELM_DEMO_OFFER) + "/tree";
inline const std::string kMainPackage = "/stubinfo/velmdemo/files/VelmDemoSuite.msi";

// The exit status of the process `pid`, waiting at most `limit`; -1 when it had to be killed.
inline int WaitFor(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "The installer did not end within " << limit.count() << " s";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The tracked actions in request targets, in order: the "action" parameter of every tracking
// request.
inline std::vector<std::string> ActionsIn(const std::vector<std::string>& targets) {
  std::vector<std::string> actions;
  static const std::regex action("[?&]action=([^& ]*)");
  for (const std::string& target : targets) {
    std::smatch match;
    if (target.find("/update10l.php") != std::string::npos &&
        std::regex_search(target, match, action)) {
      actions.push_back(match[1]);
    }
  }
  return actions;
}

// One user's machine: a home folder, a temp folder, the deployment settings, and the installer
// started as a process with only these in its environment.
class WholeRunTest : public ::testing::Test {
 protected:
  WholeRunTest() {
    fs::create_directories(Home());
    fs::create_directories(dir_.Child("tmp"));
    fs::create_directories(dir_.Child("run"));
    // The installer runs from a folder of its own, as a downloaded one does: it writes its local
    // page beside itself, which runs of other tests must not share.
    fs::create_directories(dir_.Child("bin"));
    std::error_code linked;
    fs::create_hard_link(VELM_INSTALLER, Installer(), linked);
    if (linked)
      fs::copy_file(VELM_INSTALLER, Installer());
  }
  std::string Installer() const { return dir_.Child("bin/VelmInstaller"); }

  std::string Home() const { return dir_.Child("home"); }
  std::string WorkingFolder(const std::string& gm) const {
    return Home() + "/.local/share/Velm/VelmInstaller/" + gm;
  }
  std::string DataFile(const std::string& name) const {
    return WorkingFolder("velmdemo") + "/Files/" + name;
  }
  static std::string Published(const std::string& path) { return testing::ReadFile(kTree + path); }
  // Whether the data file `name` of the demo offer is in the working folder with the bytes the
  // server has.
  bool ArrivedIntact(const std::string& name) const {
    return SameBytes(DataFile(name), "/stubinfo/velmdemo/files/" + name);
  }
  // Whether `path` holds the bytes the server has at `published`.
  static bool SameBytes(const std::string& path, const std::string& published) {
    std::error_code error;
    return fs::is_regular_file(path, error) && testing::ReadFile(path) == Published(published);
  }

  // The settings file for a server at `address`, with `extra` lines.
  void WriteSettings(const std::string& address, const std::string& extra = "") {
    std::string connect;
    for (const char* host : {"www.velm.example", "download.velm.example", "tracking.velm.example"})
      connect += std::string(connect.empty() ? "" : ",") + host + ":80=" + address;
    testing::WriteFile(dir_.Child("velm.conf"),
                       "front_end = unattended\n"
                       "http_connect_to = " +
                           connect +
                           "\n"
                           "video_site_address =\n"
                           "authenticode_trust_roots = " VELM_DEMO_OFFER
                           "/roots.pem\n"
                           "runtime_dir = " +
                           dir_.Child("run") +
                           "\n"
                           "unattended_accept_eula = true\n"
                           "unattended_components = ThemePack1\n"
                           "unattended_consent = true\n" +
                           extra);
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> environment = {
        "HOME=" + Home(),        "TMPDIR=" + dir_.Child("tmp"),
        "PATH=/usr/bin:/bin",    "LANG=C.UTF-8",
        "LANGUAGE=" + language_, "VELM_SETTINGS=" + dir_.Child("velm.conf")};
    environment.insert(environment.end(), extra_environment_.begin(), extra_environment_.end());
    return environment;
  }
  pid_t Spawn(const std::vector<std::string>& argv) const {
    std::vector<std::string> environment = Environment();
    std::vector<char*> args, env;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
      env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = dir_.Child("output.txt");
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
    return pid;
  }
  pid_t StartInstaller(const std::string& gm = "demo") const {
    return Spawn({Installer(), "-GMID=" + gm});
  }
  int RunInstaller(std::chrono::seconds limit = std::chrono::seconds(60)) const {
    return WaitFor(StartInstaller(), limit);
  }

  // The installer's log of the runs so far (one file a day; a run at midnight may write two).
  std::string Log() const {
    std::string all;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Child("tmp"))) {
      if (entry.path().filename().string().rfind("Velm_StubInstaller_", 0) == 0)
        all += testing::ReadFile(entry.path().string());
    }
    return all;
  }
  // The exit status of a run that did all its work.
  int SuccessfulEnd() const { return 0; }
  std::string Product(const std::string& name) const {
    return Home() + "/.local/share/Programs/" + name;
  }
  // Every value of the file-backed registry store, one text.
  std::string Registry() const {
    std::string all;
    const std::string root = Home() + "/.config/velm/registry";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
      all += testing::ReadFile(entry.path().string());
    return all;
  }
  int LogCount(const std::string& text) const {
    const std::string log = Log();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  }

  testing::ScopedTempDir dir_;
  std::string language_;  // the user's LANGUAGE; empty: the C locale's English
  std::vector<std::string> extra_environment_;  // "NAME=value" entries for the installer
};

// The demo tree on nginx, as a vendor serves it.
class NginxRunTest : public WholeRunTest {
 protected:
  NginxRunTest() {
    fs::copy(kTree, nginx_.root(), fs::copy_options::recursive);
    nginx_.WriteFile("/update10l.php", "");
    WriteSettings(nginx_.Address());
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    std::istringstream log(nginx_.AccessLog());
    for (std::string line; std::getline(log, line);)
      targets.push_back(line);
    return targets;
  }
  std::vector<std::string> Actions() const { return ActionsIn(Targets()); }

  // Publishes the offer `xml` (its GM id `gm`) with the packages of `packages` into a tree of
  // the test's own and serves its offer folder beside the demo offers.
  void PublishOffer(const std::string& gm, const std::string& xml, const std::string& packages) {
    const std::string source = dir_.Child(gm + ".xml");
    const std::string tree = dir_.Child(gm + "-tree");
    testing::WriteFile(source, xml);
    ASSERT_EQ(
        WaitFor(Spawn({VELM_OFFER, "publish", source, "--files", packages, "--key",
                       VELM_SOURCE_DIR "/tools/demo/keys/configuration_private.pem", "--out", tree,
                       "--prefix", "http://download.velm.example", "--md5list-block", "65536"}),
                std::chrono::seconds(30)),
        0)
        << testing::ReadFile(dir_.Child("output.txt"));
    fs::copy(tree + "/stubinfo/" + gm, nginx_.root() + "/stubinfo/" + gm,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  testing::NginxServer nginx_;
};

}  // namespace velm

#endif  // VELM_TESTS_E2E_WHOLE_RUN_FIXTURE_H_
