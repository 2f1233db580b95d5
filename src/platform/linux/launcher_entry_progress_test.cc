/*
 * Tests the launcher-entry progress against D-Bus in two ways. The first points the session bus
 * address at a socket that does not exist. The second starts a private dbus-daemon and subscribes
 * a second connection to the Update signal, to check what the progress object sent. Both tests
 * rewrite DBUS_SESSION_BUS_ADDRESS for the whole process before the progress object connects.
 */
#include "platform/linux/launcher_entry_progress.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace velm {
namespace {

// Without a session bus the progress is not available, and every call does nothing.
TEST(LauncherEntryProgressTest, WithoutASessionBusNothingIsShown) {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  // The old address is saved, including its absence, so the environment can be restored exactly
  // for the tests that run later.
  const std::optional<std::string> saved =
      address ? std::optional<std::string>(address) : std::nullopt;
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velm-bus", 1);
  {
    // Scoped so the destructor runs, with no connection, before the environment is restored.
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

// A private session bus of the test's own: the progress arrives as the launcher's signal.
TEST(LauncherEntryProgressTest, ProgressArrivesOnTheSessionBus) {
  // With --fork the command returns once the daemon is ready. It prints two lines: the first is
  // the bus address and the second the pid, and both are read below.
  FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(daemon, nullptr);
  char address[512] = {};
  char pid_text[32] = {};
  const bool started =
      fgets(address, sizeof address, daemon) && fgets(pid_text, sizeof pid_text, daemon);
  pclose(daemon);
  ASSERT_TRUE(started);
  std::string bus_address(address);
  // Strips the newline that fgets keeps at the end of the address.
  bus_address.erase(bus_address.find_last_not_of("\n") + 1);
  const pid_t pid = static_cast<pid_t>(atoi(pid_text));
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);

  GError* error = nullptr;
  // MESSAGE_BUS_CONNECTION makes the listener register with the daemon so that it can receive
  // broadcast signals. AUTHENTICATION_CLIENT performs the client side of the handshake.
  GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(listener, nullptr) << (error ? error->message : "");
  struct Seen {
    std::string uri;
    double progress = -1;
    bool visible = false;
    int count = 0;
  } seen;
  // Sender, object path and argument filters are all null, so any Update signal on the interface
  // matches. The callback runs from the default main context, which the wait loop below iterates.
  const guint subscription = g_dbus_connection_signal_subscribe(
      listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto* s = static_cast<Seen*>(data);
        const gchar* uri = nullptr;
        GVariant* properties = nullptr;
        // "&s" borrows the string from the parameters, while "@a{sv}" hands back a new reference,
        // released at the end of the callback.
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        s->uri = uri;
        g_variant_lookup(properties, "progress", "d", &s->progress);
        gboolean visible = FALSE;
        g_variant_lookup(properties, "progress-visible", "b", &visible);
        s->visible = visible;
        ++s->count;
        g_variant_unref(properties);
      },
      &seen, nullptr);
  {
    LauncherEntryProgress progress("velm-installation.desktop");
    ASSERT_TRUE(progress.Available());
    // 42 percent should arrive as 0.42 with progress-visible true, since SetValue switches to the
    // normal state.
    progress.SetValue(42);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Iterates the main context without blocking until a signal is seen or ten seconds pass. The
    // destructor's hiding signal comes after this loop and is never dispatched, so the checks
    // below see the SetValue signal.
    while (seen.count == 0 && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_EQ(seen.uri, "application://velm-installation.desktop");
  EXPECT_DOUBLE_EQ(seen.progress, 0.42);
  EXPECT_TRUE(seen.visible);
  g_dbus_connection_signal_unsubscribe(listener, subscription);
  g_object_unref(listener);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Stops the daemon that --fork left running in the background.
  kill(pid, SIGTERM);
}

}  // namespace
}  // namespace velm
