// The installation phase against "msiextract" (msitools) on the same package in the same run.
//
//   ./build/bench/velm_install_bench
//
// A package holding one file of VELM_BENCH_INSTALL_BYTES bytes (default 1 GiB) of pseudo-random
// data in an embedded cabinet is built with wixl. Each iteration installs it with the package
// installer (CPackageInstaller::InstallProduct: tables read, cabinet unpacked into the scratch
// folder, sizes and hashes checked, files moved into place, product registered, log written) into
// a fresh folder, and extracts it with "msiextract -C", in alternating order. Counters: the
// medians in seconds (install_s, msiextract_s), their ratio (install / msiextract; 1.0 is as
// fast, below is faster) and the CPU seconds (user + system) of each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "install/package_installer.h"
#include "platform/platform_factory.h"

namespace {

using velm::bench::ChildrenCpuSeconds;
using velm::bench::Clock;
using velm::bench::Median;
using velm::bench::ProcessCpuSeconds;
using velm::bench::RunCommand;
using velm::bench::Seconds;
using velm::bench::WriteRandomFile;

std::string g_folder;
std::string g_package;
uint64_t g_size = 0;

constexpr char kPackageSource[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Velm Bench" Language="1033" Version="1.0.0" Manufacturer="Velm AG"
           UpgradeCode="0B7E2B1C-8E61-4F63-9C1A-7A9E5B0C4D11">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="data.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Velm Bench">
          <Component Id="Big" Guid="0B7E2B1C-8E61-4F63-9C1A-7A9E5B0C4D12">
            <File Id="big.bin" Name="big.bin" Source="big.bin"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Big"/></Feature>
  </Product>
</Wix>
)";

uint64_t SizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// One installation into a fresh folder with a registry of its own, so that no run sees the
// product of the one before.
bool Install(int run, double* seconds, double* cpu) {
  const std::string base = g_folder + "/run-" + std::to_string(run);
  std::filesystem::create_directories(base + "/locks");
  auto registry = velm::CreateRegistryStore(base + "/registry", base + "/autostart");
  auto mutexes = velm::CreateNamedMutexFactory(base + "/locks");
  auto folders = velm::CreateKnownFolders();
  auto reader = velm::CreatePackageReader();
  velm::CPackageInstaller installer({reader.get(), registry.get(), folders.get(), mutexes.get()});
  const double cpu_before = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  const uint32_t result =
      installer.InstallProduct(g_package, "INSTALLDIR=\"" + base + "/installed\"");
  *seconds = Seconds(start);
  *cpu = ProcessCpuSeconds() - cpu_before;
  return result == 0 && SizeOf(base + "/installed/big.bin") == g_size;
}

bool Extract(int run, double* seconds, double* cpu) {
  const std::string target = g_folder + "/extract-" + std::to_string(run);
  std::filesystem::create_directories(target);
  const double cpu_before = ChildrenCpuSeconds();
  *seconds = RunCommand("msiextract -C '" + target + "' '" + g_package + "' > /dev/null");
  *cpu = ChildrenCpuSeconds() - cpu_before;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
    if (entry.path().filename() == "big.bin")
      return SizeOf(entry.path()) == g_size;
  }
  return false;
}

void BM_InstallAgainstMsiextract(benchmark::State& state) {
  std::vector<double> install_times, extract_times, install_cpu, extract_cpu;
  int run = 0;
  for (auto _ : state) {
    double install_s = 0, install_c = 0, extract_s = 0, extract_c = 0;
    bool installed = false, extracted = false;
    if (run % 2 == 0) {
      installed = Install(run, &install_s, &install_c);
      extracted = Extract(run, &extract_s, &extract_c);
    } else {
      extracted = Extract(run, &extract_s, &extract_c);
      installed = Install(run, &install_s, &install_c);
    }
    if (!installed || !extracted) {
      state.SkipWithError(installed ? "msiextract failed (is msitools installed?)"
                                    : "the package installer failed");
      break;
    }
    state.SetIterationTime(install_s);
    install_times.push_back(install_s);
    extract_times.push_back(extract_s);
    install_cpu.push_back(install_c);
    extract_cpu.push_back(extract_c);
    std::error_code ec;
    std::filesystem::remove_all(g_folder + "/run-" + std::to_string(run), ec);
    std::filesystem::remove_all(g_folder + "/extract-" + std::to_string(run), ec);
    ++run;
  }
  if (install_times.empty())
    return;
  state.SetBytesProcessed(static_cast<int64_t>(g_size) * state.iterations());
  state.counters["install_s"] = Median(install_times);
  state.counters["msiextract_s"] = Median(extract_times);
  state.counters["ratio_vs_msiextract"] = Median(install_times) / Median(extract_times);
  state.counters["install_cpu_s"] = Median(install_cpu);
  state.counters["msiextract_cpu_s"] = Median(extract_cpu);
}
BENCHMARK(BM_InstallAgainstMsiextract)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* size = std::getenv("VELM_BENCH_INSTALL_BYTES");
  g_size = size ? std::strtoull(size, nullptr, 10) : (1ull << 30);
  if (g_size == 0 || g_size > 2147483647ull) {
    std::cerr << "velm_install_bench: the size must be 1 to 2147483647 bytes\n";
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  g_folder =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/velm-bench-install-" + std::to_string(getpid());
  const std::string source = g_folder + "/source";
  std::filesystem::create_directories(source);
  // The installer's log and scratch files go below the bench's folder.
  setenv("TMPDIR", g_folder.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_folder + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (g_folder + "/state").c_str(), 1);
  if (!WriteRandomFile(source + "/big.bin", g_size)) {
    std::cerr << "velm_install_bench: cannot write the payload\n";
    return 1;
  }
  std::ofstream(source + "/bench.wxs") << kPackageSource;
  g_package = g_folder + "/bench.msi";
  const double built =
      RunCommand("cd '" + source + "' && wixl -o '" + g_package + "' bench.wxs 2>/dev/null");
  if (SizeOf(g_package) < g_size) {
    std::cerr << "velm_install_bench: wixl did not build the package (is wixl installed?)\n";
    return 1;
  }
  std::cerr << "Package of " << g_size << " bytes built in " << built << " s\n";
  std::filesystem::remove(source + "/big.bin");

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
  return 0;
}
