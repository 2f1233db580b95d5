// A whole unattended run of the installer against the same work done by curl and md5sum, in
// the same run.
//
//   ./build/bench/velm_run_bench
//
// An offer of four data files of pseudo-random bytes (VELM_BENCH_RUN_BYTES in all, default
// 1 GiB) is published with the vendor's tool into a tree that nginx serves on loopback. Each
// iteration, in alternating order:
//   - the installer executable runs as an unattended download-only run of that offer (the
//     deployment settings accept the licence and name a fresh download folder): discovery, the
//     configuration and its signature, the four files and their digest files, the digest
//     checks, up to the installation, which a download-only run does not do; and
//   - a shell fetches each file and its digest file with one curl command per file and
//     checks all four with "md5sum -c".
// Counters: the medians `installer_s` and `baseline_s` in seconds with their ranges (`_min`,
// `_max`), `ratio` = installer / baseline (1.0 as fast), the CPU seconds of each
// (`installer_cpu_s`, `baseline_cpu_s`, medians), `peak_rss_mib`, the installer process's
// largest peak resident memory over the runs (its VmHWM, read while it runs), and
// `tree_peak_rss_mib`, the same for the largest of it and its child processes (ru_maxrss; the
// page engine's probe runs in a child).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "config/offer_publisher.h"
#include "platform/platform_factory.h"
#include "platform/settings.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velm::bench::Clock;
using velm::bench::Median;
using velm::bench::RunCommand;
using velm::bench::Seconds;

constexpr int kFiles = 4;

velm::testing::NginxServer* g_nginx = nullptr;
std::string g_folder;
uint64_t g_file_size = 0;
bool g_keep_folder = false;  // a failed run keeps its folder for its log

std::string FileName(int i) {
  return "part" + std::to_string(i + 1) + ".bin";
}

struct ChildRun {
  double seconds = 0;
  double cpu_seconds = 0;
  double own_peak_rss_mib = 0;   // the installer process alone
  double tree_peak_rss_mib = 0;  // the largest of it and its child processes
  int status = -1;
};

// A field of /proc/PID/status in MiB (0 once the process is gone).
double StatusMib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
  }
  return 0;
}

// Runs the installer as a child with the bench's settings and folders; the time runs from the
// spawn to the child's end.
ChildRun RunInstaller() {
  std::vector<std::string> env = {"VELM_SETTINGS=" + g_folder + "/velm.conf",
                                  "XDG_DATA_HOME=" + g_folder + "/data",
                                  "XDG_STATE_HOME=" + g_folder + "/state",
                                  "XDG_CONFIG_HOME=" + g_folder + "/config",
                                  "XDG_RUNTIME_DIR=" + g_folder + "/run",
                                  "TMPDIR=" + g_folder + "/tmp",
                                  "HOME=" + g_folder,
                                  "PATH=/usr/bin:/bin",
                                  "LANG=C"};
  std::vector<char*> envp;
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = VELM_INSTALLER_PATH;
  std::string gm = "-GMID=offer1";
  char* argv[] = {program.data(), gm.data(), nullptr};

  ChildRun run;
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
    return run;
  // The installer's own peak (VmHWM) is read while it runs: it only grows, and the last read
  // comes at most one poll before the end. ru_maxrss below also counts its child processes.
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    run.own_peak_rss_mib = std::max(run.own_peak_rss_mib, StatusMib(pid, "VmHWM:"));
    usleep(5000);
  }
  run.seconds = Seconds(start);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.tree_peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The installer's files are complete: the ".partial" names of a download-only run (or the
// final names, once the run renames them).
bool InstallerFilesComplete() {
  for (int i = 0; i < kFiles; ++i) {
    const std::string base = g_folder + "/downloads/" + FileName(i);
    std::error_code ec;
    uintmax_t size = fs::file_size(base + ".partial", ec);
    if (ec)
      size = fs::file_size(base, ec);
    if (ec || size != g_file_size)
      return false;
  }
  return true;
}

// The baseline's shell: per file one curl command for the file and its digest file, then one
// md5sum over all four against the served digests.
std::string BaselineCommand() {
  const std::string dir = g_folder + "/baseline";
  const std::string url = g_nginx->Url("/stubinfo/offer1/files/");
  std::string fetch, check;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = FileName(i);
    const std::string stem = name.substr(0, name.rfind('.'));
    fetch += "curl -sf -o " + name + " " + url + name + " -o " + stem + ".md5 " + url + stem +
             ".md5 && ";
    check += "printf '%s  %s\\n' \"$(cat " + stem + ".md5)\" " + name + "; ";
  }
  return "mkdir -p '" + dir + "' && cd '" + dir + "' && " + fetch + "{ " + check +
         "} | md5sum -c --quiet && echo verified";
}

void BM_UnattendedRunAgainstCurlMd5sum(benchmark::State& state) {
  std::vector<double> installer_times, baseline_times, installer_cpu, baseline_cpu;
  double own_peak_mib = 0, tree_peak_mib = 0;
  const std::string baseline = BaselineCommand();
  for (auto _ : state) {
    const bool baseline_first = installer_times.size() % 2 == 1;
    auto run_baseline = [&] {
      fs::remove_all(g_folder + "/baseline");
      std::string output;
      const double cpu_start = velm::bench::ChildrenCpuSeconds();
      baseline_times.push_back(RunCommand(baseline, &output));
      baseline_cpu.push_back(velm::bench::ChildrenCpuSeconds() - cpu_start);
      return output.find("verified") != std::string::npos;
    };
    if (baseline_first && !run_baseline()) {
      state.SkipWithError("the baseline failed (are curl and md5sum installed?)");
      return;
    }
    // A fresh run each time: no working folder, no download folder, no restart entry.
    for (const char* folder : {"/data", "/downloads", "/registry"})
      fs::remove_all(g_folder + folder);
    fs::create_directories(g_folder + "/tmp");
    const ChildRun run = RunInstaller();
    if (!InstallerFilesComplete()) {
      g_keep_folder = true;
      state.SkipWithError(("the installer's run did not complete (exit status " +
                           std::to_string(run.status) + "; its log is in " + g_folder + "/tmp)")
                              .c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    installer_times.push_back(run.seconds);
    installer_cpu.push_back(run.cpu_seconds);
    own_peak_mib = std::max(own_peak_mib, run.own_peak_rss_mib);
    tree_peak_mib = std::max(tree_peak_mib, run.tree_peak_rss_mib);
    if (!baseline_first && !run_baseline()) {
      state.SkipWithError("the baseline failed (are curl and md5sum installed?)");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(g_file_size * kFiles) * state.iterations());
  const auto [installer_min, installer_max] =
      std::minmax_element(installer_times.begin(), installer_times.end());
  const auto [baseline_min, baseline_max] =
      std::minmax_element(baseline_times.begin(), baseline_times.end());
  state.counters["installer_s"] = Median(installer_times);
  state.counters["installer_s_min"] = *installer_min;
  state.counters["installer_s_max"] = *installer_max;
  state.counters["baseline_s"] = Median(baseline_times);
  state.counters["baseline_s_min"] = *baseline_min;
  state.counters["baseline_s_max"] = *baseline_max;
  state.counters["ratio"] = Median(installer_times) / Median(baseline_times);
  state.counters["installer_cpu_s"] = Median(installer_cpu);
  state.counters["baseline_cpu_s"] = Median(baseline_cpu);
  state.counters["peak_rss_mib"] = own_peak_mib;
  state.counters["tree_peak_rss_mib"] = tree_peak_mib;
}
BENCHMARK(BM_UnattendedRunAgainstCurlMd5sum)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Publishes the offer (a licence entry, so that the run asks the page, and the four files)
// with the vendor's tool into the tree nginx serves.
bool PublishTree(uint64_t total) {
  const std::string files = g_folder + "/offer-files";
  fs::create_directories(files);
  g_file_size = total / kFiles;
  std::string body = "<file><name>licence.txt</name><eula>true</eula></file>";
  for (int i = 0; i < kFiles; ++i) {
    if (!velm::bench::WriteRandomFile(files + "/" + FileName(i), g_file_size, i + 1))
      return false;
    body += "<file><name>" + FileName(i) + "</name></file>";
  }
  velm::testing::WriteFile(
      g_folder + "/offer.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration><version>1.13</version>"
      "<statedGmId>offer1</statedGmId><productName>Velm Bench</productName>" +
          body + "</configuration>");
  const velm::Settings defaults;
  velm::PublishRequest request;
  request.offer_path = g_folder + "/offer.xml";
  request.files_folder = files;
  request.configuration_private_key_pem = velm::testing::ReadFile(VELM_DEMO_CONFIGURATION_KEY);
  request.tree = g_nginx->root();
  request.prefix = "http://dl.velm.example";
  request.min_version = "1.13";
  request.domain_suffix = ".velm.example";
  request.configuration_public_key = defaults.Get("configuration_public_key");
  request.address_public_key = defaults.Get("address_public_key");
  const std::unique_ptr<velm::XmlReaderFactory> xml = velm::CreateXmlReaderFactory();
  velm::StatusOr<velm::PublishResult> published = velm::PublishOffer(request, xml.get());
  if (!published.ok()) {
    std::cerr << "velm_run_bench: " << published.status().message() << "\n";
    return false;
  }
  fs::remove_all(files);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
    unsetenv(name);
  const char* bytes = std::getenv("VELM_BENCH_RUN_BYTES");
  const uint64_t total = bytes != nullptr ? std::strtoull(bytes, nullptr, 10) : 1ull << 30;
  if (total < kFiles || total / kFiles > 0x7FFFFFFF) {
    std::cerr << "velm_run_bench: the size must be 4 bytes to 8 GiB\n";
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  g_folder =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/velm-bench-run-" + std::to_string(getpid());
  fs::create_directories(g_folder);

  velm::testing::NginxServer nginx;
  g_nginx = &nginx;
  if (!PublishTree(total))
    return 1;
  // Every host name the run asks for leads to nginx: discovery, the files, and the tracking
  // reports (which nginx refuses; the run does not wait for them).
  const std::string address = nginx.Address();
  velm::testing::WriteFile(
      g_folder + "/velm.conf",
      "front_end = unattended\n"
      "http_connect_to = www.velm.example:80=" +
          address + ",dl.velm.example:80=" + address + ",tracking.velm.example:80=" + address +
          "\n"
          "video_site_address =\n"
          "registry_root = " +
          g_folder + "/registry\nruntime_dir = " + g_folder + "/run\nautostart_dir = " + g_folder +
          "/autostart\n"
          "unattended_accept_eula = true\n"
          "unattended_action = download\n"
          "unattended_download_folder = " +
          g_folder + "/downloads\n");
  fs::create_directories(g_folder + "/run");

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_keep_folder && std::getenv("VELM_BENCH_KEEP") == nullptr) {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
  }
  return 0;
}
