// Installing a large package (one feature, many files, one embedded cabinet) through the
// machine's Windows Installer, against `msiextract` of the same package into an empty directory,
// measured in the same run. The cabinet is streamed: the peak memory must not grow with its size.
// The first benchmark is what an administrator runs: `zolvane-machine msi install` as a whole process
// on a fresh machine against `msiextract` into an empty directory, alternating, at least seven
// rounds (ZOLVANE_BENCH_ROUNDS); the second, a breakdown, calls the installer inside this process.
// ZOLVANE_BENCH_MSI_MIB sets the package's size (200 MiB by default, in files of 1 MiB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/process.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/whole_process.h"
#include "platform/machine/machine.h"
#include "system/msi_installer.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int packageMib() {
    const char* text = std::getenv("ZOLVANE_BENCH_MSI_MIB");
    return text && *text ? std::stoi(text) : 200;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peakMemoryKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void runCommand(const std::string& program, const std::vector<std::string>& arguments, const fs::path& directory) {
    const int code = bp::system(bp::search_path(program), bp::args(arguments), bp::start_dir(directory.string()),
                                bp::std_out > bp::null, bp::std_err > bp::null);
    if (code != 0) throw std::runtime_error(program + " failed");
}

// The package: `mib` files of 1 MiB of random bytes (a cabinet cannot shrink them) in one
// component of one feature, built with wixl.
class BenchPackage {
public:
    BenchPackage() {
        std::random_device device;
        base_ = fs::temp_directory_path() / ("zolvane-msi-bench-" + std::to_string(device()));
        fs::create_directories(base_ / "source");
        std::mt19937_64 random(42);
        std::string files;
        std::vector<std::uint64_t> block(1 << 17);
        for (int i = 0; i < packageMib(); ++i) {
            for (auto& word : block) word = random();
            const std::string name = "data" + std::to_string(i) + ".bin";
            std::ofstream(base_ / "source" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(block.data()), block.size() * sizeof block[0]);
            files += "<File Id=\"f" + std::to_string(i) + "\" Source=\"" + name + "\"" +
                     (i == 0 ? " KeyPath=\"yes\"" : "") + "/>\n";
        }
        std::ofstream(base_ / "source" / "big.wxs") << R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{B16B16B1-0000-4000-8000-000000000001}" Name="Big" Language="1033" Version="1.0.0"
           Manufacturer="Vondrelis Bench" UpgradeCode="{B16B16B1-0000-4000-8000-0000000000FF}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="big.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Big">
          <Component Id="Data" Guid="{B16B16B1-0000-4000-8000-000000000002}">
)" + files + R"(          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="Data"/></Feature>
  </Product>
</Wix>
)";
        runCommand("wixl", {"-o", package().string(), "big.wxs"}, base_ / "source");
        fs::remove_all(base_ / "source");
    }

    ~BenchPackage() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path package() const { return base_ / "big.msi"; }
    const fs::path& base() const { return base_; }

private:
    fs::path base_;
};

// Both sides start from nothing each round: a new machine root, an empty directory.
void BM_WholeInstallAgainstMsiextract(benchmark::State& state) {
    BenchPackage bench;
    const fs::path root = bench.base() / "machine";
    const fs::path extracted = bench.base() / "extracted";
    const fs::path machineTool = fs::read_symlink("/proc/self/exe").parent_path() / "zolvane-machine";
    const bench::Side ours{"ours",
                           {bench::Command{{machineTool.string(), "msi", "install", bench.package().string()},
                                           {"ZOLVANE_MACHINE_ROOT=" + root.string()}}},
                           [&] {
                               std::error_code ignored;
                               fs::remove_all(root, ignored);
                               machine::init(root, {});
                               ::sync();
                           }};
    const bench::Side peer{"msiextract",
                           {bench::Command{{"msiextract", "-C", extracted.string(), bench.package().string()}}},
                           [&] {
                               std::error_code ignored;
                               fs::remove_all(extracted, ignored);
                               fs::create_directories(extracted);
                               ::sync();
                           }};
    bench::Comparison comparison;
    for (auto _ : state) {
        try {
            comparison = bench::compareWholeProcesses("install of " + std::to_string(packageMib()) + " MiB", ours,
                                                      peer, bench::wholeProcessRounds());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        state.SetIterationTime(bench::medianSeconds(comparison.ours));
    }
    state.counters["ratio_median"] = bench::medianSeconds(comparison.ours) / bench::medianSeconds(comparison.peer);
    state.counters["ratio_min"] = bench::minimumSeconds(comparison.ours) / bench::minimumSeconds(comparison.peer);
    bench::printComparison(comparison, "zolvane-machine msi install", "msiextract", 0);
}

// Breakdown: the installer called inside this process, and the growth of its peak memory.
void BM_InstallAgainstMsiextract(benchmark::State& state) {
    BenchPackage bench;
    const fs::path root = bench.base() / "machine";
    const fs::path extracted = bench.base() / "extracted";
    // The best of the iterations of each: the machine is shared, the slower runs measure others.
    double installSeconds = 1e9, extractSeconds = 1e9;
    long memoryBefore = 0, memoryAfter = 0;

    for (auto _ : state) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::remove_all(extracted, ignored);
        machine::init(root, {});
        machine::setRoot(root);
        machine::reloadConfig();  // the same root made afresh
        fs::create_directories(extracted);

        if (memoryBefore == 0) memoryBefore = peakMemoryKib();
        ::sync();  // each side starts without the other's data still to write
        auto start = Clock::now();
        const unsigned result = vmsi::InstallProduct(bench.package().wstring(), L"");
        const double installed = secondsSince(start);
        memoryAfter = peakMemoryKib();
        if (result != 0) throw std::runtime_error("installation failed with " + std::to_string(result));
        state.SetIterationTime(installed);
        installSeconds = std::min(installSeconds, installed);

        ::sync();
        start = Clock::now();
        runCommand("msiextract", {"-C", extracted.string(), bench.package().string()}, bench.base());
        extractSeconds = std::min(extractSeconds, secondsSince(start));
    }

    state.counters["MiB"] = packageMib();
    state.counters["install_s"] = installSeconds;
    state.counters["msiextract_s"] = extractSeconds;
    state.counters["install_vs_msiextract"] = installSeconds / extractSeconds;
    state.counters["peak_growth_KiB"] = static_cast<double>(memoryAfter - memoryBefore);
    std::cout << "breakdown, in this process: install of " << packageMib() << " MiB: ours " << installSeconds << " s, msiextract " << extractSeconds
              << " s (ratio " << installSeconds / extractSeconds << "); peak memory grew by "
              << memoryAfter - memoryBefore << " KiB\n";
}

BENCHMARK(BM_WholeInstallAgainstMsiextract)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallAgainstMsiextract)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
