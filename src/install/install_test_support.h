#ifndef VELM_INSTALL_INSTALL_TEST_SUPPORT_H_
#define VELM_INSTALL_INSTALL_TEST_SUPPORT_H_

// For tests of the install manager: a user's machine in a temporary folder, the window its
// requests name, and that window's messages as texts.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install/install_manager.h"
#include "install/package_installer.h"
#include "integrity/signature_gate.h"
#include "integrity/signature_verifier.h"
#include "platform/fake/recording_message_target.h"
#include "platform/platform_factory.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {

// Messages as comparable texts: "posted <number> <wParam> <lParam>".
inline std::string Posted(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return "posted " + std::to_string(message) + " " + std::to_string(wparam) + " " +
         std::to_string(lparam);
}

// Every message `target` received, posted ones as Posted() writes them, sent ones as
// "sent <number>".
inline std::vector<std::string> Messages(const RecordingMessageTarget& target) {
  std::vector<std::string> texts;
  for (const RecordingMessageTarget::Message& m : target.messages())
    texts.push_back(m.sent ? "sent " + std::to_string(m.message)
                           : Posted(m.message, m.wparam, m.lparam));
  return texts;
}

// The gate's window for tests: its messages go to `target`; its box is only counted.
class TestGateWindow : public SignatureGateWindow {
 public:
  explicit TestGateWindow(std::shared_ptr<MessageTarget> target) : target_(std::move(target)) {}
  MessageTarget& messages() override { return *target_; }
  void BringIntoView() override {}
  int ShowMessageBox(const std::string&, unsigned) override {
    ++boxes;
    return 1;
  }
  int boxes = 0;

 private:
  std::shared_ptr<MessageTarget> target_;
};

// One user's machine in a temporary folder (HOME, the XDG data and state folders and TMPDIR
// point into it, with a "downloads" folder) with the real known folders, registry store, busy
// lock and package installer. A test adds the process runner and the signature check.
class InstallManagerTestBase : public ::testing::Test {
 protected:
  InstallManagerTestBase()
      : home_("HOME", root_.Child("home").c_str()),
        data_("XDG_DATA_HOME", root_.Child("home/data").c_str()),
        state_("XDG_STATE_HOME", root_.Child("home/state").c_str()),
        tmp_("TMPDIR", root_.Child("tmp").c_str()),
        folders_(CreateKnownFolders()),
        reader_(CreatePackageReader()),
        registry_(CreateRegistryStore(root_.Child("registry"), root_.Child("autostart"))),
        mutexes_(CreateNamedMutexFactory(root_.Child("locks"))),
        installer_({reader_.get(), registry_.get(), folders_.get(), mutexes_.get()}) {
    for (const char* folder : {"tmp", "locks", "home/data", "home/state", "downloads"})
      std::filesystem::create_directories(root_.Child(folder));
  }

  // The signature check's environment; its result code goes to result_code_.
  SignatureVerifier::Environment VerifierEnvironment(TrustVerifier* trust) {
    SignatureVerifier::Environment env;
    env.trust = trust;
    env.tracker = &tracker_;
    env.sleep = [](std::chrono::milliseconds) {};
    env.load_string = [](int id) { return "text " + std::to_string(id); };
    env.set_exit_code = [this](int code) { result_code_ = code; };
    return env;
  }

  InstallManagerServices Services(ProcessRunner* runner, SignatureVerifier* verifier) {
    InstallManagerServices services;
    services.runner = runner;
    services.msi = &installer_;
    services.verifier = verifier;
    services.registry = registry_.get();
    services.mutexes = mutexes_.get();
    services.folders = folders_.get();
    services.tracker = &tracker_;
    services.set_result_code = [this](int code) { result_code_ = code; };
    services.busy_lock_wait = std::chrono::milliseconds(10);
    return services;
  }

  // A request for `file` whose window posts to `target`; the fixture keeps its gate window.
  InstallRequest Request(const std::string& file, std::shared_ptr<MessageTarget> target) {
    InstallRequest request;
    request.file = file;
    request.window.messages = target;
    gates_.push_back(std::make_unique<TestGateWindow>(target));
    request.window.gate = gates_.back().get();
    request.window.handle = 77;
    request.tracking = {"gm-file", "1.2.3"};
    return request;
  }

  testing::ScopedTempDir root_;
  testing::ScopedEnv home_, data_, state_, tmp_;
  std::unique_ptr<KnownFolders> folders_;
  std::unique_ptr<PackageReader> reader_;
  std::unique_ptr<RegistryStore> registry_;
  std::unique_ptr<NamedMutexFactory> mutexes_;
  CPackageInstaller installer_;
  RecordingActionTracker tracker_;
  std::vector<std::unique_ptr<TestGateWindow>> gates_;
  std::atomic<int> result_code_{0};
};

}  // namespace velm

#endif  // VELM_INSTALL_INSTALL_TEST_SUPPORT_H_
