// A large download from the loopback HTTP server with its MD5 check, against `curl -o /dev/null`
// of the same URL and `md5sum` of the same file, measured in the same run. The download streams
// to disk with its MD5 taken from the bytes as they pass, and a reused copy's checksum reads the
// file in pieces: the peak memory must not grow with the size.
// ZOLVANE_BENCH_DOWNLOAD_BYTES sets the file size (1 GiB by default).
#include <benchmark/benchmark.h>

#include <boost/process.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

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
    return text && *text ? std::stoull(text) : (1ULL << 30);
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

void BM_FetchWithMd5AgainstCurlAndMd5sum(benchmark::State& state) {
    BenchSetup setup;
    const std::string md5 = getFileMd5String(setup.served().string());
    const long memoryBefore = peakMemoryKib();
    double fetchSeconds = 0, downloadSeconds = 0, md5Seconds = 0, curlSeconds = 0, md5sumSeconds = 0;

    for (auto _ : state) {
        fs::remove_all(setup.target());
        auto start = Clock::now();
        FileFetcher fetcher(setup.url(), setup.target().string() + "/");
        fetcher.setQuiet(true);
        std::string local = fetcher.fetch("big.bin", md5);
        fetchSeconds = secondsSince(start);
        state.SetIterationTime(fetchSeconds);

        start = Clock::now();
        auto downloader = createDownloader((setup.target() / "plain.bin").string(), "big.bin");
        downloader->addSource(setup.url());
        downloader->run();
        downloadSeconds = secondsSince(start);

        start = Clock::now();
        benchmark::DoNotOptimize(getFileMd5String(local));
        md5Seconds = secondsSince(start);

        curlSeconds = timedCommand("curl", {"-s", "-o", "/dev/null", setup.url() + "big.bin"});
        md5sumSeconds = timedCommand("md5sum", {local});
    }

    const double mib = static_cast<double>(fileSize()) / (1024 * 1024);
    state.counters["MiB"] = mib;
    state.counters["fetch_s"] = fetchSeconds;
    state.counters["download_vs_curl"] = downloadSeconds / curlSeconds;
    state.counters["md5_vs_md5sum"] = md5Seconds / md5sumSeconds;
    state.counters["fetch_vs_curl+md5sum"] = fetchSeconds / (curlSeconds + md5sumSeconds);
    state.counters["peak_growth_KiB"] = static_cast<double>(peakMemoryKib() - memoryBefore);
    std::cout << "download " << mib << " MiB: ours " << downloadSeconds << " s, curl " << curlSeconds << " s (ratio "
              << downloadSeconds / curlSeconds << "); MD5 ours " << md5Seconds << " s, md5sum " << md5sumSeconds
              << " s (ratio " << md5Seconds / md5sumSeconds << "); fetch with check " << fetchSeconds
              << " s against curl + md5sum " << curlSeconds + md5sumSeconds << " s (ratio "
              << fetchSeconds / (curlSeconds + md5sumSeconds) << "); peak memory grew by "
              << peakMemoryKib() - memoryBefore << " KiB\n";
}

BENCHMARK(BM_FetchWithMd5AgainstCurlAndMd5sum)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
