// Reading a generated update source of 200 products x 10 releases x 5 builds up to the release
// listing (the catalogue, every product description, the state check, and the description of
// each release's best build, the only one fetched), from a local directory against
// `xmllint --noout` over the same files, and from the loopback HTTP server against one `curl`
// process fetching the same URLs over its kept-alive connection. Both are a breakdown, timed
// inside this process. What an administrator runs is the first benchmark: the program's
// "--show-releases" of one product as a whole process over the same local source (the catalogue
// and the 200 product descriptions it reads) against `xmllint --noout` over those 201 files,
// alternating, at least seven rounds (goal 1.5x).
#include <benchmark/benchmark.h>

#include <boost/process.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/whole_process.h"
#include "packages/repository.h"
#include "installer/app/wiring.h"
#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/build_manager.h"
#include "installer/net/downloader.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/opsys.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Together these give 1 catalogue, 200 product descriptions and 200 x 10 = 2,000 build
// descriptions: 2,201 files on disk, all of them listed by generateSource. The 201 files of the
// whole-process benchmark are the first two groups; its label names that figure as text, so it has
// to follow a change here.
constexpr int kProducts = 200;
constexpr int kReleases = 10;
// One build per entry is listed in every release, but a description is written only for "6.3".
// Changing the machine's system means changing the file name in generateSource too.
const char* const kSystems[] = {"5.2", "6.0", "6.1", "6.3", "10.0"};  // the machine is 6.3

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read as soon as this returns. Missing parent folders are made first, which lets callers write
// "product7/3/build-6.3.inf3" without preparing the tree.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// For "product7" and release 3 this gives release id "product7-3", version "3.0" and the
// components "product7-c0" to "product7-c4", each with one package of its own name. The ids must
// match those generateSource puts into the product description.
std::string buildDescription(const std::string& product, int release) {
    std::string text =
        "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"6.3\" "
        "os_arch=\"x86_64\" environment=\"\" build_dir=\"dist\"><product id=\"" +
        product + "\"><release id=\"" + product + "-" + std::to_string(release) + "\" version=\"" +
        std::to_string(release) + ".0\"/></product>";
    for (int c = 0; c < 5; ++c) {
        const std::string name = product + "-c" + std::to_string(c);
        text += "<component name=\"" + name + "\" description=\"Component " + std::to_string(c) +
                "\"><keypackages><keypackage name=\"" + name + "\"/></keypackages><package name=\"" + name +
                "\" file=\"" + name + ".msi\" version=\"" + std::to_string(release) +
                ".0\" release=\"1\" arch=\"x64\" md5=\"0123456789abcdef0123456789abcdef\" buildtime=\"1\" "
                "size=\"1000\"><actions sequence=\"install\"><install-msi-package command-line=\"\"/></actions>"
                "</package></component>";
    }
    return text + "</build>";
}

// Writes the source under `root`; returns the relative paths a read up to the listing fetches.
std::vector<std::string> generateSource(const fs::path& root) {
    // The list grows in the order catalogue, then for each product its description followed by its
    // ten build descriptions. The xmllint and curl runs are fed from it, so a file written but not
    // added here would be left out of their share of the work.
    std::vector<std::string> read{"products.inf3"};
    std::string catalogue = "<vendors><vendor><products>";
    for (int p = 0; p < kProducts; ++p) {
        const std::string id = "product" + std::to_string(p);
        catalogue += "<product id=\"" + id + "\" name=\"Product " + std::to_string(p) + "\" reference=\"" + id +
                     "/product.inf3\"/>";
        // The key package is the name of the first component's package in buildDescription, "-c0",
        // so the two descriptions agree on what marks the product.
        std::string product =
            "<product id=\"" + id + "\"><keypackages><keypackage>" + id + "-c0</keypackage>" + "</keypackages>";
        read.push_back(id + "/product.inf3");
        for (int r = 1; r <= kReleases; ++r) {
            product += "<release id=\"" + id + "-" + std::to_string(r) + "\" name=\"Release " + std::to_string(r) +
                       "\" version=\"" + std::to_string(r) + ".0\" upgrade_allowed_from=\"1.0\" tags=\"stable\">";
            // All five builds are offered so that choosing among them is part of the measured
            // work. The config attribute is relative to the product's folder.
            for (const char* system : kSystems)
                product += "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"" +
                           std::string(system) + "\" os_arch=\"x86_64\" config=\"" + std::to_string(r) + "/build-" +
                           system + ".inf3\"/>";
            product += "</release>";
            // The same file as the "6.3" config attribute, here relative to the source's root. For
            // release 3 of product7 the attribute is "3/build-6.3.inf3" and the path
            // "product7/3/build-6.3.inf3".
            const std::string config = id + "/" + std::to_string(r) + "/build-6.3.inf3";
            writeFile(root / config, buildDescription(id, r));
            read.push_back(config);
        }
        writeFile(root / (id + "/product.inf3"), product + "</product>");
    }
    writeFile(root / "products.inf3", catalogue + "</products></vendor></vendors>");
    return read;
}

// The read the installer does before it lists the releases.
std::size_t readUpToListing(FileFetcher& fetcher) {
    // The caller makes the fetcher, so the same reading serves a local directory and an HTTP
    // address. The number returned is the sum of components over the descriptions read; it gives
    // the callers a result to hold on to.
    BuildManager catalogue(fetcher, "");
    Repository repository;
    catalogue.checkInstallationState(repository);
    const Opsys system;
    std::size_t components = 0;
    for (const ReleasePtr& release : catalogue.getReleases()) {
        BuildPtr best = release->SelectBestBuild(system);
        // A release without a suitable build ends the run instead of being passed over: skipping
        // it would read fewer files than the other side and flatter the ratio.
        if (!best) throw std::runtime_error("no build for " + release->getId());
        BuildInfFile description(fetcher.fetch(best->getConfig(), ""), best->getConfig());
        components += description.components.size();
    }
    return components;
}

// The time covers the start of the process as well as its work, since bp::system waits for the
// exit. Output is discarded so that no terminal slows the command, and a non-zero exit code
// throws, so a failed command yields no time.
double timedCommand(const std::string& program, const std::vector<std::string>& arguments) {
    auto start = Clock::now();
    int code =
        bp::system(bp::search_path(program), bp::args(arguments), bp::std_out > bp::null, bp::std_err > bp::null);
    if (code != 0) throw std::runtime_error(program + " failed");
    return secondsSince(start);
}

// Owns one temporary folder holding the emulated machine ("machine"), the generated source
// ("served") and whatever the benchmarks put beside them. Each benchmark makes its own, so the
// source is generated anew each time, outside the timed part.
class BenchSetup {
public:
    BenchSetup() {
        std::random_device device;
        base_ = fs::temp_directory_path() / ("zolvane-catalog-bench-" + std::to_string(device()));
        machine::init(base_ / "machine", {});
        machine::setRoot(base_ / "machine");
        installProcessHooks();
        setLogThreshold(LogOutput::console, -1);
        saveCommandLine(std::vector<std::string>());
        setDownloadRetryCount(1);
        read_ = generateSource(served());
    }

    // The server is stopped before the folder it serves and logs into is removed. Without
    // startServer the child is not valid and there is nothing to stop. The error_code forms keep a
    // failed clean-up from throwing out of the destructor.
    ~BenchSetup() {
        std::error_code ignored;
        if (server_.valid()) server_.terminate(ignored);
        fs::remove_all(base_, ignored);
    }

    // Has to run before url() is used, as the port stays 0 until then. The port is learned from
    // the file the server is told to write.
    void startServer() {
        fs::path portFile = base_ / "http.port";
        fs::path script = fs::path(ZOLVANE_SOURCE_DIR) / "tests/support/servers/http_server.py";
        server_ = bp::child("/usr/bin/python3", script.string(), "--root", served().string(), "--port-file",
                            portFile.string(), "--log", (base_ / "requests.log").string(), bp::std_out > bp::null,
                            bp::std_err > bp::null);
        auto deadline = Clock::now() + std::chrono::seconds(15);
        // An existing but empty file counts as not ready, because it may be created before the
        // port is written into it. The wait ends early when the server has exited, and after 15
        // seconds at the latest.
        while (!fs::exists(portFile) || fs::file_size(portFile) == 0) {
            if (Clock::now() > deadline || !server_.running()) throw std::runtime_error("no HTTP server");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream(portFile) >> port_;
    }

    fs::path served() const { return base_ / "served"; }
    fs::path base() const { return base_; }
    const std::vector<std::string>& read() const { return read_; }
    // Ends in a slash, so the relative paths of read() can be appended as they are.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    fs::path base_;
    std::vector<std::string> read_;
    bp::child server_;
    int port_ = 0;
};

// The program lists the releases of one product as a whole process; xmllint reads the catalogue
// and the product descriptions the program reads to do so.
void BM_ShowReleasesAgainstXmllint(benchmark::State& state) {
    BenchSetup setup;
    const fs::path programs = fs::read_symlink("/proc/self/exe").parent_path();
    // The machine root set by BenchSetup holds for this process; the installer started here is
    // given the same folder through its environment.
    bench::Command ours{{(programs / "vondrelis_installer").string(), "--source", setup.served().string() + "/",
                         "--select-product-id", "product7", "--show-releases"},
                        {"ZOLVANE_MACHINE_ROOT=" + (setup.base() / "machine").string()}};
    bench::Command xmllint{{"xmllint", "--noout", (setup.served() / "products.inf3").string()}};
    // Only the product descriptions are added, not the build descriptions in read(), which gives 1
    // + 200 = 201 files.
    for (int p = 0; p < kProducts; ++p)
        xmllint.arguments.push_back((setup.served() / ("product" + std::to_string(p)) / "product.inf3").string());
    bench::Comparison comparison;
    for (auto _ : state) {
        // A failure marks the benchmark as skipped and returns before the ratios below are
        // computed from a comparison without runs.
        try {
            comparison = bench::compareWholeProcesses("--show-releases over 200 products", {"ours", {ours}, {}},
                                                      {"xmllint", {xmllint}, {}}, bench::wholeProcessRounds());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        // The one iteration holds all the rounds, so the time reported is the median of our runs,
        // not the length of the loop.
        state.SetIterationTime(bench::medianSeconds(comparison.ours));
    }
    state.counters["ratio_median"] = bench::medianSeconds(comparison.ours) / bench::medianSeconds(comparison.peer);
    state.counters["ratio_min"] = bench::minimumSeconds(comparison.ours) / bench::minimumSeconds(comparison.peer);
    bench::printComparison(comparison, "vondrelis_installer --show-releases", "xmllint --noout (201 files)", 1.5);
}

// Breakdown: the same reading inside this process, up to each release's best build description.
void BM_CatalogueFromDirectoryAgainstXmllint(benchmark::State& state) {
    BenchSetup setup;
    std::vector<std::string> paths{"--noout"};
    for (const std::string& relative : setup.read()) paths.push_back((setup.served() / relative).string());
    double oursSeconds = 0, xmllintSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Made after the clock starts, so setting up the fetcher counts as part of our time.
        FileFetcher fetcher(setup.served().string() + "/", (setup.base() / "target").string() + "/");
        benchmark::DoNotOptimize(readUpToListing(fetcher));
        oursSeconds = secondsSince(start);
        state.SetIterationTime(oursSeconds);
        xmllintSeconds = timedCommand("xmllint", paths);
    }
    state.counters["files"] = static_cast<double>(setup.read().size());
    state.counters["ours_vs_xmllint"] = oursSeconds / xmllintSeconds;
    std::cout << "breakdown, in this process: local directory, " << setup.read().size() << " files: ours " << oursSeconds << " s, xmllint "
              << xmllintSeconds << " s (ratio " << oursSeconds / xmllintSeconds << ", goal 2)\n";
}

// Breakdown: the same reading inside this process over loopback HTTP.
void BM_CatalogueOverHttpAgainstCurl(benchmark::State& state) {
    BenchSetup setup;
    setup.startServer();
    const fs::path config = setup.base() / "curl.config";
    {
        // The inner scope closes the list before curl reads it. Each url has an output line of its
        // own, because curl pairs them one to one and would write a body without one to standard
        // output.
        std::ofstream list(config);
        for (const std::string& relative : setup.read())
            list << "url = \"" << setup.url() << relative << "\"\noutput = \"/dev/null\"\n";
    }
    double oursSeconds = 0, curlSeconds = 0;
    for (auto _ : state) {
        // Removes what an earlier iteration may have downloaded, before the clock starts, so that
        // neither old files nor their removal affect the time.
        fs::remove_all(setup.base() / "target");
        auto start = Clock::now();
        FileFetcher fetcher(setup.url(), (setup.base() / "target").string() + "/");
        fetcher.setQuiet(true);
        benchmark::DoNotOptimize(readUpToListing(fetcher));
        oursSeconds = secondsSince(start);
        state.SetIterationTime(oursSeconds);
        curlSeconds = timedCommand("curl", {"-s", "-f", "--config", config.string()});
    }
    state.counters["files"] = static_cast<double>(setup.read().size());
    state.counters["ours_vs_curl"] = oursSeconds / curlSeconds;
    std::cout << "breakdown, in this process: loopback HTTP, " << setup.read().size() << " files: ours " << oursSeconds << " s, curl "
              << curlSeconds << " s (ratio " << oursSeconds / curlSeconds << ", goal 1.5)\n";
}

// Manual time is needed in all three, as each loop also runs the other side and only our share may
// be reported. One iteration is enough: the first benchmark repeats its rounds itself, and the
// breakdowns print the figures of their last iteration.
BENCHMARK(BM_ShowReleasesAgainstXmllint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueFromDirectoryAgainstXmllint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueOverHttpAgainstCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
