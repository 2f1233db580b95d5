// The window's start: time from process start to the first JS_AppInfo answered by the local page
// through the installer's page host, and the memory of the window with its engine processes,
// against a bare WebKitGTK window showing the same page files (the baseline). One run per
// process, so that each start is cold for the program (the engine's files stay in the system's
// cache for both); window_bench.sh runs both in turns and prints medians and spreads.
//
//   velm_window_bench velm|bare PAGE_FOLDER
// prints "<variant> first_ms=<ms> rss_kb=<kB>". Needs a display (run it under xvfb-run).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gtk/gtk_main_window.h"
#include "gtk/webkit_browser_host.h"
#include "ui/velm_iam_callback.h"

namespace {

// Milliseconds since the process started (its start time in /proc/self/stat).
double SinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  const double start_ticks = std::stod(fields[19]);  // field 22 of the whole line
  std::ifstream uptime_file("/proc/uptime");
  double uptime = 0;
  uptime_file >> uptime;
  return (uptime - start_ticks / sysconf(_SC_CLK_TCK)) * 1000.0;
}

long RssKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  }
  return 0;
}

// The resident memory of this process and all its descendants (the engine's web and network
// processes), in kB.
long TreeRssKb(int pid) {
  long total = RssKb(pid);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  int child = 0;
  while (children >> child)
    total += TreeRssKb(child);
  return total;
}

double g_first_ms = -1;

void Finish(const char* variant) {
  if (g_first_ms >= 0)
    return;
  g_first_ms = SinceProcessStart();
  // Let the engine settle before reading the memory.
  g_timeout_add(
      1500,
      [](gpointer data) -> gboolean {
        std::printf("%s first_ms=%.1f rss_kb=%ld\n", static_cast<const char*>(data), g_first_ms,
                    TreeRssKb(getpid()));
        std::fflush(stdout);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      const_cast<char*>(variant));
}

// The data object of the bench: notes the first JS_AppInfo, adds nothing.
class FirstAppInfo : public velm::VelmIAMCallback {
 public:
  void OnPageLoaded(const std::string&, const std::string&, bool) override {}
  uint32_t OnPageMessage(const std::string&, const std::string&, const std::string&) override {
    return 1;  // "not modified": the page does not read the data again
  }
  bool FillAppInfo(velm::VelmIAM_AppInfo*) override {
    Finish("velm");
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "velm") != 0 && std::strcmp(argv[1], "bare") != 0)) {
    std::fprintf(stderr, "usage: velm_window_bench velm|bare PAGE_FOLDER\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const std::string folder = argv[2];
  if (std::strcmp(argv[1], "velm") == 0) {
    velm::GtkMainWindow window;
    window.MoveWindow(velm::Rect::FromSize(0, 0, 990, 800));
    window.PlacePage(velm::Rect::FromSize(0, 40, 990, 760));
    window.SetVisible(true);
    velm::WebKitHostEnvironment environment;
    environment.page_area = window.page_area();
    environment.local_folder = folder;
    velm::WebKitBrowserHostFactory factory(environment);
    FirstAppInfo data;
    velm::BrowserHostSettings settings;
    settings.window_name = "StubLocal";
    settings.local = true;
    settings.callback = &data;
    std::unique_ptr<velm::BrowserHost> host = factory.CreateHost(settings);
    window.PlacePage(velm::Rect::FromSize(0, 40, 990, 760));
    host->Navigate();
    gtk_main();
    return 0;
  }
  // The baseline: a plain web view in a plain window, the same page from the disk; the page
  // has no bridge, so the load's end stands for its first answer.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 990, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED)
                       Finish("bare");
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  const std::string uri = "file://" + folder + "/index.html";
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_main();
  return 0;
}
