// A large download from the loopback HTTP server with its MD5 check, against `curl -o /dev/null`
// of the same URL and `md5sum` of the same file, measured in the same run. The download streams
// to disk with its MD5 taken from the bytes as they pass, and a reused copy's checksum reads the
// file in pieces: the peak memory must not grow with the size.
// ZOLVANE_BENCH_DOWNLOAD_BYTES sets the file size (256 MiB by default), ZOLVANE_BENCH_ROUNDS the
// rounds (at least 7).
#include <benchmark/benchmark.h>

#include <boost/process.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/whole_process.h"
#include "installer/app/wiring.h"
#include "installer/net/downloader.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/md5.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::uintmax_t fileSize() {
    const char* text = std::getenv("ZOLVANE_BENCH_DOWNLOAD_BYTES");
    return text && *text ? std::stoull(text) : (256ULL << 20);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Peak resident memory of this process in KiB (0 where the system does not say).
long peakMemoryKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double timedCommand(const std::string& program, const std::vector<std::string>& arguments) {
    auto start = Clock::now();
    int code =
        bp::system(bp::search_path(program), bp::args(arguments), bp::std_out > bp::null, bp::std_err > bp::null);
    if (code != 0) throw std::runtime_error(program + " failed");
    return secondsSince(start);
}

// A throw-away machine root, a file to serve and the loopback HTTP server on it.
class BenchSetup {
public:
    BenchSetup() {
        std::random_device device;
        base_ = fs::temp_directory_path() / ("zolvane-bench-" + std::to_string(device()));
        fs::create_directories(base_ / "served");
        machine::init(base_ / "machine", {});
        machine::setRoot(base_ / "machine");
        installProcessHooks();
        setLogThreshold(LogOutput::console, -1);
        saveCommandLine(std::vector<std::string>());
        setDownloadRetryCount(1);

        { std::ofstream create(served()); }
        fs::resize_file(served(), fileSize());  // sparse zeros: the disk is not what is measured

        fs::path portFile = base_ / "http.port";
        fs::path script = fs::path(ZOLVANE_SOURCE_DIR) / "tests/support/servers/http_server.py";
        server_ = bp::child("/usr/bin/python3", script.string(), "--root", (base_ / "served").string(), "--port-file",
                            portFile.string(), "--log", (base_ / "requests.log").string(), bp::std_out > bp::null,
                            bp::std_err > bp::null);
        auto deadline = Clock::now() + std::chrono::seconds(15);
        while (!fs::exists(portFile)) {
            if (Clock::now() > deadline || !server_.running()) throw std::runtime_error("no HTTP server");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream(portFile) >> port_;
    }

    ~BenchSetup() {
        std::error_code ignored;
        server_.terminate(ignored);
        fs::remove_all(base_, ignored);
    }

    fs::path served() const { return base_ / "served" / "big.bin"; }
    fs::path target() const { return base_ / "target"; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    fs::path base_;
    bp::child server_;
    int port_ = 0;
};

// Each round runs every side once, in turn; the sides' medians and minima over the rounds are
// compared, as one round swings too much on a shared machine to say anything.
void BM_FetchWithMd5AgainstCurlAndMd5sum(benchmark::State& state) {
    BenchSetup setup;
    const std::string md5 = getFileMd5String(setup.served().string());
    const long memoryBefore = peakMemoryKib();
    std::vector<double> fetch, download, md5Ours, curl, md5sum, curlAndMd5sum;
    const std::string loadBefore = bench::machineLoad();

    for (auto _ : state) {
        fs::remove_all(setup.target());
        auto start = Clock::now();
        FileFetcher fetcher(setup.url(), setup.target().string() + "/");
        fetcher.setQuiet(true);
        std::string local = fetcher.fetch("big.bin", md5);
        fetch.push_back(secondsSince(start));
        state.SetIterationTime(fetch.back());

        start = Clock::now();
        auto downloader = createDownloader((setup.target() / "plain.bin").string(), "big.bin");
        downloader->addSource(setup.url());
        downloader->run();
        download.push_back(secondsSince(start));

        start = Clock::now();
        benchmark::DoNotOptimize(getFileMd5String(local));
        md5Ours.push_back(secondsSince(start));

        curl.push_back(timedCommand("curl", {"-s", "-o", "/dev/null", setup.url() + "big.bin"}));
        md5sum.push_back(timedCommand("md5sum", {local}));
        curlAndMd5sum.push_back(curl.back() + md5sum.back());
    }

    const auto minimum = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    const auto ratios = [&](const char* name, const std::vector<double>& ours, const std::vector<double>& peer) {
        const double ofMedians = bench::median(ours) / bench::median(peer), ofMinima = minimum(ours) / minimum(peer);
        state.counters[std::string(name) + "_median"] = ofMedians;
        state.counters[std::string(name) + "_min"] = ofMinima;
        std::printf("  %-28s ours median %8.1f ms min %8.1f ms, peer median %8.1f ms min %8.1f ms: ratio of "
                    "medians %.2f, of minima %.2f\n",
                    name, bench::median(ours) * 1000, minimum(ours) * 1000, bench::median(peer) * 1000,
                    minimum(peer) * 1000, ofMedians, ofMinima);
    };
    const double mib = static_cast<double>(fileSize()) / (1024 * 1024);
    state.counters["MiB"] = mib;
    std::printf("\ndownload of %.0f MiB, %zu rounds alternating (load %s -> %s)\n", mib, fetch.size(),
                loadBefore.c_str(), bench::machineLoad().c_str());
    ratios("fetch_vs_curl+md5sum", fetch, curlAndMd5sum);
    ratios("download_vs_curl", download, curl);
    ratios("md5_vs_md5sum", md5Ours, md5sum);
    state.counters["peak_growth_KiB"] = static_cast<double>(peakMemoryKib() - memoryBefore);
    std::printf("  peak memory grew by %ld KiB\n", peakMemoryKib() - memoryBefore);
}

BENCHMARK(BM_FetchWithMd5AgainstCurlAndMd5sum)
    ->Iterations(bench::wholeProcessRounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
