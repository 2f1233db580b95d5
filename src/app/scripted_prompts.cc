/*
 * Stands in for the user's prompts with a queue of scripted text answers. Every message box,
 * choice dialog and folder chooser goes through Open, which records and logs the description,
 * takes the next queued answer, and posts a private message to its own window. It then runs the
 * message loop nested until that message's handler has run the answer's while_open step and marked
 * the prompt closed. Each Show method maps the text onto its result and falls back to the prompt's
 * default when the queue was empty, the loop ended, or the text did not fit.
 */
#include "app/scripted_prompts.h"

#include <utility>

#include "log/log.h"
#include "platform/message_box.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// The private message that runs a prompt's scripted step inside its nested loop.
constexpr uint32_t kRunPromptStep = WM_USER + 1;

// Both pointers point into Open's stack frame and are used by the window procedure while Open
// waits in RunUntil.
struct OpenPrompt {
  std::function<void()>* step;
  bool* closed;
};

struct Button {
  const char* word;
  int answer;
};

// The buttons of each MessageBoxStyle button set, the careful (default) one first.
std::vector<Button> ButtonsOf(unsigned style) {
  // The low four bits of the style pick the button set; any other set is a single ok. The first
  // button is the answer used when no scripted text fits.
  switch (style & 0xF) {
    case kMbOkCancel:
      return {{"cancel", kIdCancel}, {"ok", kIdOk}};
    case kMbAbortRetryIgnore:
      return {{"abort", kIdAbort}, {"retry", kIdRetry}, {"ignore", kIdIgnore}};
    case kMbYesNoCancel:
      return {{"cancel", kIdCancel}, {"yes", kIdYes}, {"no", kIdNo}};
    case kMbYesNo:
      return {{"no", kIdNo}, {"yes", kIdYes}};
    case kMbRetryCancel:
      return {{"cancel", kIdCancel}, {"retry", kIdRetry}};
    default:
      return {{"ok", kIdOk}};
  }
}

// Used only to log the chosen answer; an unknown id is logged as "?".
const char* WordOf(int answer) {
  switch (answer) {
    case kIdOk:
      return "ok";
    case kIdCancel:
      return "cancel";
    case kIdAbort:
      return "abort";
    case kIdRetry:
      return "retry";
    case kIdIgnore:
      return "ignore";
    case kIdYes:
      return "yes";
    case kIdNo:
      return "no";
  }
  return "?";
}

}  // namespace

ScriptedPrompts::ScriptedPrompts(MessageLoop* loop, const std::vector<std::string>& answers)
    : loop_(loop), window_(*loop, [](uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
        // Only the private message is handled; its lparam carries the OpenPrompt. The prompt is
        // marked closed even when the answer has no while_open step, so RunUntil still ends.
        if (message != kRunPromptStep)
          return 0;
        OpenPrompt* open = reinterpret_cast<OpenPrompt*>(lparam);
        if (*open->step)
          (*open->step)();
        *open->closed = true;
        return 0;
      }) {
  // Answers given to the constructor are queued with no step to run while their prompt is open.
  for (const std::string& answer : answers)
    Queue(answer);
}

ScriptedPrompts::~ScriptedPrompts() = default;

void ScriptedPrompts::Queue(std::string answer, std::function<void()> while_open) {
  script_.push_back({std::move(answer), std::move(while_open)});
}

std::optional<std::string> ScriptedPrompts::Open(const std::string& description) {
  shown_.push_back(description);
  VLOG_INFO("Prompt " << description);
  Entry entry;
  // With an empty script the entry stays default, and the message is still posted and the loop
  // still run. The prompt is then closed and the default answer returned.
  const bool scripted = !script_.empty();
  if (scripted) {
    entry = std::move(script_.front());
    script_.pop_front();
  }
  bool closed = false;
  OpenPrompt open{&entry.while_open, &closed};
  window_.Post(kRunPromptStep, 0, reinterpret_cast<intptr_t>(&open));
  // A false RunUntil means the loop ended with the program before the prompt closed; the default
  // answer is used.
  if (!loop_->RunUntil([&] { return closed; })) {
    VLOG_INFO("Prompt closed by the end of the program; default answer");
    return std::nullopt;
  }
  if (!scripted)
    return std::nullopt;
  return entry.answer;
}

int ScriptedPrompts::ShowMessageBox(const MessageBoxRequest& request) {
  const std::vector<Button> buttons = ButtonsOf(request.style);
  std::optional<std::string> answer = Open("box: " + request.caption + ": " + request.text);
  // The default is the first, careful button; an answer replaces it only on an exact word match
  // after trimming and lower-casing, so " Retry " on an abort/retry/ignore box gives kIdRetry.
  int result = buttons.front().answer;
  if (answer) {
    bool matched = false;
    for (const Button& button : buttons) {
      if (ToLowerAscii(Trim(*answer)) == button.word) {
        result = button.answer;
        matched = true;
      }
    }
    if (!matched) {
      VLOG_ERROR("Prompt answer \"" << *answer << "\" does not fit a message box with style "
                                    << request.style << "; using the default");
    }
  }
  VLOG_INFO("Prompt answered " << WordOf(result));
  return result;
}

ChoiceResult ScriptedPrompts::ShowChoice(const ChoiceRequest& request) {
  std::string description = "choice: " + request.caption + ": " + request.text;
  if (!request.keep_box_text.empty())
    description += " [" + request.keep_box_text + "]";
  if (!request.restart_box_text.empty())
    description += " [" + request.restart_box_text + "]";
  if (!request.button1_text.empty())
    description += " <" + request.button1_text + ">";
  if (!request.button2_text.empty())
    description += " <" + request.button2_text + ">";
  std::optional<std::string> answer = Open(description);

  // The default is answer 2 with both boxes left at their presets.
  ChoiceResult result{2, request.keep_box_checked, request.restart_box_checked};
  if (answer) {
    // The expected form is "yes" or "no", optionally followed by "+keep" and "+restart". For
    // example, "yes+keep" with the keep box shown gives {1, true, false}.
    std::vector<std::string> parts = Split(ToLowerAscii(Trim(*answer)), '+');
    bool fits = !parts.empty() && (parts[0] == "yes" || parts[0] == "no");
    ChoiceResult scripted{parts.empty() || parts[0] != "yes" ? 2 : 1, false, false};
    // A box named in the answer must be shown; a shown box that is not named ends up unchecked
    // even if it was preset.
    for (size_t i = 1; fits && i < parts.size(); ++i) {
      if (parts[i] == "keep" && !request.keep_box_text.empty()) {
        scripted.keep_box_checked = true;
      } else if (parts[i] == "restart" && !request.restart_box_text.empty()) {
        scripted.restart_box_checked = true;
      } else {
        fits = false;
      }
    }
    // A hidden control cannot be used: a hidden button is no answer, a hidden box keeps its
    // preset.
    if (fits && scripted.answer == 1 && request.button1_text.empty())
      fits = false;
    if (fits && scripted.answer == 2 && request.button2_text.empty())
      fits = false;
    if (fits) {
      if (request.keep_box_text.empty())
        scripted.keep_box_checked = request.keep_box_checked;
      if (request.restart_box_text.empty()) {
        scripted.restart_box_checked = request.restart_box_checked;
      }
      result = scripted;
    } else {
      VLOG_ERROR("Prompt answer \"" << *answer
                                    << "\" does not fit the choice dialog; using the default");
    }
  }
  VLOG_INFO("Prompt answered " << result.answer << ", keep " << result.keep_box_checked
                               << ", restart " << result.restart_box_checked);
  return result;
}

std::optional<std::string> ScriptedPrompts::ChooseFolder(const FolderPromptRequest& request) {
  std::optional<std::string> answer =
      Open("folder: " + request.title + ": " + request.initial_folder);
  std::optional<std::string> folder;
  if (answer) {
    const std::string text = Trim(*answer);
    // The text is trimmed before the prefix test, so "folder:" followed only by spaces is 7
    // characters long, does not fit, and is logged. "folder: /tmp/x " gives "/tmp/x".
    if (text.rfind("folder:", 0) == 0 && text.size() > 7) {
      folder = Trim(text.substr(7));
    } else if (ToLowerAscii(text) != "cancel") {
      VLOG_ERROR("Prompt answer \"" << text << "\" does not fit the folder chooser; cancelled");
    }
  }
  VLOG_INFO("Prompt answered " << (folder ? "folder " + *folder : std::string("cancel")));
  return folder;
}

}  // namespace velm
