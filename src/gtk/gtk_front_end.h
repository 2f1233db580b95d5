#ifndef VELM_GTK_GTK_FRONT_END_H_
#define VELM_GTK_GTK_FRONT_END_H_

#include <functional>
#include <memory>
#include <string>

#include "app/window_front_end.h"
#include "platform/message_loop.h"
#include "platform/settings.h"

namespace velm {

class CStubInstallerDlg;
class GtkMainWindow;
class WebKitBrowserHostFactory;

// The GTK front end ("front_end = gtk"): the undecorated main window with its header bar, the
// WebKitGTK page hosts (local and remote page), the GTK prompts and the launcher-entry
// progress, all on the UI thread's MessageLoop with the GLib driver. Main thread only.
class GtkFrontEnd : public WindowFrontEnd {
 public:
  // `settings` must outlive the front end.
  explicit GtkFrontEnd(const Settings* settings) : settings_(settings) {}

  bool CanShowWindow(std::string* why) override;
  void RunMainWindow(CStubInstallerApp& app,
                     const FlowServices& flows,
                     Prompts** prompts_in_use) override;

  // For tests: called once the window and its page hosts exist, before the run's loop; and
  // prompts to use instead of the GTK ones (none: GTK dialogs).
  struct TestHooks {
    std::function<void(CStubInstallerDlg&, GtkMainWindow&, WebKitBrowserHostFactory&)> started;
    std::function<std::unique_ptr<Prompts>(MessageLoop*)> make_prompts;
  };
  void set_test_hooks(TestHooks hooks) { test_hooks_ = std::move(hooks); }

  // Whether the page asked for the program to start again once it has ended.
  bool restart_requested() const { return restart_requested_; }

 private:
  const Settings* settings_;
  TestHooks test_hooks_;
  bool restart_requested_ = false;
};

}  // namespace velm

#endif  // VELM_GTK_GTK_FRONT_END_H_
