/*
 * Tests MsiManager::InstallProduct and MsiResultName against a fake installer that records each
 * SetInternalUI and InstallProduct call as a line of text and can be told to throw from the
 * installation.
 */
#include "install/msi_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "install/install_constants.h"

namespace velm {
namespace {

// Records the calls; throws from the installation when asked to, which no real installer can
// be made to do on purpose.
class RecordingInstaller : public WindowsInstallerApi {
 public:
  uint32_t SetInternalUI(uint32_t level, WindowHandle owner) override {
    calls.push_back("ui " + std::to_string(level) + " " + std::to_string(owner));
    const uint32_t previous = level_;
    level_ = level;
    return previous;
  }
  uint32_t InstallProduct(const std::string& path, const std::string& command_line) override {
    calls.push_back("install " + path + " " + command_line);
    if (throw_)
      throw std::runtime_error("boom");
    return result;
  }
  std::vector<std::string> calls;
  uint32_t result = 0;
  bool throw_ = false;

 private:
  // Starts at 4, so restoring the level after the first SetInternalUI call shows up as "ui 4 7".
  uint32_t level_ = 4;
};

TEST(MsiManagerTest, SetsAndRestoresTheLevelOnlyWithAnOwner) {
  struct Case {
    WindowHandle owner;
    uint32_t result;
    bool throws;
    uint32_t returned;
    std::vector<std::string> calls;
  };
  // With owner 7, the level is set to none (2), the package is installed and then 4 is restored,
  // even when the installation throws. With owner 0 no ui call is made at all, and a throw still
  // ends as the UI-failure result.
  const Case cases[] = {
      {0, 0, false, 0, {"install p.msi A=1"}},
      {0, 3010, false, 3010, {"install p.msi A=1"}},
      {7, 1603, false, 1603, {"ui 2 7", "install p.msi A=1", "ui 4 7"}},
      {7, 0, true, kMsiInstallUiFailure, {"ui 2 7", "install p.msi A=1", "ui 4 7"}},
      {0, 0, true, kMsiInstallUiFailure, {"install p.msi A=1"}},
  };
  for (const Case& c : cases) {
    RecordingInstaller msi;
    msi.result = c.result;
    msi.throw_ = c.throws;
    EXPECT_EQ(MsiManager::InstallProduct(msi, "p.msi", "A=1", c.owner), c.returned);
    EXPECT_EQ(msi.calls, c.calls) << c.owner << " " << c.result;
  }
}

// 1603 and 3010 are not in the table, so they get an empty name and are logged by number.
TEST(MsiManagerTest, NamesResultsFromTheTableOnly) {
  EXPECT_STREQ(MsiManager::MsiResultName(1602), "ERROR_INSTALL_USEREXIT");
  EXPECT_STREQ(MsiManager::MsiResultName(1642), "ERROR_PATCH_TARGET_NOT_FOUND");
  EXPECT_STREQ(MsiManager::MsiResultName(1603), "");
  EXPECT_STREQ(MsiManager::MsiResultName(3010), "");
}

}  // namespace
}  // namespace velm
