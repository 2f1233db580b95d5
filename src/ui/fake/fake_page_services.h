/*
 * Gives the page code fixed facts and records what it does. FakeKnownFolders answers from a map
 * that the test fills. FakeFolderPrompts hands out queued folder answers and fails the test on any
 * other prompt. FakePageDataSources returns plain fields. FakePageHost reads every fact from a
 * public field and appends one string per action to `actions`, so a test can check the order of
 * calls afterwards.
 */
#ifndef VELM_UI_FAKE_FAKE_PAGE_SERVICES_H_
#define VELM_UI_FAKE_FAKE_PAGE_SERVICES_H_

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/prompts.h"
#include "ui/page_host.h"
#include "ui/page_services.h"

// Test doubles for what the page's data object and window.external call on. Single-threaded.
namespace velm {

class FakeKnownFolders : public KnownFolders {
 public:
  // The temporary path is fixed and ends in a separator.
  std::string TempPath() const override { return "/tmp/"; }
  std::optional<std::string> Get(KnownFolder folder) const override {
    auto it = folders.find(folder);
    // A folder the test did not put in `folders` reads as unknown.
    if (it == folders.end())
      return std::nullopt;
    return it->second;
  }
  std::map<KnownFolder, std::string> folders;
};

// Answers each folder chooser with the next queued answer (nothing: the user cancelled). The
// page's commands show no other prompt.
class FakeFolderPrompts : public Prompts {
 public:
  int ShowMessageBox(const MessageBoxRequest& request) override {
    // ADD_FAILURE does not stop the test, so a cancel answer is still returned and the code under
    // test continues.
    ADD_FAILURE() << "unexpected message box: " << request.text;
    return kIdCancel;
  }
  ChoiceResult ShowChoice(const ChoiceRequest& request) override {
    ADD_FAILURE() << "unexpected choice: " << request.text;
    return {};
  }
  std::optional<std::string> ChooseFolder(const FolderPromptRequest& request) override {
    // The request is recorded before the queue is checked, so even a cancelled prompt can be
    // inspected.
    requests.push_back(request);
    // An empty queue behaves like the user cancelling.
    if (answers.empty())
      return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Answers are used from the front; a queued nullopt also stands for a cancel.
  std::deque<std::optional<std::string>> answers;
  std::vector<FolderPromptRequest> requests;
};

class FakePageDataSources : public PageDataSources {
 public:
  std::string CountryCode() override { return country; }
  std::string Choice() override { return choice; }
  std::string Case() override { return case_name; }
  // Only the country has a default value; the choice and case names start empty.
  std::string country = "49";
  std::string choice;
  std::string case_name;
};

// A browser host whose facts the test sets and whose actions it records.
class FakePageHost : public PageHost {
 public:
  bool HasOwner() override { return has_owner; }
  int Dpi() override { return dpi; }
  int ZoomFactor() override { return zoom_factor; }
  int Width() override { return width; }
  int Height() override { return height; }
  bool ZoomNormalized() override { return zoom_normalized; }
  bool DisplayScrollBars() override { return scroll_bars; }
  void SetDisplayScrollBars(bool show) override {
    // The field is updated as well as recorded, so a later DisplayScrollBars call sees the new
    // state.
    scroll_bars = show;
    actions.push_back(show ? "scrollbars:on" : "scrollbars:off");
  }
  std::string CurrentUrl() override { return current_url; }
  std::string LocalIndexUrl() override { return local_index_url; }
  std::string MachineId() override { return machine_id; }
  PageProductRecord HostedApplication() override { return hosted; }
  std::vector<PageProductRecord> InstalledProducts() override { return installed; }
  PageOsVersion OsVersion() override { return os; }
  void Navigate(const std::string& url) override { actions.push_back("navigate:" + url); }
  void OpenInDefaultBrowser(const std::string& url) override {
    actions.push_back("browser:" + url);
  }
  void ShowFullScreen(const std::string& url) override { actions.push_back("fullscreen:" + url); }
  bool ScheduleRestart() override {
    // The attempt is recorded even when `restart_schedulable` makes it fail.
    actions.push_back("schedule-restart");
    return restart_schedulable;
  }
  void StartOwnExecutable() override { actions.push_back("start-self"); }
  void CloseMainWindow() override { actions.push_back("close-main-window"); }
  void EndProcessSoon() override { actions.push_back("end-process"); }

  bool has_owner = true;
  int dpi = 96;
  int zoom_factor = 100;
  int width = 990;
  int height = 700;
  bool zoom_normalized = false;
  bool scroll_bars = true;
  // Both addresses start equal, so by default the page appears to be the local index page.
  std::string current_url = "velm-page://local/index.html";
  std::string local_index_url = "velm-page://local/index.html";
  std::string machine_id = "m-1";
  PageProductRecord hosted;
  std::vector<PageProductRecord> installed;
  PageOsVersion os;
  bool restart_schedulable = true;
  // Entries take the form "kind" or "kind:argument", e.g. "navigate:" followed by the address.
  std::vector<std::string> actions;
};

}  // namespace velm

#endif  // VELM_UI_FAKE_FAKE_PAGE_SERVICES_H_
