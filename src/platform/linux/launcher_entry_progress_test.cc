#include "platform/linux/launcher_entry_progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace velm {
namespace {

// Without a session bus the progress is not available, and every call does nothing.
TEST(LauncherEntryProgressTest, WithoutASessionBusNothingIsShown) {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved =
      address ? std::optional<std::string>(address) : std::nullopt;
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velm-bus", 1);
  {
    LauncherEntryProgress progress("velm-installation.desktop");
    EXPECT_FALSE(progress.Available());
    progress.SetState(TaskbarState::kIndeterminate);
    progress.SetValue(42);
    progress.SetState(TaskbarState::kError);
  }
  if (saved)
    setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace velm
