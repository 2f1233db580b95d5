// The download engine against the curl command line, and block repair against
// "openssl dgst -md5", on the same file in the same run.
//
//   ./build/bench/velm_download_bench
//
// A file of VELM_BENCH_DOWNLOAD_BYTES bytes (default 1 GiB) of pseudo-random data is served by
// nginx on loopback, with its block digest list (blocks of VELM_BENCH_REPAIR_BLOCK bytes,
// default 1048576). Downloads go into a fresh folder in the temp folder, removed at the end.
//
// BM_DownloadAgainstCurl: each iteration downloads the file with CDownloadManager2 (plain
// transfer on its worker thread, reporting to a window of a message loop, as the controller
// runs it) and with "curl -s -o", in alternating order; counters are the medians in seconds, their
// ratio (engine / curl; 1.0 is as fast, below is faster) and the engine's peak resident memory
// (VmHWM, reset before each engine run) next to the process's resident memory before it.
//
// BM_RepairConfirmAgainstOpenssl: each iteration confirms an intact copy of the file by block
// repair (digest list fetched, HEAD, every block digested, no range request) and digests the
// same copy with "openssl dgst -md5"; counters as above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "download/download_manager2.h"
#include "integrity/md5_list.h"
#include "platform/message_loop.h"
#include "platform/platform_factory.h"
#include "platform/window_messages.h"
#include "support/nginx_server.h"
#include "tracking/recording_action_tracker.h"

namespace {

using velm::bench::Clock;
using velm::bench::Median;
using velm::bench::RunCommand;
using velm::bench::Seconds;
using velm::bench::WriteRandomFile;

velm::testing::NginxServer* g_nginx = nullptr;
std::string g_folder;
uint64_t g_size = 0;
int64_t g_block = 1048576;

// The process's resident memory (VmRSS) or its peak since the last reset (VmHWM), in MiB.
double ResidentMib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
  }
  return 0;
}

void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct EngineRun {
  double seconds = 0;
  double cpu_seconds = 0;
  bool finished = false;
  std::vector<std::string> actions;
};

// One transfer as the controller runs it: the engine's worker reports to a window of this
// thread's message loop; the time runs until WM_DL_FINISHED (or a failure) is dispatched.
EngineRun RunEngine(const velm::DownloadRequest& base) {
  std::unique_ptr<velm::HttpClient> client = velm::CreateHttpClient({});
  std::unique_ptr<velm::SystemInfo> system = velm::CreateSystemInfo();
  velm::RecordingActionTracker tracker;
  velm::MessageLoop loop;
  EngineRun run;
  velm::Window window(loop, [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    switch (message) {
      case velm::WM_DL_FINISHED:
        run.finished = true;
        loop.PostQuitMessage(0);
        break;
      case velm::WM_SHOW_ERROR_TEXT:
      case velm::WM_DL_ATTEMPT_FAILED:
      case velm::WM_DL_NO_SPACE:
        loop.PostQuitMessage(1);
        break;
      default:
        break;
    }
    return 0;
  });
  velm::DownloadEnvironment environment;
  environment.http = client.get();
  environment.system = system.get();
  environment.tracker = &tracker;
  velm::CDownloadManager2 manager(environment);
  velm::DownloadRequest request = base;
  request.window = &window;
  const Clock::time_point start = Clock::now();
  const double cpu_start = velm::bench::ProcessCpuSeconds();
  manager.StartFileTransfer(request);
  loop.Run();
  run.seconds = Seconds(start);
  manager.Wait();
  run.cpu_seconds = velm::bench::ProcessCpuSeconds() - cpu_start;
  run.actions = tracker.action_names();
  return run;
}

velm::DownloadRequest PlainRequest(const std::string& target) {
  velm::DownloadRequest request;
  request.url = g_nginx->Url("/big.bin");
  request.local_path = target;
  request.size = static_cast<int32_t>(g_size);
  request.exact_size = true;
  return request;
}

uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

void BM_DownloadAgainstCurl(benchmark::State& state) {
  const std::string engine_target = g_folder + "/engine.bin";
  const std::string curl_target = g_folder + "/curl.bin";
  std::vector<double> engine_times, curl_times, engine_cpu, curl_cpu;
  double peak_mib = 0, before_mib = 0;
  for (auto _ : state) {
    // The order alternates, so that neither tool always meets the other's write-back.
    const bool curl_first = engine_times.size() % 2 == 1;
    auto run_curl = [&] {
      std::filesystem::remove(curl_target);
      const double cpu_start = velm::bench::ChildrenCpuSeconds();
      curl_times.push_back(
          RunCommand("curl -s -o '" + curl_target + "' " + g_nginx->Url("/big.bin")));
      curl_cpu.push_back(velm::bench::ChildrenCpuSeconds() - cpu_start);
    };
    if (curl_first)
      run_curl();
    std::filesystem::remove(engine_target);
    before_mib = std::max(before_mib, ResidentMib("VmRSS:"));
    ResetPeakResident();
    const EngineRun run = RunEngine(PlainRequest(engine_target));
    peak_mib = std::max(peak_mib, ResidentMib("VmHWM:"));
    if (!run.finished || SizeOf(engine_target) != g_size) {
      state.SkipWithError("the engine's download failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    engine_times.push_back(run.seconds);
    engine_cpu.push_back(run.cpu_seconds);
    if (!curl_first)
      run_curl();
    if (SizeOf(curl_target) != g_size) {
      state.SkipWithError("curl's download failed (is curl installed?)");
      return;
    }
  }
  // Both must have the server's bytes.
  std::string same;
  RunCommand("cmp -s '" + engine_target + "' '" + g_nginx->root() + "/big.bin' && echo same",
             &same);
  if (same.find("same") == std::string::npos) {
    state.SkipWithError("the engine's copy differs from the served file");
    return;
  }
  std::filesystem::remove(curl_target);
  state.SetBytesProcessed(static_cast<int64_t>(g_size) * state.iterations());
  state.counters["engine_s"] = Median(engine_times);
  state.counters["curl_s"] = Median(curl_times);
  state.counters["ratio_vs_curl"] = Median(engine_times) / Median(curl_times);
  state.counters["engine_cpu_s"] = Median(engine_cpu);
  state.counters["curl_cpu_s"] = Median(curl_cpu);
  state.counters["peak_rss_mib"] = peak_mib;
  state.counters["rss_before_mib"] = before_mib;
}
BENCHMARK(BM_DownloadAgainstCurl)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RepairConfirmAgainstOpenssl(benchmark::State& state) {
  const std::string target = g_folder + "/engine.bin";
  if (SizeOf(target) != g_size && !RunEngine(PlainRequest(target)).finished) {
    state.SkipWithError("no intact copy to confirm");
    return;
  }
  velm::DownloadRequest request = PlainRequest(target);
  request.resume_allowed = true;
  request.block_repair = 1;
  std::vector<double> repair_times, openssl_times;
  for (auto _ : state) {
    const EngineRun run = RunEngine(request);
    const bool confirmed = run.finished && std::find(run.actions.begin(), run.actions.end(),
                                                     "RepairedBlocks0") != run.actions.end();
    if (!confirmed) {
      state.SkipWithError("the repair did not confirm the intact copy");
      return;
    }
    state.SetIterationTime(run.seconds);
    repair_times.push_back(run.seconds);
    openssl_times.push_back(RunCommand("openssl dgst -md5 '" + target + "'"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(g_size) * state.iterations());
  state.counters["repair_s"] = Median(repair_times);
  state.counters["openssl_s"] = Median(openssl_times);
  state.counters["ratio_vs_openssl"] = Median(repair_times) / Median(openssl_times);
  state.counters["block_bytes"] = static_cast<double>(g_block);
}
BENCHMARK(BM_RepairConfirmAgainstOpenssl)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
    unsetenv(name);
  const char* bytes = std::getenv("VELM_BENCH_DOWNLOAD_BYTES");
  g_size = bytes != nullptr ? std::strtoull(bytes, nullptr, 10) : 1ull << 30;
  if (const char* block = std::getenv("VELM_BENCH_REPAIR_BLOCK"))
    g_block = std::strtoll(block, nullptr, 10);
  if (g_size == 0 || g_size > 0x7FFFFFFF || !velm::IsValidMd5ListBlockSize(g_block)) {
    std::cerr << "velm_download_bench: the size must be 1 to 2147483647 bytes and the block size "
                 "a multiple of 4096 from 1000 to 100000000\n";
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  g_folder =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/velm-bench-download-" + std::to_string(getpid());
  std::filesystem::create_directories(g_folder);

  velm::testing::NginxServer nginx;
  g_nginx = &nginx;
  const std::string served = nginx.root() + "/big.bin";
  if (!WriteRandomFile(served, g_size)) {
    std::cerr << "velm_download_bench: cannot write " << served << "\n";
    return 1;
  }
  auto digests = velm::ComputeBlockDigests(served, g_block);
  if (!digests.ok()) {
    std::cerr << "velm_download_bench: " << digests.status().message() << "\n";
    return 1;
  }
  std::ofstream(nginx.root() + "/big.md5list", std::ios::binary)
      << velm::FormatMd5List(g_block, *digests);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
  return 0;
}
