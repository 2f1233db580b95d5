// The digest checker against the system's own MD5 tools on the same file in the same run.
//
//   ./build/bench/velm_bench [--benchmark_filter=Md5]
//
// The file is VELM_BENCH_MD5_FILE when set, else a file of VELM_BENCH_MD5_BYTES bytes
// (default 1 GiB) of pseudo-random data created in the temp folder and removed at the end.
// Each iteration digests the file with Md5Helper (on its thread, reporting to a window, as the
// installer does), with "openssl dgst -md5" and with "md5sum", so all three meet the same page
// cache. Reported: the seconds of each and the ratios helper/openssl and helper/md5sum (1.0 is
// as fast; below 1.0 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "integrity/md5_helper.h"
#include "platform/message_loop.h"
#include "platform/window_messages.h"

namespace {

using velm::bench::Clock;
using velm::bench::RunCommand;
using velm::bench::Seconds;

std::string g_file;
uint64_t g_size = 0;

std::string CreateFile(uint64_t size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/velm-bench-md5-" + std::to_string(size) + ".bin";
  return velm::bench::WriteRandomFile(path, size) ? path : std::string();
}

// A whole-file run as the controller starts it; returns the seconds until WM_MD5_FINISHED.
double RunHelper(std::string* digest) {
  velm::Md5Helper helper;
  velm::MessageLoop loop;
  velm::Window window(loop, [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == velm::WM_MD5_FINISHED)
      loop.PostQuitMessage(0);
    return 0;
  });
  const Clock::time_point start = Clock::now();
  helper.StartWithExpected(g_file, &window);
  loop.Run();
  const double seconds = Seconds(start);
  *digest = helper.GetComputed().value_or("");
  helper.Reset();
  return seconds;
}

void BM_Md5HelperAgainstSystemTools(benchmark::State& state) {
  const std::string quoted = "'" + g_file + "'";
  double helper_total = 0, openssl_total = 0, md5sum_total = 0;
  std::string digest, openssl_out, md5sum_out;
  RunHelper(&digest);  // fill the page cache before timing
  for (auto _ : state) {
    const double helper = RunHelper(&digest);
    state.SetIterationTime(helper);
    helper_total += helper;
    openssl_total += RunCommand("openssl dgst -md5 " + quoted, &openssl_out);
    md5sum_total += RunCommand("md5sum " + quoted, &md5sum_out);
  }
  // All three must have digested the same bytes to the same result.
  if (digest.empty() || openssl_out.find(digest) == std::string::npos ||
      md5sum_out.find(digest) == std::string::npos) {
    state.SkipWithError("the digests differ (or a tool is missing)");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(g_size) * state.iterations());
  state.counters["helper_s"] = helper_total / n;
  state.counters["openssl_s"] = openssl_total / n;
  state.counters["md5sum_s"] = md5sum_total / n;
  state.counters["ratio_vs_openssl"] = helper_total / openssl_total;
  state.counters["ratio_vs_md5sum"] = helper_total / md5sum_total;
}
BENCHMARK(BM_Md5HelperAgainstSystemTools)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool created = false;
  if (const char* file = std::getenv("VELM_BENCH_MD5_FILE"); file != nullptr && *file != '\0') {
    g_file = file;
  } else {
    const char* bytes = std::getenv("VELM_BENCH_MD5_BYTES");
    g_file = CreateFile(bytes != nullptr ? std::strtoull(bytes, nullptr, 10) : 1ull << 30);
    created = true;
  }
  std::error_code ec;
  g_size = g_file.empty() ? 0 : std::filesystem::file_size(g_file, ec);
  if (g_file.empty() || ec) {
    std::cerr << "velm_bench: cannot create or read the digest test file\n";
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (created)
    std::filesystem::remove(g_file, ec);
  return 0;
}
