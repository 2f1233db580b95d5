/*
 * Shows the program's prompts as modal GTK dialogs and turns their responses into prompt answers.
 * A message box style picks a button set and a careful answer from its low four bits, and an icon
 * type from the next four. Each button's response id is its answer, so a response that matches a
 * button passes through and anything else becomes the careful answer. ShowMessageBox and
 * ShowChoice build a dialog and hand it to RunDialog, which waits on a stack flag set by the
 * "response" signal while loop_ keeps serving messages, then destroys the dialog. ChooseFolder
 * runs the same wait on a native chooser, which it releases itself.
 */
#include "gtk/gtk_prompts.h"

#include "log/log.h"
#include "platform/message_box.h"

namespace velm {
namespace {

// The label goes to gtk_dialog_add_button, where the underscore marks the mnemonic key; answer is
// both the GTK response id and the value the message box returns.
struct Button {
  const char* label;
  int answer;
};

// The buttons of each message box style, in the order they are shown, and the careful answer
// (what Escape or closing the box gives).
struct Buttons {
  std::vector<Button> buttons;
  int careful;
};

// Unknown button styles fall back to a lone OK whose careful answer is OK. For example, kMbYesNo |
// kMbIconQuestion masks to kMbYesNo, giving Yes and No with No as the careful answer.
Buttons ButtonsOf(unsigned style) {
  switch (style & 0xF) {
    case kMbOkCancel:
      return {{{"_OK", kIdOk}, {"_Cancel", kIdCancel}}, kIdCancel};
    case kMbAbortRetryIgnore:
      return {{{"_Abort", kIdAbort}, {"_Retry", kIdRetry}, {"_Ignore", kIdIgnore}}, kIdAbort};
    case kMbYesNoCancel:
      return {{{"_Yes", kIdYes}, {"_No", kIdNo}, {"_Cancel", kIdCancel}}, kIdCancel};
    case kMbYesNo:
      return {{{"_Yes", kIdYes}, {"_No", kIdNo}}, kIdNo};
    case kMbRetryCancel:
      return {{{"_Retry", kIdRetry}, {"_Cancel", kIdCancel}}, kIdCancel};
    default:
      return {{{"_OK", kIdOk}}, kIdOk};
  }
}

// Any icon value not listed here gives GTK_MESSAGE_OTHER.
GtkMessageType MessageTypeOf(unsigned style) {
  switch (style & 0xF0) {
    case kMbIconError:
      return GTK_MESSAGE_ERROR;
    case kMbIconQuestion:
      return GTK_MESSAGE_QUESTION;
    case kMbIconWarning:
      return GTK_MESSAGE_WARNING;
    case kMbIconInformation:
      return GTK_MESSAGE_INFO;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

}  // namespace

// For example, a Yes/No box closed by the window manager responds with GTK_RESPONSE_DELETE_EVENT,
// which matches no button, so kIdNo comes back.
int MessageBoxAnswerOfResponse(int response, unsigned style) {
  // Buttons carry their answer as the response id; anything else is the careful answer.
  const Buttons buttons = ButtonsOf(style);
  for (const Button& button : buttons.buttons) {
    if (button.answer == response)
      return response;
  }
  return buttons.careful;
}

int GtkPrompts::RunDialog(GtkWidget* dialog, int fallback) {
  // The lambda keeps a pointer to this frame's Wait, so the handler is disconnected before the
  // function returns.
  struct Wait {
    bool answered = false;
    int response = 0;
  } wait;
  const gulong handler =
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                         auto* w = static_cast<Wait*>(data);
                         w->answered = true;
                         w->response = response;
                       }),
                       &wait);
  if (parent_)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent_);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  // RunUntil returns false when a quit message ended the wait; the dialog then has no response,
  // and `fallback` is returned instead.
  const bool ended = loop_->RunUntil([&wait] { return wait.answered; });
  g_signal_handler_disconnect(dialog, handler);
  // The dialog is gone once this returns, so callers can't read its widgets afterwards; ShowChoice
  // reads its check boxes in its own response handler for that reason.
  gtk_widget_destroy(dialog);
  return ended ? wait.response : fallback;
}

int GtkPrompts::ShowMessageBox(const MessageBoxRequest& request) {
  VLOG_INFO("Message box: " << request.text);
  // The text goes through "%s", so any percent signs in it are shown as they are.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(request.style),
                             GTK_BUTTONS_NONE, "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.caption.c_str());
  if (request.style & kMbTopmost)
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const Buttons buttons = ButtonsOf(request.style);
  for (const Button& button : buttons.buttons)
    gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.answer);
  // ButtonsOf never returns an empty set, so front() always exists; Enter picks the first button,
  // for example Retry in a Retry/Cancel box.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.buttons.front().answer);
  // The careful answer used as the fallback is always one of the set's buttons, so the mapping
  // returns it unchanged.
  const int answer = MessageBoxAnswerOfResponse(RunDialog(dialog, buttons.careful), request.style);
  VLOG_INFO("Message box answered " << answer);
  return answer;
}

ChoiceResult GtkPrompts::ShowChoice(const ChoiceRequest& request) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), request.caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  // A control whose text is empty is hidden; a hidden check box keeps its preset.
  if (!request.text.empty()) {
    GtkWidget* label = gtk_label_new(request.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  }
  GtkWidget* keep = nullptr;
  if (!request.keep_box_text.empty()) {
    keep = gtk_check_button_new_with_label(request.keep_box_text.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(keep), request.keep_box_checked);
    gtk_box_pack_start(GTK_BOX(content), keep, FALSE, FALSE, 0);
  }
  GtkWidget* restart = nullptr;
  if (!request.restart_box_text.empty()) {
    restart = gtk_check_button_new_with_label(request.restart_box_text.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(restart), request.restart_box_checked);
    gtk_box_pack_start(GTK_BOX(content), restart, FALSE, FALSE, 0);
  }
  if (!request.button1_text.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.button1_text.c_str(), 1);
  if (!request.button2_text.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.button2_text.c_str(), 2);
  // Response 1 is the default even when button 1 has no text and is not shown.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);

  ChoiceResult result;
  // The presets are copied first, so a hidden box keeps its preset, and so does a wait ended by a
  // quit without any response.
  result.keep_box_checked = request.keep_box_checked;
  result.restart_box_checked = request.restart_box_checked;
  struct Boxes {
    GtkWidget* keep;
    GtkWidget* restart;
    ChoiceResult* result;
  } boxes{keep, restart, &result};
  // The boxes are read when the dialog answers, before it is destroyed.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer data) {
                     auto* b = static_cast<Boxes*>(data);
                     if (b->keep)
                       b->result->keep_box_checked =
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->keep));
                     if (b->restart)
                       b->result->restart_box_checked =
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->restart));
                   }),
                   &boxes);
  const int response = RunDialog(dialog, 2);
  // Every response other than 1 maps to 2: button 2, closing the window, or the quit fallback.
  result.answer = response == 1 ? 1 : 2;
  VLOG_INFO("Choice answered " << result.answer << ", keep " << result.keep_box_checked
                               << ", restart " << result.restart_box_checked);
  return result;
}

std::optional<std::string> GtkPrompts::ChooseFolder(const FolderPromptRequest& request) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  if (!request.initial_folder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.initial_folder.c_str());
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  struct Wait {
    bool answered = false;
    // Starts as cancel, so a wait that ends without a response never counts as accepted.
    int response = GTK_RESPONSE_CANCEL;
  } wait;
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer data) {
                     auto* w = static_cast<Wait*>(data);
                     w->answered = true;
                     w->response = response;
                   }),
                   &wait);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  const bool ended = loop_->RunUntil([&wait] { return wait.answered; });
  std::optional<std::string> folder;
  // A folder comes back only for an accepted response that yields a path; the path is copied into
  // the string and then freed with g_free.
  if (ended && wait.response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      folder = path;
      g_free(path);
    }
  }
  // After a quit the chooser is still showing, so it is hidden before its last reference is
  // released.
  if (!ended)
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  VLOG_INFO("Folder chooser: " << (folder ? *folder : std::string("cancelled")));
  return folder;
}

}  // namespace velm
