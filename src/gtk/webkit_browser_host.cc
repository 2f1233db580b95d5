/*
 * Hosts installer pages in WebKitGTK web views and serves them through a custom URI scheme. The
 * factory registers the scheme on the default web context once per process, then gives each host
 * it creates a bridge script. In allowed origins, that script defines window.external as
 * synchronous POSTs to the scheme's bridge path. HandlePageScheme finds the host from the
 * request's web view through the pointer stored under kHostKey and hands the call to its
 * PageExternal; other paths are served as files from the local folder. Each host reports loads and
 * failures to its callback and blocks context menus, script dialogs, new windows and browser keys.
 * It can also open one full-screen child host in a window of its own, which is closed from an idle
 * callback.
 */
#include "gtk/webkit_browser_host.h"

#include <gdk/gdkkeysyms.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "log/log.h"
#include "platform/path.h"
#include "ui/page_external.h"
#include "ui/page_host.h"

namespace velm {
namespace {

// The background the page area shows before a page paints.
constexpr GdkRGBA kPageBackground{0x96 / 255.0, 0x96 / 255.0, 0x96 / 255.0, 1.0};

// The key of the host on its web view.
constexpr char kHostKey[] = "velm-browser-host";

class WebKitBrowserHost;

// Gives null for a view whose host has been destroyed, because the destructor clears this key.
WebKitBrowserHost* HostOfView(WebKitWebView* view) {
  return static_cast<WebKitBrowserHost*>(g_object_get_data(G_OBJECT(view), kHostKey));
}

// The media type of a local page file.
const char* MediaType(const std::string& path) {
  // Matched by file ending only, so "a.HTML" or an unknown ending falls through to the generic
  // binary type.
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".jpg", "image/jpeg"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".eot", "application/vnd.ms-fontobject"},
  };
  for (const auto& [ending, type] : kTypes) {
    if (path.size() >= strlen(ending) && path.ends_with(ending))
      return type;
  }
  return "application/octet-stream";
}

std::string ReadStream(GInputStream* stream, size_t limit) {
  std::string out;
  if (!stream)
    return out;
  char buffer[16384];
  // Reads in 16 KiB chunks until the stream ends or fails, or until more than limit bytes have
  // been gathered, so the result can run up to one chunk past limit.
  while (out.size() <= limit) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    // A read error ends the text where it stands; what was read so far is still returned.
    if (n <= 0) {
      if (error)
        g_error_free(error);
      break;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

void FinishWithText(WebKitURISchemeRequest* request,
                    int status,
                    const std::string& text,
                    const char* type,
                    const std::string& allow_origin) {
  // The text is copied because the stream is read after this call returns; the stream frees the
  // copy with g_free.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_memdup2(text.data(), text.size()), static_cast<gssize>(text.size()), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Responses are never cached, so a page or bridge answer is always fetched anew.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // An empty allow_origin sends no CORS header at all.
  if (!allow_origin.empty())
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references once finished, so both are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
}

// The page host: one web view, its window.external and its reports.
class WebKitBrowserHost : public BrowserHost, public PageHost {
 public:
  WebKitBrowserHost(WebKitBrowserHostFactory* factory,
                    const WebKitHostEnvironment& environment,
                    const PageAddressPolicy& policy,
                    const BrowserHostSettings& settings,
                    const std::string& script)
      : environment_(environment),
        settings_(settings),
        external_(settings.window_name, this, settings.callback, environment.registry, policy),
        policy_(policy),
        current_url_(settings.local ? kLocalIndexUrl : ""),
        script_(script) {
    (void)factory;
    // The constructor builds the content manager before the view, because the view is created with
    // it and ApplyScrollBarStyle works on content_.
    external_.set_media_usage(environment.media_usage);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge script runs in the top frame only, before any page script, so window.external
    // exists when the page starts.
    WebKitUserScript* bridge =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    content_ = content;
    ApplyScrollBarStyle();
    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                    "web-context", webkit_web_context_get_default(), nullptr));
    // Owns the view's floating reference, so the view survives removal from its container until
    // the destructor's unref.
    g_object_ref_sink(view_);
    // Lets HostOfView, and through it the scheme handler, find this host from the view.
    g_object_set_data(G_OBJECT(view_), kHostKey, this);
    WebKitWebView* web_view = WEBKIT_WEB_VIEW(view_);
    webkit_web_view_set_background_color(web_view, &kPageBackground);
    WebKitSettings* web_settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);

    GtkAllocation area;
    gtk_widget_get_allocation(environment_.page_area, &area);
    // Sizes are clamped to at least 1 for an area not yet allocated, which reports 0 or less.
    width_ = std::max(area.width, 1);
    height_ = std::max(area.height, 1);
    gtk_widget_set_size_request(view_, width_, height_);
    // A following host waits outside the visible page area until its page has loaded.
    shown_ = !settings_.follow;
    // With an area 800 wide, a following host is placed at x = -900, fully outside the area, until
    // OnLoadChanged moves it to 0.
    gtk_fixed_put(GTK_FIXED(environment_.page_area), view_, shown_ ? 0 : -width_ - 100, 0);
    gtk_widget_show(view_);
  }

  ~WebKitBrowserHost() override {
    // Signals and the host key are cleared first, so no handler or scheme request reaches the host
    // while it is torn down.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), kHostKey, nullptr);
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_));
    if (GtkWidget* parent = gtk_widget_get_parent(view_))
      gtk_container_remove(GTK_CONTAINER(parent), view_);
    g_object_unref(view_);
    g_object_unref(content_);
    // Any full-screen child host and its window go with this host.
    CloseFullScreen();
  }

  // BrowserHost.
  void Navigate(const std::string& url) override {
    // An empty URL reloads the current one; a local host starts on kLocalIndexUrl.
    if (!url.empty())
      current_url_ = url;
    VLOG_INFO("Page host " << settings_.window_name << " opens " << current_url_);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), current_url_.c_str());
  }
  std::string CurrentUrl() const override { return current_url_; }
  void SetVisible(bool visible) override { gtk_widget_set_visible(view_, visible); }
  void MoveToPageOrigin() override {
    shown_ = true;
    gtk_fixed_move(GTK_FIXED(environment_.page_area), view_, 0, 0);
  }
  void SetCallback(VelmIAMCallback* callback) override {
    settings_.callback = callback;
    external_.set_callback(callback);
  }

  // PageHost.
  bool HasOwner() override { return true; }
  int Dpi() override {
    const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(view_));
    // GDK reports a non-positive resolution when none is set; 96 is used then.
    return resolution > 0 ? static_cast<int>(resolution) : 96;
  }
  int ZoomFactor() override {
    // Zoom level 1.0 gives 100 and 1.25 gives 125; the 0.5 rounds to the nearest percent.
    return static_cast<int>(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view_)) * 100 + 0.5);
  }
  int Width() override { return gtk_widget_get_allocated_width(view_); }
  int Height() override { return gtk_widget_get_allocated_height(view_); }
  bool ZoomNormalized() override { return settings_.zoom_normalisation; }
  bool DisplayScrollBars() override { return settings_.scroll_bars; }
  void SetDisplayScrollBars(bool show) override {
    settings_.scroll_bars = show;
    ApplyScrollBarStyle();
    // The page is reloaded so it comes up again under the changed style sheet.
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view_));
  }
  std::string CurrentUrl() override { return current_url_; }
  std::string LocalIndexUrl() override { return kLocalIndexUrl; }
  std::string MachineId() override {
    // An unreadable or empty file yields an empty identifier.
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    if (id.empty())
      return "";
    // Pages get a digest of the machine's identifier, never the identifier itself.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, ("velm:" + id).c_str(), -1);
    // Keeps the first 32 of the 64 hexadecimal characters of the salted SHA-256 digest.
    std::string out(digest, 32);
    g_free(digest);
    return out;
  }
  PageProductRecord HostedApplication() override { return {}; }
  std::vector<PageProductRecord> InstalledProducts() override { return {}; }
  PageOsVersion OsVersion() override {
    PageOsVersion version;
    struct utsname name;
    // A release such as "5.15.0-91-generic" gives 5, 15 and 0; fields sscanf cannot read keep the
    // defaults of PageOsVersion.
    if (uname(&name) == 0)
      std::sscanf(name.release, "%d.%d.%d", &version.major_version, &version.minor_version,
                  &version.build_number);
    return version;
  }
  void OpenInDefaultBrowser(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      VLOG_ERROR("Cannot open " << url << " in the default browser: "
                                << (error ? error->message : "unknown error"));
      if (error)
        g_error_free(error);
    }
  }
  void ShowFullScreen(const std::string& url) override;
  bool ScheduleRestart() override {
    // Without a restart hook, no restart is scheduled and false is returned.
    return environment_.restart ? environment_.restart(true) : false;
  }
  void StartOwnExecutable() override {
    if (environment_.restart)
      environment_.restart(false);
  }
  void CloseMainWindow() override {
    if (environment_.close_main_window)
      environment_.close_main_window();
  }
  void EndProcessSoon() override {
    if (environment_.end_process)
      environment_.end_process();
  }

  // The bridge: one call of the page. Returns the HTTP status and the answer text.
  std::pair<int, std::string> Call(const std::string& origin,
                                   const std::string& method,
                                   const std::string& arguments) {
    // The caller's Origin header must pass the same policy as navigation; a page outside it gets
    // 403, which the bridge script turns into a thrown error.
    if (!policy_.MayNavigate(origin)) {
      VLOG_ERROR("Page call " << method.substr(0, 64) << " from origin \"" << origin.substr(0, 200)
                              << "\" refused: the origin may not use window.external");
      return {403, "window.external is not available to this page"};
    }
    StatusOr<std::string> answer = external_.Dispatch(method, arguments);
    // A failed dispatch becomes 400 with the reason as the text; only 200 answers are parsed as
    // JSON by the page.
    if (!answer.ok())
      return {400, answer.status().message()};
    return {200, *answer};
  }

  GtkWidget* view() const { return view_; }

 private:
  void ApplyScrollBarStyle() {
    // Style sheets are removed every time, so toggling scroll bars on again leaves no stale rule.
    webkit_user_content_manager_remove_all_style_sheets(content_);
    if (settings_.scroll_bars)
      return;
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, sheet);
    webkit_user_style_sheet_unref(sheet);
  }

  void ReportFailure(const std::string& url) {
    // failed_ is never cleared, so only the first failure is reported and OnLoadChanged ignores
    // every later finished load.
    if (failed_)
      return;
    failed_ = true;
    VLOG_ERROR("Page host " << settings_.window_name << " cannot load " << url);
    // With an empty URL the flag is still set, but the callback hears nothing.
    if (settings_.callback && !url.empty())
      settings_.callback->OnPageLoaded(settings_.window_name, url, false);
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    // Only a finished load is reported, and only while no failure has been reported.
    if (event != WEBKIT_LOAD_FINISHED || self->failed_)
      return;
    const char* uri = webkit_web_view_get_uri(view);
    // A page's own zoom is reset to 100% when normalisation is on.
    if (self->settings_.zoom_normalisation)
      webkit_web_view_set_zoom_level(view, 1.0);
    // A following host reports once, on its first finished load, with an empty URL, when it is
    // moved into view; later loads report nothing.
    if (self->settings_.follow) {
      if (self->shown_)
        return;
      self->MoveToPageOrigin();
      if (self->settings_.callback)
        self->settings_.callback->OnPageLoaded(self->settings_.window_name, "", true);
      return;
    }
    if (self->settings_.callback)
      self->settings_.callback->OnPageLoaded(self->settings_.window_name, uri ? uri : "", true);
  }

  static gboolean OnLoadFailed(WebKitWebView*,
                               WebKitLoadEvent,
                               gchar* failing_uri,
                               GError* error,
                               gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    // A load replaced by another one is no failure of the page.
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        self->http_failed_) {
      VLOG_INFO("Navigation error: " << (error ? error->message : ""));
      webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(self->view_));
      self->ReportFailure(failing_uri ? failing_uri : self->current_url_);
    }
    // The engine's own error page is never shown.
    return TRUE;
  }

  static gboolean OnDecidePolicy(WebKitWebView*,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    // Requests for a new window are refused, so a page cannot open one.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Returning FALSE leaves every other decision to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Only the top page's own response counts; an error status on an image or subframe does not
    // fail the page.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
      return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const guint status = webkit_uri_response_get_status_code(response);
    // For example a 404 or 500 for the page is refused here and reported as a failed load.
    if (status >= 400) {
      // An error status is a failed navigation, as for a server that cannot be reached.
      const char* uri = webkit_uri_response_get_uri(response);
      VLOG_INFO("Navigation error: HTTP status " << status);
      self->http_failed_ = true;
      webkit_policy_decision_ignore(decision);
      self->ReportFailure(uri ? uri : self->current_url_);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean OnContextMenu(WebKitWebView*,
                                WebKitContextMenu*,
                                GdkEvent*,
                                WebKitHitTestResult*,
                                gpointer) {
    // Returning TRUE stops the context menu from being shown.
    return TRUE;
  }

  // Alerts return at once; confirmations and prompts take their default answer.
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    VLOG_INFO("Script dialog suppressed: " << webkit_script_dialog_get_message(dialog));
    return TRUE;
  }

  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    // TRUE stops the key before the page or WebKit acts on it.
    return IsSwallowedBrowserKey(event->keyval, static_cast<GdkModifierType>(event->state));
  }

  // No new view is made, so window.open and similar requests open nothing.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  void CloseFullScreen();
  class FullScreenCallback;

  // A copy, so a host never depends on the lifetime of the factory's environment.
  WebKitHostEnvironment environment_;
  BrowserHostSettings settings_;
  PageExternal external_;
  PageAddressPolicy policy_;
  std::string current_url_;
  // Kept so a full-screen child host gets the same bridge script.
  const std::string script_;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* view_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // Whether the view sits at the page origin; a following host starts off-screen.
  bool shown_ = false;
  bool failed_ = false;
  // Set when the main response had an error status, so the cancellation that follows still counts
  // as a failure.
  bool http_failed_ = false;

  // The full-screen page window and its host.
  GtkWidget* full_screen_window_ = nullptr;
  std::unique_ptr<FullScreenCallback> full_screen_callback_;
  std::unique_ptr<WebKitBrowserHost> full_screen_host_;
  WebKitHostEnvironment full_screen_environment_;
};

// The host's part as the callback of its full-screen page: shown once loaded, gone on
// "IAM_CLOSE_PAGE".
class WebKitBrowserHost::FullScreenCallback : public VelmIAMCallback {
 public:
  explicit FullScreenCallback(WebKitBrowserHost* host) : host_(host) {}
  void OnPageLoaded(const std::string& window_name, const std::string&, bool success) override {
    // The full-screen window stays hidden until its page loads; the main view is then made
    // insensitive so input goes only to the full-screen page.
    if (window_name == kFullScreenWindowName && success && host_->full_screen_window_) {
      gtk_widget_show(host_->full_screen_window_);
      gtk_widget_set_sensitive(host_->view_, FALSE);
    }
  }
  uint32_t OnPageMessage(const std::string& window_name,
                         const std::string& message,
                         const std::string&) override {
    // Deferred to an idle callback: closing destroys the child host, and this message may arrive
    // from inside that host's own bridge call.
    if (window_name == kFullScreenWindowName && message == "IAM_CLOSE_PAGE") {
      // Not from inside the page's own call: the host goes away with its window.
      g_idle_add(
          [](gpointer data) -> gboolean {
            static_cast<WebKitBrowserHost*>(data)->CloseFullScreen();
            return G_SOURCE_REMOVE;
          },
          host_);
    }
    // Every message, including the close request, answers kMessageUnknown.
    return kMessageUnknown;
  }
  bool FillAppInfo(VelmIAM_AppInfo*) override { return false; }

 private:
  WebKitBrowserHost* host_;
};

void WebKitBrowserHost::ShowFullScreen(const std::string& url) {
  // Only one full-screen page exists at a time; a second request while it is open does nothing.
  if (full_screen_window_)
    return;
  full_screen_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* toplevel = gtk_widget_get_toplevel(view_);
  if (GTK_IS_WINDOW(toplevel))
    gtk_window_set_transient_for(GTK_WINDOW(full_screen_window_), GTK_WINDOW(toplevel));
  gtk_window_fullscreen(GTK_WINDOW(full_screen_window_));
  GtkWidget* area = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(full_screen_window_), area);
  // The window is realized before the monitor is looked up and the area is sized.
  gtk_widget_realize(full_screen_window_);
  // Falls back to 1024 by 768 when no monitor is found for the main view's window.
  GdkRectangle monitor{0, 0, 1024, 768};
  if (GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(view_),
                                                        gtk_widget_get_window(view_)))
    gdk_monitor_get_geometry(m, &monitor);
  GtkAllocation allocation{0, 0, monitor.width, monitor.height};
  // The area is allocated by hand so the child host's constructor, which reads the area's
  // allocation, sizes its view to the monitor.
  gtk_widget_size_allocate(area, &allocation);
  // Closing the window by the window manager goes through the same path as the page's close
  // message; returning TRUE keeps GTK from destroying the window itself.
  g_signal_connect(full_screen_window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* host = static_cast<WebKitBrowserHost*>(data);
                     host->full_screen_callback_->OnPageMessage(kFullScreenWindowName,
                                                                "IAM_CLOSE_PAGE", "");
                     return TRUE;
                   }),
                   this);
  full_screen_environment_ = environment_;
  full_screen_environment_.page_area = area;
  full_screen_callback_ = std::make_unique<FullScreenCallback>(this);
  BrowserHostSettings settings;
  settings.window_name = kFullScreenWindowName;
  // Following keeps the child view off-screen until loaded; FullScreenCallback then shows the
  // window.
  settings.follow = true;
  settings.scroll_bars = settings_.scroll_bars;
  settings.callback = full_screen_callback_.get();
  full_screen_host_ = std::make_unique<WebKitBrowserHost>(nullptr, full_screen_environment_,
                                                          policy_, settings, script_);
  gtk_widget_set_size_request(full_screen_host_->view(), monitor.width, monitor.height);
  gtk_widget_show(area);
  // The window itself is still hidden here; it is shown when FullScreenCallback hears of the load.
  full_screen_host_->Navigate(url);
}

void WebKitBrowserHost::CloseFullScreen() {
  if (!full_screen_window_)
    return;
  // The host goes first, so its view is taken out of the area while the window still exists.
  full_screen_host_.reset();
  gtk_widget_destroy(full_screen_window_);
  full_screen_window_ = nullptr;
  // Gives input back to the main view, which FullScreenCallback had disabled.
  if (view_)
    gtk_widget_set_sensitive(view_, TRUE);
}

// The custom scheme: the local page's files and the bridge.
void HandlePageScheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* environment = static_cast<const WebKitHostEnvironment*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  // Bridge paths carry the method name after the prefix; any other path is a file request.
  if (path.starts_with(kBridgePathPrefix)) {
    const std::string method = path.substr(strlen(kBridgePathPrefix));
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    WebKitBrowserHost* host = view ? HostOfView(view) : nullptr;
    const char* http_method = webkit_uri_scheme_request_get_http_method(request);
    // Only POSTs from a view that belongs to a live host reach a host; anything else gets 405.
    if (!host || !http_method || strcmp(http_method, "POST") != 0) {
      FinishWithText(request, 405, "window.external takes POST requests of a page host",
                     "text/plain", "");
      return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    // The arguments body is read up to the limit; an absent body gives empty arguments.
    std::string arguments = ReadStream(body, kMaxPageArgumentsBytes);
    if (body)
      g_object_unref(body);
    // The request object outlives a nested loop inside the call (a folder chooser).
    g_object_ref(request);
    auto [status, answer] = host->Call(origin, method, arguments);
    // The page's origin is echoed for CORS except on 403, so a refused origin cannot read the
    // answer.
    FinishWithText(request, status, answer, "application/json", status == 403 ? "" : origin);
    g_object_unref(request);
    return;
  }
  // A local page file: only below the local folder.
  const std::string relative = path.empty() ? "" : path.substr(1);
  const std::filesystem::path folder = PathFromUtf8(environment->local_folder);
  const std::filesystem::path file = (folder / PathFromUtf8(relative)).lexically_normal();
  const std::string folder_text = folder.lexically_normal().string();
  // Rejects an empty path, any path containing "..", and any normalised file not starting with the
  // normalised folder.
  if (relative.empty() || relative.find("..") != std::string::npos ||
      file.string().compare(0, folder_text.size(), folder_text) != 0) {
    FinishWithText(request, 404, "not found", "text/plain", "");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    FinishWithText(request, 404, "not found", "text/plain", "");
    return;
  }
  std::stringstream content;
  content << in.rdbuf();
  // The media type follows the requested name's ending.
  FinishWithText(request, 200, content.str(), MediaType(relative), "");
}

// The scheme is registered once per process, on the default web context; the environment of
// the first factory serves the local page files (one window per process).
WebKitHostEnvironment* g_scheme_environment = nullptr;

void RegisterPageScheme(const WebKitHostEnvironment& environment) {
  // Later factories only overwrite the registered copy in place, since the handler keeps this
  // pointer.
  if (g_scheme_environment) {
    *g_scheme_environment = environment;
    return;
  }
  // No destroy function is passed, so this copy lives as long as the process.
  g_scheme_environment = new WebKitHostEnvironment(environment);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kPageScheme, HandlePageScheme,
                                         g_scheme_environment, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is marked secure and CORS-enabled in WebKit's security manager.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  // The page is the installer's whole interface: no disk cache of earlier runs' pages.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

std::string JsonStringList(const std::vector<std::string>& items) {
  std::string out = "[";
  // {"a", "b"} gives ["a","b"] with each item quoted by QuoteJsonString; an empty list gives [].
  for (size_t i = 0; i < items.size(); ++i) {
    if (i)
      out += ",";
    out += QuoteJsonString(items[i]);
  }
  return out + "]";
}

}  // namespace

bool IsSwallowedBrowserKey(guint keyval, GdkModifierType state) {
  const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
  const bool alt = (state & GDK_MOD1_MASK) != 0;
  // Escape, Help and F1 to F24 are swallowed whatever modifiers are held.
  if (keyval == GDK_KEY_Escape || keyval == GDK_KEY_Help ||
      (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24))
    return true;
  // Lowercasing lets Ctrl+Shift+R, which arrives as R, match r.
  const guint lower = gdk_keyval_to_lower(keyval);
  if (ctrl) {
    // Matched with Control held, whether or not other modifiers are also down.
    static const guint kCtrlKeys[] = {
        GDK_KEY_Tab,         GDK_KEY_ISO_Left_Tab,
        GDK_KEY_0,           GDK_KEY_d,
        GDK_KEY_e,           GDK_KEY_f,
        GDK_KEY_h,           GDK_KEY_i,
        GDK_KEY_l,           GDK_KEY_n,
        GDK_KEY_o,           GDK_KEY_p,
        GDK_KEY_r,           GDK_KEY_s,
        GDK_KEY_w,           GDK_KEY_KP_Add,
        GDK_KEY_KP_Subtract, GDK_KEY_plus,
        GDK_KEY_minus,       GDK_KEY_equal,
        GDK_KEY_KP_0,
    };
    if (std::find(std::begin(kCtrlKeys), std::end(kCtrlKeys), lower) != std::end(kCtrlKeys))
      return true;
  }
  // A key with both Control and Alt is checked against both lists.
  if (alt) {
    static const guint kAltKeys[] = {GDK_KEY_Home,    GDK_KEY_KP_Home, GDK_KEY_Left,
                                     GDK_KEY_KP_Left, GDK_KEY_Right,   GDK_KEY_KP_Right,
                                     GDK_KEY_h,       GDK_KEY_p,       GDK_KEY_t};
    if (std::find(std::begin(kAltKeys), std::end(kAltKeys), lower) != std::end(kAltKeys))
      return true;
  }
  return false;
}

std::string BridgeScript(const std::vector<std::string>& methods,
                         const std::vector<std::string>& origins) {
  // Arguments are sent as a JSON array (undefined becomes null); an answer other than 200
  // throws, as a failed call of the engine's own external object would.
  return "(function () {\n"
         "  var origins = " +
         JsonStringList(origins) +
         ";\n"
         "  if (origins.indexOf(window.location.origin) < 0) return;\n"
         "  var names = " +
         JsonStringList(methods) +
         ";\n"
         "  function call(name, args) {\n"
         "    var request = new XMLHttpRequest();\n"
         "    request.open('POST', '" +
         std::string(kLocalPageOrigin) + kBridgePathPrefix +
         "' + name, false);\n"
         "    request.setRequestHeader('Content-Type', 'text/plain');\n"
         "    request.send(JSON.stringify(Array.prototype.slice.call(args)));\n"
         "    if (request.status !== 200)\n"
         "      throw new Error(request.responseText || 'window.external.' + name + ' failed');\n"
         "    return JSON.parse(request.responseText);\n"
         "  }\n"
         "  var external = {};\n"
         "  names.forEach(function (name) {\n"
         "    external[name] = function () { return call(name, arguments); };\n"
         "  });\n"
         "  Object.defineProperty(window, 'external',\n"
         "                        {value: external, configurable: false, writable: false});\n"
         "})();\n";
}

WebKitBrowserHostFactory::WebKitBrowserHostFactory(WebKitHostEnvironment environment)
    : environment_(std::move(environment)), policy_(environment_.allowed_origins) {
  policy_.AllowOrigin(*ParsePageOrigin(kLocalPageOrigin));
  // Added to the list so every bridge script includes the local origin.
  environment_.allowed_origins.push_back(kLocalPageOrigin);
  RegisterPageScheme(environment_);
}

WebKitBrowserHostFactory::~WebKitBrowserHostFactory() = default;

std::unique_ptr<BrowserHost> WebKitBrowserHostFactory::CreateHost(
    const BrowserHostSettings& settings) {
  // A host needs an area to place its view in; without one, none is made.
  if (!environment_.page_area) {
    VLOG_ERROR("No page area for the page host " << settings.window_name);
    return nullptr;
  }
  std::vector<std::string> origins;
  // Origins are normalised through ParsePageOrigin and ToString; entries that do not parse are
  // left out of the script.
  for (const std::string& entry : environment_.allowed_origins) {
    if (std::optional<PageOrigin> origin = ParsePageOrigin(entry))
      origins.push_back(origin->ToString());
  }
  // Each host gets a freshly built script with every method name of PageExternal.
  return std::make_unique<WebKitBrowserHost>(this, environment_, policy_, settings,
                                             BridgeScript(PageExternal::MethodNames(), origins));
}

std::vector<GtkWidget*> WebKitBrowserHostFactory::LiveViews() const {
  std::vector<GtkWidget*> views;
  GList* children = gtk_container_get_children(GTK_CONTAINER(environment_.page_area));
  for (GList* child = children; child; child = child->next) {
    // Only web views whose host is still alive count; full-screen views live in their own area and
    // are not listed.
    if (WEBKIT_IS_WEB_VIEW(child->data) && HostOfView(WEBKIT_WEB_VIEW(child->data)))
      views.push_back(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return views;
}

}  // namespace velm
