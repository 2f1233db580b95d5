#ifndef VELM_APP_CONTROLLER_PAGES_H_
#define VELM_APP_CONTROLLER_PAGES_H_

#include <string>
#include <utility>
#include <vector>

namespace velm {

// The two pages (remote and local) as the controller's frame talks to them: what it tells
// them and what it reads back. The page hosts connect this to the page data objects of both
// pages; until a run has page hosts, RememberingPages keeps the values. UI thread only.
class ControllerPages {
 public:
  virtual ~ControllerPages() = default;
  // 1: cancelled without a question; 2: the window is closing.
  virtual void SetCloseState(int state) = 0;
  // 0 hides the page's content (the window is about to go).
  virtual void SetVisibility(int visible) = 0;
  // The remote page data's OK state, which Enter sets and then acts on.
  virtual bool OkState() = 0;
  virtual void SetOkState() = 0;
  // The page's product-improvement consent box.
  virtual bool ConsentBoxSet() = 0;
  // Progress in percent on both pages.
  virtual void SetProgressPercent(int percent) = 0;
  // A status line on the local page.
  virtual void ShowStatusText(const std::string& text) = 0;
  // The page data's "youtubeReachable": whether the start sequence's probe reached the video
  // site.
  virtual void SetYoutubeReachable(bool /*reachable*/) {}
  // Shows the final screen for the run's outcome and waits for the page's answer there: 1 to
  // go on, 4 to install again, 2 when the window closed first. Without a page shown, 0 at once.
  virtual int WaitForFinalChoice(bool /*run_succeeded*/) { return 0; }
};

// Keeps what the controller set; used while no page host runs, and by tests.
class RememberingPages : public ControllerPages {
 public:
  void SetCloseState(int state) override { close_state = state; }
  void SetVisibility(int visible) override { visibility = visible; }
  bool OkState() override { return ok_state; }
  void SetOkState() override { ok_state = true; }
  bool ConsentBoxSet() override { return consent_box; }
  void SetProgressPercent(int percent) override { progress_percent = percent; }
  void ShowStatusText(const std::string& text) override { status_text = text; }
  void SetYoutubeReachable(bool reachable) override { youtube_reachable = reachable; }
  // Answers the next final screen with `final_answer` once (0 after it: no page), and keeps
  // each final screen's outcome.
  int WaitForFinalChoice(bool run_succeeded) override {
    final_screens.push_back(run_succeeded);
    return std::exchange(final_answer, 0);
  }

  int close_state = 0;
  int visibility = 1;
  bool ok_state = false;
  bool consent_box = false;
  int progress_percent = 0;
  std::string status_text;
  bool youtube_reachable = false;
  int final_answer = 0;
  std::vector<bool> final_screens;
};

}  // namespace velm

#endif  // VELM_APP_CONTROLLER_PAGES_H_
