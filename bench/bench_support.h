#ifndef VELM_BENCH_BENCH_SUPPORT_H_
#define VELM_BENCH_BENCH_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Helpers every benchmark binary shares: wall-clock timing, running a command line, and a
// large file of pseudo-random bytes that no compressing layer can shortcut.
namespace velm::bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since);
double Median(std::vector<double> values);

// User plus system seconds used so far by this process (all its threads), or by its children
// that have been waited for (commands run by RunCommand). Unlike wall-clock time, these hardly
// move when other work shares the machine.
double ProcessCpuSeconds();
double ChildrenCpuSeconds();

// Runs `command` through the shell (standard error discarded) and returns its seconds; its
// standard output goes to `output` when given.
double RunCommand(const std::string& command, std::string* output = nullptr);

// Writes `size` bytes of pseudo-random data to `path`; false when the file cannot be written.
// Another `seed` gives other bytes.
bool WriteRandomFile(const std::string& path, uint64_t size, uint64_t seed = 0);

}  // namespace velm::bench

#endif  // VELM_BENCH_BENCH_SUPPORT_H_
