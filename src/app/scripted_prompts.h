#ifndef VELM_APP_SCRIPTED_PROMPTS_H_
#define VELM_APP_SCRIPTED_PROMPTS_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/prompts.h"

namespace velm {

// Prompts answered from a script: answers queued by a test, or the deployment setting
// "prompt_answers" of an unattended run. Every prompt and its answer is logged.
//
// One answer is used per prompt, in order:
//   message box:   ok, cancel, abort, retry, ignore, yes or no (a button the box has)
//   choice dialog: yes (button 1) or no (button 2), optionally followed by "+keep" and/or
//                  "+restart": exactly the listed check boxes end up checked
//   folder chooser: "folder:" followed by the path, or "cancel"
// An answer that does not fit its prompt is logged as an error and the default is used. When
// the script has run out, the default answer is the careful one: a message box takes its
// cancelling button (Cancel, No, Abort; OK when it has only OK), the choice dialog its second
// button with the boxes as preset, the folder chooser cancels.
//
// Each prompt runs a nested loop of `loop`: the prompt is open while the answer's `while_open`
// step (if any) runs inside that loop, so that a test can post messages and advance a fake
// clock behind an open prompt. A quit message closes the prompt with its default answer.
// UI thread only; construct on the loop's owner thread.
class ScriptedPrompts : public Prompts {
 public:
  explicit ScriptedPrompts(MessageLoop* loop, const std::vector<std::string>& answers = {});
  ~ScriptedPrompts() override;

  // Queues one answer; `while_open` runs while the prompt that takes it is open.
  void Queue(std::string answer, std::function<void()> while_open = {});

  int ShowMessageBox(const MessageBoxRequest& request) override;
  ChoiceResult ShowChoice(const ChoiceRequest& request) override;
  std::optional<std::string> ChooseFolder(const FolderPromptRequest& request) override;

  // Every prompt shown so far, one line each: "box: <caption>: <text>", "choice: ...",
  // "folder: ...".
  const std::vector<std::string>& shown() const { return shown_; }
  size_t pending_answers() const { return script_.size(); }

 private:
  struct Entry {
    std::string answer;
    std::function<void()> while_open;
  };
  // Takes the next answer (empty when none) and runs the prompt's nested loop.
  std::optional<std::string> Open(const std::string& description);

  MessageLoop* loop_;
  Window window_;
  std::deque<Entry> script_;
  std::vector<std::string> shown_;
};

}  // namespace velm

#endif  // VELM_APP_SCRIPTED_PROMPTS_H_
