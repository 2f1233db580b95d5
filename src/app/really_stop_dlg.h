#ifndef VELM_APP_REALLY_STOP_DLG_H_
#define VELM_APP_REALLY_STOP_DLG_H_

#include <string>

#include "platform/prompts.h"

namespace velm {

// Dialog resource 140 and its controls.
inline constexpr int IDD_REALLY_STOP = 140;
inline constexpr int IDC_REALLY_STOP_TEXT = 1006;
inline constexpr int IDC_REALLY_STOP_KEEP_PROGRESS = 1005;
inline constexpr int IDC_REALLY_STOP_RESTART = 1020;

// The cancel choice dialog: a question, two buttons (answers 1 and 2) and two check boxes,
// both checked at start. The controller gives it six texts before it is shown; they are
// applied when the dialog is activated, and a control whose text is empty is hidden. The check
// boxes are read back when it closes. Runs modally through Prompts. UI thread only.
class CReallyStopDlg {
 public:
  explicit CReallyStopDlg(Prompts* prompts) : prompts_(prompts) {}

  void SetTexts(std::string caption,
                std::string text,
                std::string keep_box,
                std::string button1,
                std::string button2,
                std::string restart_box);
  // Shows the dialog; returns 1 or 2.
  int DoModal();

  // The second box's state when the dialog opens (checked unless set here).
  void set_restart_entry(bool checked) { restart_entry_ = checked; }

  bool keep_progress() const { return keep_progress_; }
  bool restart_entry() const { return restart_entry_; }
  const ChoiceRequest& request() const { return request_; }

 private:
  Prompts* prompts_;
  ChoiceRequest request_;
  bool keep_progress_ = true;
  bool restart_entry_ = true;
};

}  // namespace velm

#endif  // VELM_APP_REALLY_STOP_DLG_H_
