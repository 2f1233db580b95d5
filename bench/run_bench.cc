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
// largest peak resident memory over the runs (its VmHWM, read while it runs), `peak_anon_mib`,
// the largest part of it that is not mapped from files (RssAnon: heap, stacks), and
// `tree_peak_rss_mib`, the same for the largest of it and its child processes (ru_maxrss; the
// page engine's probe runs in a child).
//
// With VELM_BENCH_RUN_MODE=install the offer is one of four signed packages instead (built with
// wixl and signed with a chain made for the run, by make_bench_offer.sh, in the bench's temporary
// folder; VELM_BENCH_RUN_BYTES of payload in all, default 256 MiB) and the runs go on to the
// installation:
//   - BM_InstalledRunAgainstShell: the whole unattended run, discovery to installed, against a
//     shell that fetches the packages and their digest files with curl, checks them with
//     md5sum and unpacks each with msiextract; and against a shell that also checks what the
//     installer checks (`checked_baseline_s`, `ratio_checked`): each package's signature with
//     osslsigncode and the digest of each unpacked file;
//   - BM_ResumedRunAgainstUninterrupted: a run killed (SIGKILL) once VELM_BENCH_KILL_PERCENT
//     (default 55) of the packages' bytes are on disk and started again to the end, against one
//     uninterrupted run; `resumed_s` is the time of both parts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <signal.h>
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
bool g_install_mode = false;   // signed packages, runs to the installation
uint64_t g_package_bytes = 0;  // the four packages as published (install mode)
// Where the resumed run is killed, in percent of the packages' bytes: past the half, so that the
// restart finds two complete packages and one cut in the middle (at exactly half it would find
// two complete packages and nothing to resume inside a file).
double g_kill_percent = 55;
bool g_keep_folder = false;  // a failed run keeps its folder for its log

std::string FileName(int i) {
  return g_install_mode ? "BenchPart" + std::to_string(i + 1) + ".msi"
                        : "part" + std::to_string(i + 1) + ".bin";
}

struct ChildRun {
  double seconds = 0;
  double cpu_seconds = 0;
  double own_peak_rss_mib = 0;   // the installer process alone
  double own_peak_anon_mib = 0;  // of that, its largest anonymous memory (RssAnon): heap, stacks
  double tree_peak_rss_mib = 0;  // the largest of it and its child processes
  int status = -1;
  bool killed = false;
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
// spawn to the child's end. `kill_when`, asked at every poll, ends the child with SIGKILL.
ChildRun RunInstaller(const std::function<bool()>& kill_when = nullptr) {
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
  std::string gm = g_install_mode ? "-GMID=bench" : "-GMID=offer1";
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
    run.own_peak_anon_mib = std::max(run.own_peak_anon_mib, StatusMib(pid, "RssAnon:"));
    if (kill_when && !run.killed && kill_when()) {
      kill(pid, SIGKILL);
      run.killed = true;
    }
    usleep(5000);
  }
  run.seconds = Seconds(start);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.tree_peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The bytes under `folder` in files whose name `matches`; files that go while it counts are
// left out.
uint64_t BytesUnder(const std::string& folder,
                    const std::function<bool(const std::string&)>& matches) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!matches(it->path().filename().string()))
      continue;
    std::error_code size_error;
    const uintmax_t size = fs::file_size(it->path(), size_error);
    if (!size_error)
      bytes += size;
  }
  return bytes;
}
// A package of the install mode's offer, as downloaded (any ending).
bool IsPackage(const std::string& name) {
  return name.rfind("BenchPart", 0) == 0;
}
// A file the install mode's packages install.
bool IsInstalledPayload(const std::string& name) {
  return name.size() == 9 && name.rfind("data", 0) == 0 && name.substr(5) == ".bin";
}

// The run did its work: a download-only run left its files complete (the ".partial" names, or
// the final names once the run renames them); an installing run ended well and installed the
// payload of all four packages.
bool RunSucceeded(const ChildRun& run) {
  if (g_install_mode) {
    return run.status == 0 &&
           BytesUnder(g_folder + "/data", IsInstalledPayload) == g_file_size * kFiles;
  }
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

// A fresh run: no working folder or installed products, no download folder, no registry or
// restart entry.
void PrepareFreshRun() {
  for (const char* folder : {"/data", "/downloads", "/registry", "/autostart"})
    fs::remove_all(g_folder + folder);
  fs::create_directories(g_folder + "/tmp");
}

void FailRun(benchmark::State& state, const ChildRun& run) {
  g_keep_folder = true;
  state.SkipWithError(("the installer's run did not complete (exit status " +
                       std::to_string(run.status) + "; its log is in " + g_folder + "/tmp)")
                          .c_str());
}

// The median of `times` as `name`, with its range as `name_min` and `name_max`.
void SetTimeCounters(benchmark::State& state,
                     const std::string& name,
                     const std::vector<double>& times) {
  if (times.empty())
    return;
  const auto [min, max] = std::minmax_element(times.begin(), times.end());
  state.counters[name] = Median(times);
  state.counters[name + "_min"] = *min;
  state.counters[name + "_max"] = *max;
}

// The baseline's shell: per file one curl command for the file and its digest file, then one
// md5sum over all four against the served digests, and in install mode msiextract of each
// package into a folder of its own. With `checked` (install mode) the shell also does the
// checks the installer adds: each package's Authenticode signature against the run's root
// (osslsigncode) before it is unpacked, and the digest of every unpacked file (md5sum), as the
// package installer computes for MsiFileHash.
std::string BaselineCommand(bool checked = false) {
  const std::string dir = g_folder + "/baseline";
  const std::string url =
      g_nginx->Url(g_install_mode ? "/stubinfo/bench/files/" : "/stubinfo/offer1/files/");
  std::string fetch, check, extract;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = FileName(i);
    const std::string stem = name.substr(0, name.rfind('.'));
    fetch += "curl -sf -o " + name + " " + url + name + " -o " + stem + ".md5 " + url + stem +
             ".md5 && ";
    check += "printf '%s  %s\\n' \"$(cat " + stem + ".md5)\" " + name + "; ";
    if (checked) {
      extract += " && osslsigncode verify -CAfile '" + g_folder + "/offer/roots.pem' -in " + name +
                 " >/dev/null";
    }
    if (g_install_mode)
      extract += " && msiextract -C " + stem + " " + name + " >/dev/null";
    if (checked)
      extract += " && find " + stem + " -type f -exec md5sum {} + >/dev/null";
  }
  return "mkdir -p '" + dir + "' && cd '" + dir + "' && " + fetch + "{ " + check +
         "} | md5sum -c --quiet" + extract + " && echo verified";
}

void BM_RunAgainstShell(benchmark::State& state) {
  std::vector<double> installer_times, baseline_times, installer_cpu, baseline_cpu;
  std::vector<double> checked_times, checked_cpu;
  double own_peak_mib = 0, own_anon_mib = 0, tree_peak_mib = 0;
  const std::string baseline = BaselineCommand();
  const std::string checked_baseline = BaselineCommand(/*checked=*/true);
  for (auto _ : state) {
    const bool baseline_first = installer_times.size() % 2 == 1;
    auto run_shell = [&](const std::string& command, std::vector<double>* times,
                         std::vector<double>* cpu) {
      fs::remove_all(g_folder + "/baseline");
      std::string output;
      const double cpu_start = velm::bench::ChildrenCpuSeconds();
      times->push_back(RunCommand(command, &output));
      cpu->push_back(velm::bench::ChildrenCpuSeconds() - cpu_start);
      fs::remove_all(g_folder + "/baseline");
      return output.find("verified") != std::string::npos;
    };
    auto run_baseline = [&] {
      return run_shell(baseline, &baseline_times, &baseline_cpu) &&
             (!g_install_mode || run_shell(checked_baseline, &checked_times, &checked_cpu));
    };
    if (baseline_first && !run_baseline()) {
      state.SkipWithError(
          "the baseline failed (are curl, md5sum, msiextract and osslsigncode installed?)");
      return;
    }
    PrepareFreshRun();
    const ChildRun run = RunInstaller();
    if (!RunSucceeded(run))
      return FailRun(state, run);
    state.SetIterationTime(run.seconds);
    installer_times.push_back(run.seconds);
    installer_cpu.push_back(run.cpu_seconds);
    own_peak_mib = std::max(own_peak_mib, run.own_peak_rss_mib);
    own_anon_mib = std::max(own_anon_mib, run.own_peak_anon_mib);
    tree_peak_mib = std::max(tree_peak_mib, run.tree_peak_rss_mib);
    if (!baseline_first && !run_baseline()) {
      state.SkipWithError(
          "the baseline failed (are curl, md5sum, msiextract and osslsigncode installed?)");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(g_file_size * kFiles) * state.iterations());
  SetTimeCounters(state, "installer_s", installer_times);
  SetTimeCounters(state, "baseline_s", baseline_times);
  state.counters["ratio"] = Median(installer_times) / Median(baseline_times);
  state.counters["installer_cpu_s"] = Median(installer_cpu);
  state.counters["baseline_cpu_s"] = Median(baseline_cpu);
  if (g_install_mode) {
    SetTimeCounters(state, "checked_baseline_s", checked_times);
    state.counters["ratio_checked"] = Median(installer_times) / Median(checked_times);
    state.counters["checked_baseline_cpu_s"] = Median(checked_cpu);
  }
  state.counters["peak_rss_mib"] = own_peak_mib;
  state.counters["peak_anon_mib"] = own_anon_mib;
  state.counters["tree_peak_rss_mib"] = tree_peak_mib;
}

// Install mode: per iteration, in alternating order, one uninterrupted run and one run killed
// once g_kill_percent of the packages' bytes are on disk and then started again to the end. Both
// runs count the bytes at every poll, so that the watching costs both the same.
void BM_ResumedRunAgainstUninterrupted(benchmark::State& state) {
  std::vector<double> whole_times, resumed_times, killed_at_percent, second_part_times;
  double own_peak_mib = 0;
  for (auto _ : state) {
    const bool resumed_first = whole_times.size() % 2 == 1;
    uint64_t on_disk = 0;
    auto half_on_disk = [&] {
      on_disk = BytesUnder(g_folder + "/data", IsPackage);
      return static_cast<double>(on_disk) * 100 >= g_kill_percent * g_package_bytes;
    };
    auto run_whole = [&] {
      PrepareFreshRun();
      const ChildRun run = RunInstaller([&] {
        half_on_disk();
        return false;
      });
      own_peak_mib = std::max(own_peak_mib, run.own_peak_rss_mib);
      if (!RunSucceeded(run)) {
        FailRun(state, run);
        return false;
      }
      whole_times.push_back(run.seconds);
      return true;
    };
    auto run_resumed = [&] {
      PrepareFreshRun();
      const ChildRun first = RunInstaller(half_on_disk);
      const double killed_at = 100.0 * static_cast<double>(on_disk) / g_package_bytes;
      const ChildRun second = RunInstaller([&] {
        half_on_disk();
        return false;
      });
      own_peak_mib = std::max({own_peak_mib, first.own_peak_rss_mib, second.own_peak_rss_mib});
      if (!first.killed) {
        state.SkipWithError("the first part of the run ended before it was to be killed");
        return false;
      }
      if (!RunSucceeded(second)) {
        FailRun(state, second);
        return false;
      }
      resumed_times.push_back(first.seconds + second.seconds);
      second_part_times.push_back(second.seconds);
      killed_at_percent.push_back(killed_at);
      return true;
    };
    const bool ok = resumed_first ? run_resumed() && run_whole() : run_whole() && run_resumed();
    if (!ok)
      return;
    state.SetIterationTime(resumed_times.back());
  }
  SetTimeCounters(state, "uninterrupted_s", whole_times);
  SetTimeCounters(state, "resumed_s", resumed_times);
  state.counters["second_part_s"] = Median(second_part_times);
  state.counters["killed_at_percent"] = Median(killed_at_percent);
  state.counters["ratio"] = Median(resumed_times) / Median(whole_times);
  state.counters["peak_rss_mib"] = own_peak_mib;
}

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

// Install mode: builds the signed packages and the server tree with make_bench_offer.sh in the
// bench's folder and copies the tree into nginx's.
bool BuildSignedOffer(uint64_t total) {
  g_file_size = total / kFiles;
  const std::string offer = g_folder + "/offer";
  const std::string command = std::string("'") + VELM_BENCH_OFFER_SCRIPT + "' '" + offer + "' '" +
                              VELM_OFFER_TOOL + "' '" + VELM_DEMO_CONFIGURATION_KEY + "' " +
                              std::to_string(g_file_size * kFiles) + " " + std::to_string(kFiles) +
                              " && echo built";
  std::string output;
  std::cerr << "velm_run_bench: building the signed offer (" << RunCommand(command, &output)
            << " s)\n";
  if (output.find("built") == std::string::npos) {
    std::cerr << "velm_run_bench: make_bench_offer.sh failed (wixl, osslsigncode, openssl?)\n";
    return false;
  }
  fs::copy(offer + "/tree", g_nginx->root(), fs::copy_options::recursive);
  g_nginx->WriteFile("/update10l.php", "");
  for (int i = 0; i < kFiles; ++i)
    g_package_bytes += fs::file_size(offer + "/packages/" + FileName(i));
  fs::remove_all(offer + "/packages");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
    unsetenv(name);
  const char* mode = std::getenv("VELM_BENCH_RUN_MODE");
  g_install_mode = mode != nullptr && std::string(mode) == "install";
  if (const char* kill_at = std::getenv("VELM_BENCH_KILL_PERCENT"))
    g_kill_percent = std::strtod(kill_at, nullptr);
  const char* bytes = std::getenv("VELM_BENCH_RUN_BYTES");
  const uint64_t total = bytes != nullptr ? std::strtoull(bytes, nullptr, 10)
                         : g_install_mode ? 256ull << 20
                                          : 1ull << 30;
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
  if (g_install_mode ? !BuildSignedOffer(total) : !PublishTree(total))
    return 1;
  // Every host name the run asks for leads to nginx: discovery, the files, and the tracking
  // reports.
  const std::string address = nginx.Address();
  std::string connect;
  for (const char* host :
       {"www.velm.example", "dl.velm.example", "download.velm.example", "tracking.velm.example"})
    connect += std::string(connect.empty() ? "" : ",") + host + ":80=" + address;
  const std::string action =
      // Without the user's consent: a run that may report sends its queued reports paced
      // after the installation (up to 30 s), which would measure the tracker's pacing rather
      // than the work.
      g_install_mode ? "authenticode_trust_roots = " + g_folder +
                           "/offer/roots.pem\nunattended_consent = false\n"
                     : "unattended_action = download\nunattended_download_folder = " + g_folder +
                           "/downloads\n";
  velm::testing::WriteFile(g_folder + "/velm.conf",
                           "front_end = unattended\nhttp_connect_to = " + connect +
                               "\nvideo_site_address =\nregistry_root = " + g_folder +
                               "/registry\nruntime_dir = " + g_folder + "/run\nautostart_dir = " +
                               g_folder + "/autostart\nunattended_accept_eula = true\n" + action);
  fs::create_directories(g_folder + "/run");

  for (auto [name, function] :
       g_install_mode
           ? std::vector<std::pair<
                 const char*, void (*)(benchmark::State&)>>{{"BM_InstalledRunAgainstShell",
                                                             BM_RunAgainstShell},
                                                            {"BM_ResumedRunAgainstUninterrupted",
                                                             BM_ResumedRunAgainstUninterrupted}}
           : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
                 {"BM_UnattendedRunAgainstCurlMd5sum", BM_RunAgainstShell}}) {
    benchmark::RegisterBenchmark(name, function)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_keep_folder && std::getenv("VELM_BENCH_KEEP") == nullptr) {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
  }
  return 0;
}
