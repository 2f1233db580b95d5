/*
 * Runs the GTK main window for one installer run. RunMainWindow builds the message loop on the
 * GLib driver, then the window, taskbar progress, prompts and WebKit page hosts, and hands them to
 * the installer dialog. It spins the loop until the dialog ends. Teardown runs in reverse: the
 * window drops its header and close callback before the dialog is destroyed, and the published
 * prompts pointer is reset. A restart requested by the page, either at once or after exit,
 * relaunches the program's own executable with its original arguments.
 */
#include "gtk/gtk_front_end.h"

#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "app/app_constants.h"
#include "app/page_data_pages.h"
#include "app/page_hosts.h"
#include "app/stub_installer_app.h"
#include "app/stub_installer_dlg.h"
#include "gtk/gtk_main_window.h"
#include "gtk/gtk_prompts.h"
#include "gtk/webkit_browser_host.h"
#include "gtk/window_module.h"
#include "i18n/localization.h"
#include "log/log.h"
#include "platform/linux/glib_loop_driver.h"
#include "platform/linux/launcher_entry_progress.h"
#include "platform/path.h"
#include "platform/window_messages.h"

extern char** environ;

namespace velm {
namespace {

constexpr char kDesktopId[] = "velm-installation.desktop";

// The program's own command line, as it was started.
std::vector<std::string> OwnCommandLine() {
  // /proc/self/cmdline holds the arguments separated by NUL bytes, so getline with '\0' yields
  // them one by one; an unreadable file gives an empty list.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0'))
    args.push_back(arg);
  return args;
}

// Starts the program's own executable again with its arguments.
bool StartOwnExecutableNow() {
  std::vector<std::string> args = OwnCommandLine();
  if (args.empty())
    return false;
  std::vector<char*> argv;
  // argv points into the strings of args, which stay alive until posix_spawn has returned.
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // /proc/self/exe names the running executable even when argv[0] is relative or a bare name; the
  // environment is passed on unchanged and the new process is not waited for.
  const int error = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    VLOG_ERROR("Cannot start the program again: error " << error);
    return false;
  }
  VLOG_INFO("Program started again as process " << pid);
  return true;
}

}  // namespace

bool GtkFrontEnd::CanShowWindow(std::string* why) {
  // Both checks must pass; gtk_init_check is the step that actually connects to the display.
  if (!DisplayNamed(why))
    return false;
  if (!gtk_init_check(nullptr, nullptr)) {
    *why = "the display cannot be opened";
    return false;
  }
  return true;
}

void GtkFrontEnd::RunMainWindow(CStubInstallerApp& app,
                                const FlowServices& flows,
                                Prompts** prompts_in_use) {
  const Settings& settings = *settings_;
  MessageLoop loop(SystemClock(), CreateGlibLoopDriver());
  GtkMainWindow window;
  LauncherEntryProgress taskbar(kDesktopId);
  window.set_taskbar(&taskbar);
  GtkScreenFacts screen;
  GtkPrompts gtk_prompts(&loop, GTK_WINDOW(window.window()));
  std::unique_ptr<Prompts> test_prompts;
  if (test_hooks_.make_prompts)
    test_prompts = test_hooks_.make_prompts(&loop);
  // Test prompts, when the hook makes some, replace the GTK dialogs for every consumer below, and
  // the caller sees the same choice through prompts_in_use.
  Prompts* prompts = test_prompts ? test_prompts.get() : &gtk_prompts;
  *prompts_in_use = prompts;

  CStubInstallerDlg* dialog_in_use = nullptr;
  // The dialog exists only inside the inner block, so a close request arriving while dialog_in_use
  // is null, before the dialog is set or after teardown, is dropped.
  auto post_to_dialog = [&dialog_in_use](uint32_t message) {
    if (dialog_in_use && dialog_in_use->target())
      dialog_in_use->target()->Post(message, 0, 0);
  };

  WebKitHostEnvironment hosts;
  hosts.page_area = window.page_area();
  hosts.local_folder = JoinPath(app.run().executable_folder, kLocalPageFolder);
  const std::string messaging = settings.Get("messaging_base_address");
  hosts.allowed_origins = settings.GetList("page_allowed_origins");
  // The messaging address's origin is added to the allowed origins; an unparsable setting is
  // logged and otherwise ignored.
  if (std::optional<PageOrigin> origin = ParsePageOrigin(messaging))
    hosts.allowed_origins.push_back(origin->ToString());
  else
    VLOG_ERROR("Setting messaging_base_address: not an address: " << messaging);
  hosts.registry = app.platform().registry;
  hosts.media_usage = app.media_usage();
  hosts.close_main_window = [&post_to_dialog] { post_to_dialog(WM_CLOSE); };
  hosts.end_process = [&loop] { loop.PostQuitMessage(0); };
  // With after_exit set, the callback only records the wish, which is acted on once the loop ends;
  // otherwise the copy starts now, and the result says whether the spawn worked.
  hosts.restart = [this](bool after_exit) {
    if (after_exit) {
      restart_requested_ = true;
      return true;
    }
    return StartOwnExecutableNow();
  };
  WebKitBrowserHostFactory factory(hosts);

  PageDataPages pages;
  PageHostServices page_hosts;
  page_hosts.factory = &factory;
  page_hosts.loop = &loop;
  page_hosts.registry = app.platform().registry;
  page_hosts.folders = app.platform().folders;
  page_hosts.prompts = prompts;
  page_hosts.pages = &pages;
  page_hosts.remote_address = RemotePageAddress(messaging, CurrentCultureName());
  page_hosts.max_reloads = static_cast<int>(settings.GetInt("remote_page_reloads"));
  // A negative setting, such as -1, selects kMaxRemotePageReloads.
  if (page_hosts.max_reloads < 0)
    page_hosts.max_reloads = kMaxRemotePageReloads;

  {
    DialogEnvironment environment{&app, &loop, prompts, &screen, &window, &pages};
    environment.flows = &flows;
    environment.page_hosts = &page_hosts;
    CStubInstallerDlg dialog(environment);
    // Set before Create so that closes arriving during creation already reach the dialog.
    dialog_in_use = &dialog;
    window.set_on_close([&post_to_dialog] { post_to_dialog(WM_CLOSE); });
    dialog.Create();
    window.set_header(&dialog.header());
    if (test_hooks_.started)
      test_hooks_.started(dialog, window, factory);
    // RunUntil returns false when the quit message ended the loop rather than the dialog.
    if (!loop.RunUntil([&dialog] { return dialog.ended(); }))
      VLOG_INFO("Main window ends with the program's quit message");
    // The header and close callback are detached before DestroyWindow, so later GTK events cannot
    // reach the destroyed dialog.
    window.set_header(nullptr);
    window.set_on_close(nullptr);
    dialog.DestroyWindow();
    dialog_in_use = nullptr;
  }
  *prompts_in_use = nullptr;
  // Runs after the dialog and window objects are gone, so the new copy starts once this one's UI
  // has been torn down.
  if (restart_requested_)
    StartOwnExecutableNow();
}

}  // namespace velm
