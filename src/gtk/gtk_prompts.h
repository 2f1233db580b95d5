#ifndef VELM_GTK_GTK_PROMPTS_H_
#define VELM_GTK_GTK_PROMPTS_H_

#include <gtk/gtk.h>

#include "platform/message_loop.h"
#include "platform/prompts.h"

namespace velm {

// The program's prompts as GTK dialogs: message boxes with the buttons and icon of their style,
// the cancel choice with its two buttons and two check boxes, and the folder chooser
// (GtkFileChooserNative, so that a desktop portal can show its own). Each is modal over the
// main window and waits in a nested loop of the UI thread's MessageLoop (on the GLib driver),
// so window messages, timers and page calls keep being served while it is open. A quit
// message closes an open prompt with its careful answer (Cancel, No or OK; the second button;
// no folder). UI thread only.
class GtkPrompts : public Prompts {
 public:
  // `parent` may be null.
  GtkPrompts(MessageLoop* loop, GtkWindow* parent) : loop_(loop), parent_(parent) {}

  int ShowMessageBox(const MessageBoxRequest& request) override;
  ChoiceResult ShowChoice(const ChoiceRequest& request) override;
  std::optional<std::string> ChooseFolder(const FolderPromptRequest& request) override;

 private:
  // Shows `dialog` and serves the loop until it answers; the answer, or `fallback` when a quit
  // message ended the wait.
  int RunDialog(GtkWidget* dialog, int fallback);

  MessageLoop* loop_;
  GtkWindow* parent_;
};

// The GTK response id of each message box answer, and back.
int MessageBoxAnswerOfResponse(int response, unsigned style);

}  // namespace velm

#endif  // VELM_GTK_GTK_PROMPTS_H_
