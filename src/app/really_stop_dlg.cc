/*
 * Wraps a Prompts choice prompt as a modal dialog that keeps its two check-box states between
 * runs.
 */
#include "app/really_stop_dlg.h"

#include <utility>

namespace velm {

void CReallyStopDlg::SetTexts(std::string caption,
                              std::string text,
                              std::string keep_box,
                              std::string button1,
                              std::string button2,
                              std::string restart_box) {
  request_.caption = std::move(caption);
  request_.text = std::move(text);
  request_.keep_box_text = std::move(keep_box);
  request_.button1_text = std::move(button1);
  request_.button2_text = std::move(button2);
  request_.restart_box_text = std::move(restart_box);
}

// The stored states seed the request and are then overwritten with what the user left, so a second
// DoModal opens the boxes as the last one closed them.
int CReallyStopDlg::DoModal() {
  request_.keep_box_checked = keep_progress_;
  request_.restart_box_checked = restart_entry_;
  const ChoiceResult result = prompts_->ShowChoice(request_);
  keep_progress_ = result.keep_box_checked;
  restart_entry_ = result.restart_box_checked;
  return result.answer;
}

}  // namespace velm
