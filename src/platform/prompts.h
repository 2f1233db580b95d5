#ifndef VELM_PLATFORM_PROMPTS_H_
#define VELM_PLATFORM_PROMPTS_H_

#include <optional>
#include <string>

namespace velm {

// A message box: text, caption and a style made of MessageBoxStyle values (buttons, icon,
// topmost; platform/message_box.h).
struct MessageBoxRequest {
  std::string text;
  std::string caption;
  unsigned style = 0;
};

// The two-button choice with two check boxes that ends a cancelled or failed run (the cancel
// choice dialog). A control whose text is empty is hidden; a hidden check box keeps its preset.
struct ChoiceRequest {
  std::string caption;
  std::string text;
  std::string keep_box_text;     // check box 1005
  std::string button1_text;      // answer 1, the default button
  std::string button2_text;      // answer 2
  std::string restart_box_text;  // check box 1020
  bool keep_box_checked = true;
  bool restart_box_checked = true;
};

struct ChoiceResult {
  int answer = 2;  // 1 or 2
  bool keep_box_checked = true;
  bool restart_box_checked = true;
};

// A folder chooser over the whole file system, opening at `initial_folder`.
struct FolderPromptRequest {
  std::string title;
  std::string initial_folder;
  bool edit_box = false;  // the user may also type the path
};

// The modal prompts of the program. Each runs on the UI thread as a nested loop of the UI
// thread's MessageLoop: window messages and timers keep being dispatched while it is open, as
// under a Windows modal dialog. The GTK front-end shows real dialogs; ScriptedPrompts answers
// from a script (tests, unattended runs).
class Prompts {
 public:
  virtual ~Prompts() = default;
  // Returns a MessageBoxAnswer.
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual ChoiceResult ShowChoice(const ChoiceRequest& request) = 0;
  // The chosen folder; nothing when the user cancelled.
  virtual std::optional<std::string> ChooseFolder(const FolderPromptRequest& request) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_PROMPTS_H_
