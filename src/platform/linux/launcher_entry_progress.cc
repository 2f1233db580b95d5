/*
 * Sends the program's taskbar progress as a D-Bus signal on the session bus. The constructor
 * connects once. Each SetState or SetValue call stores the new state or percent and then emits one
 * signal carrying state and percent together, so a listener needs no earlier signal. Without a
 * connection every call returns early. With one, the destructor sends a last signal that hides the
 * progress before it flushes and releases the connection.
 */
#include "platform/linux/launcher_entry_progress.h"

#include <gio/gio.h>

#include <algorithm>

#include "log/log.h"

namespace velm {
namespace {

constexpr char kObjectPath[] = "/com/canonical/unity/launcherentry/velm";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr char kSignal[] = "Update";

}  // namespace

// Keeps the GIO connection type out of the header.
struct LauncherEntryProgress::Bus {
  GDBusConnection* connection = nullptr;
};

LauncherEntryProgress::LauncherEntryProgress(std::string desktop_id)
    : bus_(std::make_unique<Bus>()), app_uri_("application://" + std::move(desktop_id)) {
  GError* error = nullptr;
  bus_->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_->connection) {
    VLOG_INFO("No launcher-entry progress: " << (error ? error->message : "no session bus"));
    g_clear_error(&error);
  }
}

LauncherEntryProgress::~LauncherEntryProgress() {
  if (bus_->connection) {
    // Reset before the last Emit so the entry is left with no visible progress. The flush sends
    // that signal before the connection is released.
    state_ = TaskbarState::kNoProgress;
    Emit();
    g_dbus_connection_flush_sync(bus_->connection, nullptr, nullptr);
    g_object_unref(bus_->connection);
  }
}

bool LauncherEntryProgress::Available() const {
  return bus_->connection != nullptr;
}

void LauncherEntryProgress::SetState(TaskbarState state) {
  state_ = state;
  Emit();
}

void LauncherEntryProgress::SetValue(int percent) {
  percent_ = std::clamp(percent, 0, 100);
  // A new value always switches to the normal state, so a value set after an error clears the
  // urgent flag.
  state_ = TaskbarState::kNormal;
  Emit();
}

void LauncherEntryProgress::Emit() {
  if (!bus_->connection)
    return;
  // The entry has no indeterminate or paused look: those show the last value, or nothing
  // before the first one.
  const bool visible = state_ != TaskbarState::kNoProgress &&
                       !(state_ == TaskbarState::kIndeterminate && percent_ == 0);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The percent is sent as a fraction: 42 becomes 0.42.
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(percent_ / 100.0));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  g_variant_builder_add(&properties, "{sv}", "urgent",
                        g_variant_new_boolean(state_ == TaskbarState::kError));
  GError* error = nullptr;
  // A null destination broadcasts the signal to every listener on the bus.
  if (!g_dbus_connection_emit_signal(bus_->connection, nullptr, kObjectPath, kInterface, kSignal,
                                     g_variant_new("(sa{sv})", app_uri_.c_str(), &properties),
                                     &error)) {
    VLOG_ERROR("Launcher-entry progress not sent: " << (error ? error->message : "unknown"));
    g_clear_error(&error);
  }
}

}  // namespace velm
