#ifndef VELM_APP_PAGE_DATA_PAGES_H_
#define VELM_APP_PAGE_DATA_PAGES_H_

#include <string>

#include "app/controller_pages.h"
#include "ui/app_data_for_gui.h"

namespace velm {

// The controller's pages while page hosts run: each call goes to the page data objects in use
// (the local page's and the remote page's until the page choice, then the kept one's); the
// status line goes to the local page only. Without any, the values are remembered. The page
// hosts set the objects; UI thread only.
class PageDataPages : public ControllerPages {
 public:
  void SetPageData(CAppDataForGui* remote, CAppDataForGui* local) {
    remote_ = remote;
    local_ = local;
  }
  CAppDataForGui* remote() const { return remote_; }
  CAppDataForGui* local() const { return local_; }
  // The page the user answers on: the remote page when it is in use, else the local one.
  CAppDataForGui* answering() const { return remote_ ? remote_ : local_; }

  // The page data has no member for these two; the window's own state carries them.
  void SetCloseState(int state) override { remembered_.SetCloseState(state); }
  void SetVisibility(int visible) override { remembered_.SetVisibility(visible); }
  bool OkState() override { return remembered_.OkState(); }
  void SetOkState() override { remembered_.SetOkState(); }
  bool ConsentBoxSet() override {
    CAppDataForGui* data = answering();
    return data ? data->TrackingAllowed() : remembered_.ConsentBoxSet();
  }
  void SetProgressPercent(int percent) override {
    remembered_.SetProgressPercent(percent);
    ForEach([percent](CAppDataForGui* data) { data->SetProgressPercent(percent); });
  }
  void ShowStatusText(const std::string& text) override {
    remembered_.ShowStatusText(text);
    if (local_)
      local_->SetProgressMessage(text);
    else if (remote_)
      remote_->SetProgressMessage(text);
  }
  void SetYoutubeReachable(bool reachable) override {
    remembered_.SetYoutubeReachable(reachable);
    ForEach([reachable](CAppDataForGui* data) { data->SetYoutubeReachable(reachable); });
  }

  // The wait on the page the user answers on, from a fresh answer (an earlier prompt's answer in
  // the page's "Dialog" mode does not end it).
  int WaitForFinalChoice(bool run_succeeded) override {
    CAppDataForGui* data = answering();
    if (!data)
      return 0;
    data->SetDialogResult(kDialogResultNone);
    return data->WaitForPageInFinalMode(run_succeeded);
  }

  const RememberingPages& remembered() const { return remembered_; }

 private:
  template <typename F>
  void ForEach(F f) {
    if (remote_)
      f(remote_);
    if (local_)
      f(local_);
  }

  CAppDataForGui* remote_ = nullptr;
  CAppDataForGui* local_ = nullptr;
  RememberingPages remembered_;
};

}  // namespace velm

#endif  // VELM_APP_PAGE_DATA_PAGES_H_
