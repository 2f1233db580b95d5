// The installer's window on a real display (Xvfb in the tests): the program starts against a
// tree published on nginx, a page is driven through its window.external, and the run goes on to
// verified files. Screenshots of the states go to VELM_WINDOW_SCREENSHOTS. Without a display the
// tests skip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/basic_startup_hooks.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "app/stub_installer_dlg.h"
#include "config/offer_publisher.h"
#include "gtk/gtk_front_end.h"
#include "gtk/gtk_main_window.h"
#include "gtk/gtk_prompts.h"
#include "gtk/webkit_browser_host.h"
#include "install/package_installer.h"
#include "log/log.h"
#include "media/media_usage_collector.h"
#include "platform/authenticode/openssl_trust_verifier.h"
#include "platform/desktop_shell.h"
#include "platform/fake/fake_browser_engine.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/recording_log_backend.h"
#include "platform/linux/glib_loop_driver.h"
#include "platform/message_box.h"
#include "platform/platform_factory.h"
#include "platform/window_messages.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"
#include "ui/local_page_files.h"
#include "ui/page_external.h"

namespace velm {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

RecordingLogBackend* LogBackend() {
  static RecordingLogBackend* backend = [] {
    auto* b = new RecordingLogBackend();
    Log::Install({b, [] { return std::string(); }, {}});
    return b;
  }();
  return backend;
}

bool HasDisplay() {
  static const bool has = gtk_init_check(nullptr, nullptr);
  return has;
}

// Saves what the window shows as a PNG.
void SaveScreenshot(GtkWidget* window, const std::string& name) {
  std::filesystem::create_directories(VELM_WINDOW_SCREENSHOTS);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window)
    return;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                                 gdk_window_get_height(gdk_window));
  if (!pixbuf)
    return;
  const std::string path = std::string(VELM_WINDOW_SCREENSHOTS) + "/" + name + ".png";
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

// What the page in view shows, read and driven through its own window.external.
class PageDriver {
 public:
  // `on_mode` is called with each new mode of the page; it may run page script.
  using ModeHandler = std::function<void(PageDriver&, const std::string& mode)>;
  PageDriver(GtkMainWindow& window, WebKitBrowserHostFactory& factory, ModeHandler on_mode)
      : window_(window), factory_(factory), on_mode_(std::move(on_mode)) {
    source_ = g_timeout_add(200, Tick, this);
  }
  ~PageDriver() { g_source_remove(source_); }

  // The page host in view: shown and inside the page area.
  GtkWidget* View() const {
    GtkWidget* in_view = nullptr;
    for (GtkWidget* view : factory_.LiveViews()) {
      int x = 0;
      gtk_container_child_get(GTK_CONTAINER(window_.page_area()), view, "x", &x, nullptr);
      if (x >= 0 && gtk_widget_get_visible(view))
        in_view = view;
    }
    return in_view;
  }
  void Run(const std::string& script) { Evaluate(script, ""); }
  void Screenshot(const std::string& name) { SaveScreenshot(window_.window(), name); }
  // Runs `f` after `ms` milliseconds, for a page that has yet to paint what it just received.
  void Later(guint ms, std::function<void()> f) {
    g_timeout_add(
        ms,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> later(static_cast<std::function<void()>*>(data));
          (*later)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)));
  }
  const std::vector<std::string>& modes() const { return modes_; }
  // Evaluates `script` in the page in view and keeps its text answer under `key`.
  void Read(const std::string& script, const std::string& key) { Evaluate(script, key); }
  const std::map<std::string, std::string>& answers() const { return *answers_; }
  std::string Answer(const std::string& key) const {
    auto it = answers_->find(key);
    return it == answers_->end() ? "" : it->second;
  }

 private:
  // An answer may arrive after the driver is gone (the engine finishes a script after the window
  // closed): it then goes nowhere.
  struct Pending {
    std::weak_ptr<std::map<std::string, std::string>> answers;
    std::string key;  // empty: the answer is not kept
  };
  void Evaluate(const std::string& script, const std::string& key) {
    GtkWidget* view = View();
    if (!view)
      return;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
          if (!value)
            return;
          auto answers = pending->answers.lock();
          if (answers && !pending->key.empty() && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            (*answers)[pending->key] = text;
            g_free(text);
          }
          g_object_unref(value);
        },
        new Pending{answers_, key});
  }
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<PageDriver*>(data);
    self->Read(
        "(function () { try { return JSON.parse(window.external.JS_AppInfo()).Mode; }"
        " catch (e) { return ''; } })()",
        "mode");
    const std::string mode = self->Answer("mode");
    if (!mode.empty() && (self->modes_.empty() || self->modes_.back() != mode)) {
      self->modes_.push_back(mode);
      self->on_mode_(*self, mode);
    }
    return G_SOURCE_CONTINUE;
  }

  GtkMainWindow& window_;
  WebKitBrowserHostFactory& factory_;
  ModeHandler on_mode_;
  guint source_ = 0;
  std::vector<std::string> modes_;
  std::shared_ptr<std::map<std::string, std::string>> answers_ =
      std::make_shared<std::map<std::string, std::string>>();
};

// Calls a page should not make, each with what it got back.
constexpr char kBadCalls[] = R"((function () {
  var r = {};
  function attempt(name, f) {
    try { r[name] = JSON.stringify(f()); } catch (e) { r[name] = 'error: ' + e.message; }
  }
  var ext = window.external;
  attempt('unknownCommand', function () { return ext.JS_SendMessage('NoSuchCommand', ''); });
  attempt('nested', function () { return ext.JS_SendMessage({a: 1}, [2]); });
  attempt('huge', function () {
    return ext.JS_SendMessage('EulaAccepted', new Array(70001).join('x'));
  });
  attempt('navigateForeign', function () { return ext.JS_NavigateURL('http://evil.example/'); });
  attempt('fullScreenForeign', function () {
    return ext.JS_ShowFullScreen('http://evil.example/');
  });
  attempt('openFile', function () { return ext.JS_OpenBrowser('file:///etc/passwd'); });
  var x = new XMLHttpRequest();
  x.open('POST', 'velm://page/__bridge__/JS_NoSuchMethod', false);
  x.send('[]');
  r.unknownMethod = x.status + ' ' + x.responseText;
  var before = Date.now();
  alert('A page alert');
  r.confirmAnswer = confirm('A page question');
  r.alertMs = Date.now() - before;
  return JSON.stringify(r);
})())";

bool IsFinalMode(const std::string& mode) {
  return mode == "DownloadFinished" || mode == "InstallationFinished" ||
         mode == "InstallationFailed";
}

std::string DemoKey() {
  return testing::ReadFile(VELM_DEMO_CONFIGURATION_KEY);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasDisplay())
      GTEST_SKIP() << "No display: the window tests need one (they run under xvfb-run)";
    LogBackend()->TakeLines();
    PublishOffer();
    settings_.Set("front_end", "gtk");
    settings_.Set("http_connect_to", "www.velm.example:80=" + nginx_.Address() +
                                         ",dl.velm.example:80=" + nginx_.Address());
    settings_.Set("video_site_address", "");
    settings_.Set("registry_root", dir_.Child("registry"));
    settings_.Set("runtime_dir", dir_.Child("run"));
    settings_.Set("autostart_dir", dir_.Child("autostart"));
    settings_.Set("messaging_base_address", nginx_.Url("/iam"));
  }

  void PublishOffer() {
    nginx_.WriteFile("/stubinfo/stubinstaller_paid/MinVersion.txt", "1.13.2\n");
    const std::string files = dir_.Child("offer-files");
    std::filesystem::create_directories(files);
    testing::WriteFile(files + "/readme.txt", std::string(300000, 'r'));
    testing::WriteFile(files + "/licence.txt", "The licence");
    testing::WriteFile(
        dir_.Child("offer.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration><version>1.13</version>"
        "<statedGmId>offer1</statedGmId><productName>Velm Window Test</productName>"
        "<file><name>licence.txt</name><eula>true</eula></file>"
        "<file><name>readme.txt</name></file></configuration>");
    const Settings defaults;
    PublishRequest request;
    request.offer_path = dir_.Child("offer.xml");
    request.files_folder = files;
    request.configuration_private_key_pem = DemoKey();
    request.tree = nginx_.root();
    request.prefix = "http://dl.velm.example";
    request.min_version = "1.13.2";
    request.domain_suffix = ".velm.example";
    request.configuration_public_key = defaults.Get("configuration_public_key");
    request.address_public_key = defaults.Get("address_public_key");
    std::unique_ptr<XmlReaderFactory> xml = CreateXmlReaderFactory();
    StatusOr<PublishResult> published = velm::PublishOffer(request, xml.get());
    ASSERT_TRUE(published.ok()) << published.status().message();
  }

  // Starts the installer with the GTK front end; `driver` drives the page in view. Returns when
  // the program's window has closed (or after two minutes, as a failure).
  void RunInstaller(PageDriver::ModeHandler on_mode) {
    std::vector<std::string> diagnostics;
    const std::unique_ptr<Platform> platform = CreatePlatform(settings_, "", &diagnostics);
    FakeBrowserEngineProbe engine;
    engine.version = "11.0";
    auto tracker = std::make_unique<RecordingActionTracker>();
    tracked_ = tracker.get();
    BasicStartupHooks hooks({}, &settings_, tracked_);
    // The installation as the program wires it: packages through our own installer, signatures
    // against the configured roots, the launcher icon into the test's HOME.
    const std::unique_ptr<ProcessRunner> processes =
        CreateProcessRunner(settings_.Get("windows_program_runner"));
    hooks.set_process_runner(processes.get());
    const std::unique_ptr<PackageReader> package_reader = CreatePackageReader();
    const PlatformServices services = platform->services();
    CPackageInstaller packages(
        {package_reader.get(), services.registry, services.folders, services.mutexes});
    OpenSslTrustVerifier trust(settings_.Get("authenticode_trust_roots"));
    const std::unique_ptr<DesktopShell> desktop = CreateDesktopShell(processes.get());
    hooks.set_installation(&packages, &trust, desktop.get());
    GtkFrontEnd front_end(&settings_);
    std::unique_ptr<PageDriver> driver;
    MessageLoop* loop = nullptr;
    GtkFrontEnd::TestHooks test_hooks;
    test_hooks.make_prompts = [&loop](MessageLoop* window_loop) {
      loop = window_loop;
      return std::make_unique<ScriptedPrompts>(window_loop);
    };
    test_hooks.started = [&](CStubInstallerDlg&, GtkMainWindow& window,
                             WebKitBrowserHostFactory& factory) {
      window_ = &window;
      driver = std::make_unique<PageDriver>(window, factory, on_mode);
      driver_ = driver.get();
    };
    front_end.set_test_hooks(test_hooks);
    hooks.set_window_front_end(&front_end);
    CStubInstallerApp app(platform->services(), &engine, &hooks);
    app.set_tracker(std::move(tracker));
    FakeSleeper discovery_pauses;
    app.set_server_manager(std::make_unique<CServerManager>(
        platform->services().http, &discovery_pauses, ServerSettings::FromSettings(settings_)));
    // A collector without sources, allowed by the deployment: the pages' user-data commands
    // answer from it through the window's bridge.
    app.set_media_usage(std::make_unique<MediaUsageCollector>(
        std::vector<std::unique_ptr<MediaSource>>{}, true, [] { return true; }, SystemClock()));
    const guint watchdog = g_timeout_add_seconds(
        120,
        [](gpointer data) -> gboolean {
          ADD_FAILURE() << "The window did not close within two minutes";
          if (MessageLoop* l = *static_cast<MessageLoop**>(data))
            l->PostQuitMessage(1);
          return G_SOURCE_REMOVE;
        },
        &loop);
    app.InitInstance({"-GMID=" + gm_id_});
    g_source_remove(watchdog);
    exit_code_ = app.run().exit_code;
    actions_ = tracked_->action_names();
    if (driver_) {
      modes_ = driver_->modes();
      answers_ = driver_->answers();
    }
    driver.reset();
    driver_ = nullptr;
    window_ = nullptr;
    for (std::string& line : LogBackend()->TakeLines())
      log_.push_back(std::move(line));
  }

  bool Logged(const std::string& text) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  testing::ScopedTempDir dir_;
  testing::ScopedEnv home_{"HOME", dir_.path().c_str()};
  testing::ScopedEnv data_home_{"XDG_DATA_HOME", dir_.Child("data").c_str()};
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
  testing::NginxServer nginx_{[] {
    testing::NginxOptions options;
    options.page_types = true;
    return options;
  }()};
  Settings settings_;
  RecordingActionTracker* tracked_ = nullptr;  // while the program runs
  GtkMainWindow* window_ = nullptr;
  PageDriver* driver_ = nullptr;
  std::string gm_id_ = "offer1";
  int exit_code_ = 0;
  std::vector<std::string> modes_;
  std::vector<std::string> actions_;
  std::map<std::string, std::string> answers_;  // the page's last answers, by key
  std::vector<std::string> log_;
};

// The remote page cannot be loaded (the server has no page there): after the reloads the local
// page takes over, offers to download, and the run downloads and verifies into the folder the
// page names.
TEST_F(WindowTest, LocalPageTakesOverAndDownloadsTheOffer) {
  settings_.Set("remote_page_reloads", "1");
  const std::string folder = dir_.Child("chosen");
  std::filesystem::create_directories(folder);
  bool clicked = false;
  RunInstaller([&](PageDriver& page, const std::string& mode) {
    if (mode == "CheckLocalOrWeb")
      page.Screenshot("local_page_checking");
    if (mode == "DownloadOnly" && !clicked) {
      clicked = true;
      page.Screenshot("local_page_download_only");
      page.Run("window.external.JS_SendMessage('DownloadInFolder', " + QuoteJsonString(folder) +
               "); jQuery('.startDownload').click(); 'clicked'");
    }
    if (mode == "Download")
      page.Screenshot("local_page_downloading");
    if (IsFinalMode(mode)) {
      page.Screenshot("local_page_final");
      page.Run("window.external.JS_SendMessage('Continue', ''); 'continued'");
    }
  });
  EXPECT_TRUE(clicked) << "the local page never offered to download";
  EXPECT_TRUE(Logged("reload 1 of 1"));
  EXPECT_TRUE(Logged("the local page is kept"));
  EXPECT_THAT(actions_, Contains("ReloadOnlinePage"));
  EXPECT_THAT(actions_, Contains("OfflineSwitch2Download"));
  EXPECT_THAT(actions_, Contains("VerificationSucceeded"));
  // The download-only file, before or after its final rename.
  const bool partial = std::filesystem::exists(folder + "/readme.txt.partial");
  const bool renamed = std::filesystem::exists(folder + "/readme.txt");
  EXPECT_TRUE(partial || renamed);
}

// The remote page loads from the messaging service's origin and drives a whole install through
// window.external; a frame of another origin inside it gets no bridge, and its own request to
// the bridge is refused by the origin check.
TEST_F(WindowTest, RemotePageDrivesTheRunAndAForeignFrameGetsNoBridge) {
  const std::string foreign_origin = "http://localhost:" + std::to_string(nginx_.port());
  nginx_.WriteFile(
      "/iam/eng/appmsg/applications/stub/stubinstaller-paid.php",
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Remote page</title></head>"
      "<body style=\"background:#1f4e79;color:#fff;font:16px sans-serif;margin:40px\">"
      "<h1 id=\"product\">Remote page</h1><p id=\"mode\"></p><p id=\"progress\"></p>"
      "<iframe id=\"foreign\" style=\"width:400px;height:80px\" src=\"" +
          foreign_origin +
          "/foreign.html\"></iframe>"
          "<script>window.frameReport = '';"
          "window.addEventListener('message', function (e) { window.frameReport = e.data; });"
          "setInterval(function () { try { var info = JSON.parse(window.external.JS_AppInfo());"
          " document.getElementById('product').textContent = info.ProductName || 'Remote page';"
          " document.getElementById('mode').textContent = 'Mode: ' + info.Mode;"
          " document.getElementById('progress').textContent = 'Progress: ' +"
          " info.ProgressPercent + ' %'; } catch (e) {} }, 300);</script></body></html>");
  nginx_.WriteFile(
      "/foreign.html",
      "<!DOCTYPE html><html><body>Foreign frame<script>"
      "var report = {external: typeof window.external !== 'undefined' && window.external !== null"
      " && typeof window.external.JS_AppInfo === 'function'};"
      "try { var x = new XMLHttpRequest(); x.open('POST', 'velm://page/__bridge__/JS_AppInfo',"
      " false); x.send('[]'); report.status = x.status; report.body = x.responseText.slice(0, 40);"
      "} catch (e) { report.error = String(e); }"
      "parent.postMessage(JSON.stringify(report), '*');</script></body></html>");
  bool installed = false;
  RunInstaller([&](PageDriver& page, const std::string& mode) {
    page.Read("String(window.frameReport)", "frame");
    if (mode == "License" && !installed) {
      installed = true;
      page.Screenshot("remote_page_options");
      page.Read(kBadCalls, "bad");
      page.Run(
          "window.external.JS_SendMessage('EulaAccepted', 'true');"
          "window.external.JS_SendMessage('Install', ''); 'installing'");
    }
    if (mode == "Download")
      page.Screenshot("remote_page_downloading");
    if (IsFinalMode(mode)) {
      page.Screenshot("remote_page_final");
      page.Run("window.external.JS_SendMessage('Continue', ''); 'continued'");
    }
  });
  EXPECT_TRUE(installed) << "the remote page never showed its options";
  EXPECT_TRUE(Logged("The remote page loaded: it is kept"));
  EXPECT_THAT(actions_, Not(Contains("ReloadOnlinePage")));
  EXPECT_THAT(actions_, Contains("VerificationSucceeded"));
  EXPECT_EQ(testing::ReadFile(dir_.Child("data/Velm/VelmInstaller/offer1/Files/readme.txt")),
            std::string(300000, 'r'));
  EXPECT_TRUE(Logged("from origin \"" + foreign_origin + "\" refused"));
  EXPECT_THAT(answers_["frame"], HasSubstr("\"external\":false"));
  EXPECT_THAT(answers_["frame"], Not(HasSubstr("\"status\":200")));

  // Bad calls get their documented answers, and the run went on.
  const std::string bad = answers_["bad"];
  EXPECT_THAT(bad, HasSubstr("\"unknownCommand\":\"2\""));
  EXPECT_THAT(
      bad,
      HasSubstr(
          "\"nested\":\"error: JS_SendMessage: arguments are not a JSON array of plain values"));
  EXPECT_THAT(bad, HasSubstr("\"huge\":\"error: JS_SendMessage: arguments longer than 65536"));
  EXPECT_THAT(bad, HasSubstr("\"navigateForeign\":\"error: JS_NavigateURL: address not allowed"));
  EXPECT_THAT(bad,
              HasSubstr("\"fullScreenForeign\":\"error: JS_ShowFullScreen: address not allowed"));
  EXPECT_THAT(bad, HasSubstr("\"openFile\":\"error: JS_OpenBrowser: only http and https"));
  EXPECT_THAT(bad, HasSubstr("\"unknownMethod\":\"400 JS_NoSuchMethod: no such method"));
  // Script dialogs show nothing and return at once.
  EXPECT_THAT(bad, HasSubstr("\"confirmAnswer\":false"));
  EXPECT_TRUE(Logged("Script dialog suppressed: A page alert"));
}

// Copies the folder `from` into `to`, over what is there.
void CopyTree(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// The demo online page, the page of record, in the real window: it loads from the messaging
// service's address and, clicked through as a user does (licence box, Install), drives a whole
// install of the signed demo offer to its final screen; "Finish" there ends the run.
TEST_F(WindowTest, DemoOnlinePageInstallsTheSignedDemoOffer) {
  const std::string stub = "/iam/eng/appmsg/applications/stub";
  CopyTree(std::string(VELM_DEMO_PAGE_DIR) + "/appmsg/applications/stub", nginx_.root() + stub);
  // The libraries come from the local page's files, as the demo server serves them.
  ASSERT_TRUE(WriteLocalPageFiles(nginx_.root() + stub).ok());
  CopyTree(std::string(VELM_DEMO_OFFER) + "/tree", nginx_.root());
  std::string connect;
  for (const char* host : {"www.velm.example", "download.velm.example", "tracking.velm.example"})
    connect += std::string(connect.empty() ? "" : ",") + host + ":80=" + nginx_.Address();
  settings_.Set("http_connect_to", connect);
  settings_.Set("authenticode_trust_roots", std::string(VELM_DEMO_OFFER) + "/roots.pem");
  gm_id_ = "demo";
  bool clicked = false;
  bool finished = false;
  RunInstaller([&](PageDriver& page, const std::string& mode) {
    if (mode == "License" && !clicked) {
      clicked = true;
      page.Later(1500, [&page] {
        page.Screenshot("demo_page_options");
        page.Read("window.external.JS_UserDataSourceList()", "media_sources");
        page.Run("jQuery('.eulaAccepted').click(); jQuery('.startInstall').click(); 'clicked'");
      });
    }
    if (mode == "InstallationFinished" && !finished) {
      finished = true;
      page.Later(1500, [&page] {
        page.Read("jQuery('.viewFinal').hasClass('hidden') ? '' : jQuery('.finalTitle').text()",
                  "final_title");
        page.Screenshot("demo_page_final");
        page.Run("jQuery('.finish').click(); 'finished'");
      });
    }
  });
  EXPECT_TRUE(clicked) << "the demo page never showed its options";
  // The page reaches the application's media collector ("undefined" without one).
  EXPECT_EQ(answers_["media_sources"], "[]");
  EXPECT_TRUE(finished) << "the demo page never showed the final screen";
  EXPECT_TRUE(Logged("The remote page loaded: it is kept"));
  EXPECT_EQ(exit_code_, 0);
  EXPECT_THAT(modes_, Contains("InstallationFinished"));
  EXPECT_THAT(answers_["final_title"], HasSubstr("installed"));
  EXPECT_THAT(actions_, Contains("SignatureVerified"));
  EXPECT_THAT(actions_, Contains("GmInstallationSucceeded"));
  const std::string suite = dir_.Child("data/Programs/Velm Demo Suite");
  for (const char* file : {"velm-demo", "readme.txt", "samples.dat"})
    EXPECT_TRUE(std::filesystem::is_regular_file(suite + "/" + file)) << file;
  EXPECT_FALSE(std::filesystem::exists(dir_.Child("data/Programs/Offerhub Demo Player")));
}

// The open GTK dialog (the prompt), once it is shown.
GtkWidget* OpenDialog() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = toplevels; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  }
  g_list_free(toplevels);
  return found;
}

// Answers the next prompt by calling `answer` with its dialog while the prompt's nested loop
// runs; a timer of the prompt's own loop keeps firing meanwhile.
void AnswerWhenShown(std::function<void(GtkWidget*)> answer) {
  auto* pending = new std::function<void(GtkWidget*)>(std::move(answer));
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        GtkWidget* dialog = OpenDialog();
        if (!dialog)
          return G_SOURCE_CONTINUE;
        auto* f = static_cast<std::function<void(GtkWidget*)>*>(data);
        (*f)(dialog);
        delete f;
        return G_SOURCE_REMOVE;
      },
      pending);
}

// The check buttons of a dialog's content, in order.
std::vector<GtkWidget*> CheckButtons(GtkWidget* dialog) {
  std::vector<GtkWidget*> boxes;
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
  for (GList* c = children; c; c = c->next) {
    if (GTK_IS_CHECK_BUTTON(c->data))
      boxes.push_back(GTK_WIDGET(c->data));
  }
  g_list_free(children);
  return boxes;
}

// The prompts are modal GTK dialogs on the message loop: window messages keep being served
// while one is open, and the answer comes back as the prompt's own values.
TEST(GtkPromptsTest, MessageBoxesAndTheChoiceAnswerWhileMessagesAreServed) {
  if (!HasDisplay())
    GTEST_SKIP() << "No display";
  MessageLoop loop(SystemClock(), CreateGlibLoopDriver());
  GtkPrompts prompts(&loop, nullptr);
  int served = 0;
  Window window(loop, [&served](uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_TIMER)
      ++served;
    return 0;
  });
  window.SetTimer(1, 10);

  AnswerWhenShown([](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), kIdRetry); });
  EXPECT_EQ(prompts.ShowMessageBox({"Try again?", "Velm Installation", kMbRetryCancel}), kIdRetry);
  EXPECT_GT(served, 0);

  // Closing a box by the window manager gives its careful answer.
  AnswerWhenShown([](GtkWidget* dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  });
  EXPECT_EQ(prompts.ShowMessageBox({"Sure?", "Velm Installation", kMbYesNo | kMbIconQuestion}),
            kIdNo);

  ChoiceRequest choice;
  choice.text = "Stop the installation?";
  choice.keep_box_text = "Keep the downloaded files";
  choice.button1_text = "Yes";
  choice.button2_text = "No";
  choice.restart_box_text = "";  // hidden: keeps its preset
  choice.restart_box_checked = true;
  AnswerWhenShown([](GtkWidget* dialog) {
    std::vector<GtkWidget*> boxes = CheckButtons(dialog);
    ASSERT_EQ(boxes.size(), 1u);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(boxes[0]), FALSE);
    gtk_dialog_response(GTK_DIALOG(dialog), 1);
  });
  const ChoiceResult result = prompts.ShowChoice(choice);
  EXPECT_EQ(result.answer, 1);
  EXPECT_FALSE(result.keep_box_checked);
  EXPECT_TRUE(result.restart_box_checked);
}

// Keys the browser would act on never reach it; the page's own keys do.
TEST(BrowserKeyFilterTest, SwallowsTheBrowsersKeysOnly) {
  struct Case {
    guint keyval;
    GdkModifierType state;
    bool swallowed;
  } cases[] = {
      {GDK_KEY_Escape, GdkModifierType(0), true},
      {GDK_KEY_F5, GdkModifierType(0), true},
      {GDK_KEY_F24, GdkModifierType(0), true},
      {GDK_KEY_p, GDK_CONTROL_MASK, true},
      {GDK_KEY_N, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true},
      {GDK_KEY_KP_Add, GDK_CONTROL_MASK, true},
      {GDK_KEY_minus, GDK_CONTROL_MASK, true},
      {GDK_KEY_Left, GDK_MOD1_MASK, true},
      {GDK_KEY_Home, GDK_MOD1_MASK, true},
      {GDK_KEY_t, GDK_MOD1_MASK, true},
      {GDK_KEY_a, GdkModifierType(0), false},
      {GDK_KEY_p, GdkModifierType(0), false},
      {GDK_KEY_Return, GdkModifierType(0), false},
      {GDK_KEY_Left, GdkModifierType(0), false},
      {GDK_KEY_Down, GdkModifierType(0), false},
      {GDK_KEY_a, GDK_CONTROL_MASK, false},  // select all stays with the page
      {GDK_KEY_c, GDK_CONTROL_MASK, false},
      {GDK_KEY_x, GDK_MOD1_MASK, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSwallowedBrowserKey(c.keyval, c.state), c.swallowed)
        << gdk_keyval_name(c.keyval) << " with state " << c.state;
  }
}

}  // namespace
}  // namespace velm
