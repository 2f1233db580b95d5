/*
 * Timing and workload helpers shared by the benchmarks: steady-clock seconds, a median, getrusage
 * CPU seconds, a timed shell command via popen, and xorshift64 random files written in 1 MiB
 * pieces. pclose waits for the child, so ChildrenCpuSeconds counts RunCommand's work.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <sys/resource.h>

namespace velm::bench {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // Sorts a copy; an even count averages the middle pair, e.g. {4,1,3,2} gives (2+3)/2 = 2.5;
  // empty gives 0.
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

double CpuSecondsOf(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

double ProcessCpuSeconds() {
  return CpuSecondsOf(RUSAGE_SELF);
}

double ChildrenCpuSeconds() {
  return CpuSecondsOf(RUSAGE_CHILDREN);
}

double RunCommand(const std::string& command, std::string* output) {
  const Clock::time_point start = Clock::now();
  // A failed popen leaves the output empty but still returns the elapsed seconds.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  std::string text;
  if (pipe != nullptr) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
      text += buffer;
    pclose(pipe);
  }
  if (output)
    *output = text;
  return Seconds(start);
}

bool WriteRandomFile(const std::string& path, uint64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> piece(1 << 17);  // 1 MiB
  // xorshift64: fast and never repeats within a file; its state must not be 0.
  uint64_t x = (0x9E3779B97F4A7C15ull + seed * 0x2545F4914F6CDD1Dull) | 1;
  for (uint64_t written = 0; written < size;) {
    for (uint64_t& word : piece) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    // The last piece is cut to what remains: for 3 MiB + 10 bytes the fourth write is 10 bytes.
    const uint64_t n = std::min<uint64_t>(size - written, piece.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  // False if opening or any write failed, since the stream's error state persists.
  return static_cast<bool>(out);
}

}  // namespace velm::bench
