/*
 * Implements the controller's page hosts in three forms. The first form only ends the run in
 * order. The second keeps the local page at once by posting the reload message to itself. The
 * browser form builds a local and a remote page data object with a browser host for each and
 * navigates both; it reloads a failing remote page, then keeps one page and drops the other's host
 * and data. With a run flow, it fills the kept page when the run waits for the user. It copies the
 * page's choices into the flow's answer before the install or out-of-space command reaches the
 * window. The file also builds the remote page address from a culture name.
 */
#include "app/page_hosts.h"

#include <array>
#include <cctype>
#include <thread>

#include "app/app_constants.h"
#include "app/page_data_pages.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "ui/kill_switch.h"

namespace velm {
namespace {

// Appended after the three-letter language code by RemotePageAddress.
constexpr char kRemotePagePath[] = "/appmsg/applications/stub/stubinstaller-paid.php";
constexpr char kActionReloadOnlinePage[] = "ReloadOnlinePage";
constexpr char kActionOfflineSwitchToDownload[] = "OfflineSwitch2Download";

// Without page hosts the window would wait for a page that never comes: the run ends in order.
class PageHostsNotBuilt : public PageHosts {
 public:
  explicit PageHostsNotBuilt(RunContext& run) : run_(run) {}
  void CreatePageHosts() override { run_.StepNotAvailable("The page hosts"); }
  bool OnReloadOnlinePage(bool) override {
    run_.StepNotAvailable("The page decision");
    return false;
  }

 private:
  RunContext& run_;
};

class LocalPageOnlyHosts : public PageHosts {
 public:
  explicit LocalPageOnlyHosts(RunContext& run) : run_(run) {}
  // No remote page can load: the decision follows as if it had failed.
  void CreatePageHosts() override { run_.target()->Post(WM_RELOAD_ONLINE_PAGE, 1, 0); }
  // Only the first report decides and returns true; every later one returns false, so the start
  // sequence begins once.
  bool OnReloadOnlinePage(bool) override {
    if (decided_)
      return false;
    decided_ = true;
    VLOG_INFO("No page host in this front end: the local page is kept");
    run_.SetExitCode(kExitLocalPage);
    return true;
  }

 private:
  RunContext& run_;
  bool decided_ = false;
};

// Serves window messages (and the toolkit's events, on the GLib driver) for `ms` milliseconds.
void ServeMessagesFor(MessageLoop& loop, int ms) {
  // A wait of zero or less returns at once, without a helper window or a message loop.
  if (ms <= 0)
    return;
  bool due = false;
  // A helper window whose handler only notes WM_TIMER; the loop serves messages until timer 1
  // first fires, after `ms` milliseconds.
  Window waiter(loop, [&due](uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_TIMER)
      due = true;
    return 0;
  });
  waiter.SetTimer(1, static_cast<uint32_t>(ms));
  loop.RunUntil([&due] { return due; });
}

// The run facts the page data reports.
class RunPageDataSources : public PageDataSources {
 public:
  explicit RunPageDataSources(RunContext& run) : run_(run) {}
  // No country is reported; the page always gets an empty code.
  std::string CountryCode() override { return ""; }
  std::string Choice() override { return run_.run_values().choice; }
  std::string Case() override { return run_.run_values().case_name; }

 private:
  RunContext& run_;
};

// The file entry flags of the page's eight components, in the page's order.
constexpr std::array<bool FileEntry::*, kPageComponentCount> kComponentFlags{
    &FileEntry::themePack,   &FileEntry::themePack2,
    &FileEntry::themePack3,  &FileEntry::extraLabelDesigner,
    &FileEntry::audioEditor, &FileEntry::audioMixer,
    &FileEntry::pcTuner,     &FileEntry::isPanoViewer};

// Rounds up to whole units of 1,000,000 bytes: 0 gives 0, 1 and 1,000,000 give 1, and 1,000,001
// gives 2.
int ToMegabytes(int64_t bytes) {
  return static_cast<int>((bytes + 999999) / 1000000);
}

// The window as the page data objects see it: the page's "Install", "Download" and
// "CheckOutOfSpace" first turn the page's choices into the run's answer.
class PageCommandTarget : public MessageTarget {
 public:
  // The controller's window is asked for at each message: it exists only once the controller
  // has created it, after its parts.
  PageCommandTarget(RunContext& run, std::function<void()> before_answer)
      : run_(run), before_answer_(std::move(before_answer)) {}
  bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    return run_.target()->Post(message, wparam, lparam);
  }
  intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    // Only the install button command and the out-of-space check copy the page's choices into the
    // run's answer, and they do so before the window handles the message.
    if ((message == WM_COMMAND && wparam == IDC_BTN_INSTALL) ||
        message == WM_PAGE_CHECK_OUT_OF_SPACE)
      before_answer_();
    return run_.target()->Send(message, wparam, lparam);
  }
  intptr_t SendUnlessStopped(uint32_t message,
                             uintptr_t wparam,
                             intptr_t lparam,
                             std::stop_token stop) override {
    // Passes through unchanged: no answer is taken on this path.
    return run_.target()->SendUnlessStopped(message, wparam, lparam, stop);
  }

 private:
  RunContext& run_;
  std::function<void()> before_answer_;
};

class BrowserPageHosts : public PageHosts {
 public:
  // With a flow, its `page_waits` hook prepares the page. Without one, the page is never prepared
  // and TakePageAnswer does nothing.
  BrowserPageHosts(RunContext& run, const PageHostServices& services, std::shared_ptr<RunFlow> flow)
      : run_(run),
        services_(services),
        flow_(std::move(flow)),
        sources_(run),
        commands_(run, [this] { TakePageAnswer(); }) {
    if (flow_)
      flow_->page_waits = [this] { PreparePage(); };
  }
  // The controller's pointers are cleared first, so no call reaches a data object while the hosts
  // and data go.
  ~BrowserPageHosts() override {
    // The hosts go before the objects behind their pages.
    if (services_.pages)
      services_.pages->SetPageData(nullptr, nullptr);
    remote_host_.reset();
    local_host_.reset();
  }

  void CreatePageHosts() override {
    CAppDataForGui::Services data_services{services_.folders, services_.prompts, &sources_,
                                           services_.loop};
    local_data_ = std::make_unique<CAppDataForGui>(&commands_, true, data_services);
    remote_data_ = std::make_unique<CAppDataForGui>(&commands_, false, data_services);
    // Both data objects are registered before any host exists, so the controller's calls reach
    // both pages until the decision.
    services_.pages->SetPageData(remote_data_.get(), local_data_.get());
    // `killed_` blocks every reload, so the posted report leads straight to the decision.
    if (IsKillSwitchSet(services_.registry)) {
      // No host may be made: the run goes on without a page rather than wait for one.
      VLOG_ERROR("The page hosts' kill switch is set: no page is shown");
      killed_ = true;
      run_.target()->Post(WM_RELOAD_ONLINE_PAGE, 1, 0);
      return;
    }

    BrowserHostSettings local;
    local.window_name = kLocalPageWindowName;
    local.local = true;
    local.scroll_bars = true;
    local.zoom_normalisation = false;
    local.callback = local_data_.get();
    // A host that cannot be made is tolerated; the remote host is still attempted.
    local_host_ = services_.factory->CreateHost(local);
    if (local_host_)
      local_host_->Navigate();

    // Kept in a member because each reload creates the remote host again with these same settings.
    remote_settings_.window_name = kRemotePageWindowName;
    remote_settings_.follow = true;
    remote_settings_.scroll_bars = true;
    remote_settings_.zoom_normalisation = false;
    remote_settings_.callback = remote_data_.get();
    remote_host_ = services_.factory->CreateHost(remote_settings_);
    // Without a remote host, the same report is posted at once, so the decision goes on as for a
    // failed load.
    if (!remote_host_) {
      run_.target()->Post(WM_RELOAD_ONLINE_PAGE, 1, 0);
      return;
    }
    VLOG_INFO("Chosen GUI URL: " << services_.remote_address);
    // The reload count starts again for this navigation.
    reloads_ = 0;
    remote_host_->Navigate(services_.remote_address);
  }

  bool OnReloadOnlinePage(bool load_failed) override {
    // Reloads while the load failed, the kill switch is off, nothing is decided and the count is
    // below the limit. With the default of 20, the 21st failure report keeps the local page.
    if (load_failed && !killed_ && !decided_ && reloads_ < services_.max_reloads) {
      Reload();
      return false;
    }
    if (decided_)
      return false;
    decided_ = true;
    // The controller is pointed at the local data alone before the remote data is freed, so it
    // never holds a freed pointer.
    if (load_failed) {
      VLOG_INFO("The remote page failed after " << reloads_ << " reloads: the local page is kept");
      run_.SetExitCode(kExitLocalPage);
      if (remote_host_)
        remote_host_->SetVisible(false);
      if (local_host_)
        local_host_->SetVisible(true);
      remote_host_.reset();
      services_.pages->SetPageData(nullptr, local_data_.get());
      remote_data_.reset();
    } else {
      VLOG_INFO("The remote page loaded: it is kept");
      run_.SetExitCode(kExitRemotePage);
      if (local_host_)
        local_host_->SetVisible(false);
      remote_host_->SetVisible(true);
      local_host_.reset();
      services_.pages->SetPageData(remote_data_.get(), nullptr);
      local_data_.reset();
      remote_host_->MoveToPageOrigin();
    }
    return true;
  }

 private:
  // The old host is dropped before the new one is made. Clearing the load-reported flag and
  // marking the data modified lets the new load report again.
  void Reload() {
    ++reloads_;
    VLOG_INFO("The remote page failed: reload " << reloads_ << " of " << services_.max_reloads);
    ServeMessagesFor(*services_.loop, services_.reload_wait_before_ms);
    run_.TrackAction(kActionReloadOnlinePage);
    remote_host_.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(services_.reload_pause_ms));
    remote_host_ = services_.factory->CreateHost(remote_settings_);
    // The failed attempt still counts toward the reload limit.
    if (!remote_host_) {
      VLOG_ERROR("The remote page host cannot be made again");
      return;
    }
    ServeMessagesFor(*services_.loop, services_.reload_wait_after_ms);
    remote_data_->ClearPageLoadReported();
    remote_data_->SetModified();
    remote_host_->Navigate(services_.remote_address);
  }

  CAppDataForGui* Answering() const { return services_.pages->answering(); }

  // The run waits for the user: the page gets what it shows and switches to its options.
  void PreparePage() {
    // Null only when neither data object is registered.
    CAppDataForGui* data = Answering();
    if (!data) {
      VLOG_ERROR("No page can answer: the run ends");
      run_.ShowErrorPromptOnce("No page is shown that could take the answer", kMbOk | kMbIconError);
      return;
    }
    const PageAnswer& page = flow_->page;
    const CMultiPartConfiguration& configuration = flow_->configuration;
    data->SetProductName(configuration.productName);
    data->SetGmId(run_.run_values().gm_id);
    data->SetEulaAccepted(page.eula_accepted);
    data->SetTrackingAllowed(page.consent);
    if (!page.target_folder.empty())
      data->SetSetupInFolder(page.target_folder);
    // A file flagged for several components counts toward each of them: a file of 3,000,000 bytes
    // flagged for both themePack and audioEditor adds 3 MB to each.
    std::array<int64_t, kPageComponentCount> component_bytes{};
    std::array<bool, kPageComponentCount> component_present{};
    int64_t offer_bytes = 0;
    for (const FileEntry& file : configuration.files) {
      for (int c = 0; c < kPageComponentCount; ++c) {
        if (file.*kComponentFlags[c]) {
          component_present[c] = true;
          component_bytes[c] += file.size;
        }
      }
      // Each offer file sets the name and licence address, so the last such file in the list wins;
      // the sizes of all offer files are added together.
      if (!file.offerName.empty()) {
        data->SetOptionalOfferAvailable(true);
        data->SetOptionalOfferName(file.offerName);
        data->SetOptionalOfferEulaUrl(file.offerEulaUrl);
        offer_bytes += file.size;
      }
    }
    // With no offer file the size is 0, and the availability flag is left as it was.
    data->SetOptionalOfferSizeMB(ToMegabytes(offer_bytes));
    for (int c = 0; c < kPageComponentCount; ++c) {
      const auto component = static_cast<PageComponent>(c);
      data->SetComponentVisible(component, component_present[c]);
      data->SetComponentSizeMB(component, ToMegabytes(component_bytes[c]));
      // Selections are set only for components that are present; the others keep the page's own
      // state.
      if (component_present[c])
        data->SetComponentSelected(component, page.selections.components[c]);
    }
    // A local page that is not yet download-only is switched through its own page message, and the
    // switch is tracked.
    if (data->local_page() && !data->DownloadOnly()) {
      // The local page offers only to download: the files go into a folder of the user's.
      data->OnPageMessage(kLocalPageWindowName, "SetDownloadOnly", "true");
      run_.TrackAction(kActionOfflineSwitchToDownload);
    }
    // The mode is set last, after every value the options need.
    data->SetMode(kPageModeLicense);
    VLOG_INFO("The page shows its options");
  }

  // The page's choices become the run's answer.
  void TakePageAnswer() {
    // Reads from the page the user answers on, the same one PreparePage filled.
    CAppDataForGui* data = Answering();
    if (!flow_ || !data)
      return;
    PageAnswer& answer = flow_->page;
    answer.eula_accepted = data->EulaAccepted();
    // The offer counts as accepted only when one was shown.
    answer.offer_accepted = data->OptionalOfferAvailable() && data->InstallOptionalOffer();
    answer.consent = data->TrackingAllowed();
    answer.local_page = data->local_page();
    answer.target_folder = data->SetupInFolder();
    // The folder stays empty unless the page is download-only; the log line below reads an empty
    // folder as install.
    answer.download_folder = data->DownloadOnly() ? data->DownloadInFolder() : "";
    PageSelections& selections = answer.selections;
    selections.download_only = data->DownloadOnly();
    for (int c = 0; c < kPageComponentCount; ++c)
      selections.components[c] = data->ComponentSelected(static_cast<PageComponent>(c));
    selections.optional_offer = answer.offer_accepted;
    // Rebuilt on each answer: only features whose value is 0 are listed as off.
    selections.features_off.clear();
    for (const auto& [key, value] : data->Features()) {
      if (value == 0)
        selections.features_off.insert(key);
    }
    // The page's positive options are stored inverted: for example, an unticked desktop shortcut
    // sets `no_shortcut`.
    selections.no_monthly_check = !data->MonthlyCheckForUpdates();
    selections.no_shortcut = !data->CreateDesktopShortcut();
    selections.no_file_assoc = !data->OpenFilesWithVelm();
    VLOG_INFO("Page answer: " << (answer.download_folder.empty() ? "install" : "download")
                              << ", EULA " << (answer.eula_accepted ? "accepted" : "not accepted")
                              << ", offer " << (answer.offer_accepted ? "accepted" : "declined"));
  }

  RunContext& run_;
  PageHostServices services_;
  std::shared_ptr<RunFlow> flow_;
  RunPageDataSources sources_;
  PageCommandTarget commands_;
  std::unique_ptr<CAppDataForGui> local_data_;
  std::unique_ptr<CAppDataForGui> remote_data_;
  std::unique_ptr<BrowserHost> local_host_;
  std::unique_ptr<BrowserHost> remote_host_;
  BrowserHostSettings remote_settings_;
  int reloads_ = 0;
  bool decided_ = false;
  bool killed_ = false;
};

}  // namespace

// This form creates no host: the page hosts and the page decision both end the run through
// StepNotAvailable.
std::unique_ptr<PageHosts> MakePageHosts(RunContext& run) {
  return std::make_unique<PageHostsNotBuilt>(run);
}

std::unique_ptr<PageHosts> MakeLocalPageOnlyHosts(RunContext& run) {
  return std::make_unique<LocalPageOnlyHosts>(run);
}

std::unique_ptr<PageHosts> MakeBrowserPageHosts(RunContext& run,
                                                const PageHostServices& services,
                                                std::shared_ptr<RunFlow> flow) {
  return std::make_unique<BrowserPageHosts>(run, services, std::move(flow));
}

// A name of four characters or fewer, or one without a dash, gives "eng". Otherwise the text after
// the first dash is lowercased and matched whole: "fr-CA" gives "frc", "zh-Hans" gives "chs", and
// "sr-Latn-RS" (region "latn-rs") gives "eng".
std::string RemotePageLanguageCode(const std::string& culture_name) {
  if (culture_name.size() <= 4)
    return "eng";
  const size_t dash = culture_name.find('-');
  if (dash == std::string::npos)
    return "eng";
  std::string region = culture_name.substr(dash + 1);
  for (char& c : region)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::array<std::pair<const char*, const char*>, 16> kCodes{{
      {"de", "deu"},
      {"gb", "eng"},
      {"us", "enu"},
      {"fr", "fra"},
      {"ca", "frc"},
      {"it", "ita"},
      {"nl", "nld"},
      {"br", "ptb"},
      {"es", "esp"},
      {"jp", "jpn"},
      {"cn", "chs"},
      {"hans", "chs"},
      {"tw", "cht"},
      {"hant", "cht"},
      {"ru", "rus"},
      {"pl", "plk"},
  }};
  for (const auto& [from, to] : kCodes) {
    if (region == from)
      return to;
  }
  return "eng";
}

std::string RemotePageAddress(const std::string& base_address, const std::string& culture_name) {
  std::string base = base_address;
  // Trailing slashes are stripped so exactly one slash joins the parts: a base of "svc//" with
  // "de-DE" gives "svc/deu" followed by the page path.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + "/" + RemotePageLanguageCode(culture_name) + kRemotePagePath;
}

}  // namespace velm
