// The web command loop's heavy answers on the sample update source, through the channel as the
// page server sends them:
// - "product_selection" of quorl 17.5 "Custom" up to its answer (the builds loaded, the
//   components settled and preset) against the same build loading taken straight through the run's session
//   (the ratio should stay at most 1.2);
// - "get_progress_delta" while an installation runs against "ping" (the difference should stay
//   under 2 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "bench/web_bench_servers.h"
#include "installer/catalog/build_manager.h"
#include "installer/options/options.h"
#include "installer/session/run_session.h"
#include "installer/web/loop/web_mode.h"
#include "system/environment.h"
#include "tests/support/sample_source.h"

using namespace web_bench;

namespace {

using namespace std::chrono_literals;

std::string request(const std::string& command, const std::string& rest = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<request><command value=\"" + command +
           "\"/>" + rest + "</request>";
}

std::string quorlSelection(const std::string& type) {
    return request("product_selection", "<products><product id=\"panel\" release_id=\"quorl-17.5\" installation_type=\"" +
                                            type + "\" customize=\"false\"/></products>");
}

// "Custom" stops at the component page: the answer covers the loading of the builds and the
// preset, not the examinations that a preset type runs next.
const std::string kCustomSelection = quorlSelection("Custom");
const std::string kTypicalSelection = quorlSelection("Typical");

Options optionsOn(const fs::path& source) {
    return Options(std::vector<std::string>{"vondrelis_installer", "--source", source.string() + "/"});
}

// The web mode's loop on its own thread; ended with "exit".
class RunningLoop {
public:
    explicit RunningLoop(const Options& options) : loop_(options, TransportTiming{1800, 20ms}) {
        addWebModeSteps(loop_);
        thread_ = std::thread([this] {
            try {
                loop_.run();
            } catch (...) {
            }
        });
    }
    // An installation still running refuses "exit": asked again until it has ended.
    ~RunningLoop() {
        while (page_.request(request("exit")).find("status=\"ok\"") == std::string::npos)
            std::this_thread::sleep_for(100ms);
        thread_.join();
    }
    std::string send(const std::string& text) { return page_.request(text); }
    WebModeState& state() { return loop_.state(); }

private:
    WebCommandLoop loop_;
    WebUiTransport page_;
    std::thread thread_;
};

void prepare() {
    benchMachine();
    setEnv("ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR);
}

void BM_BuildLoadingOfQuorl(benchmark::State& state) {
    prepare();
    RunSession session(optionsOn(kSampleSource));
    session.readCatalogue();
    session.offerReleases();
    for (auto _ : state) {
        session.catalogue().clearSelection();
        session.catalogue().selectRelease("panel", "quorl-17.5");
        session.checkCompatibility();
        session.loadBuilds();
        session.settleComponentStates();
    }
}

void BM_ProductSelectionOfQuorl(benchmark::State& state) {
    prepare();
    RunningLoop loop(optionsOn(kSampleSource));
    for (auto _ : state) {
        state.PauseTiming();
        loop.send(request("clear"));
        loop.send(request("ping"));  // the catalogue read again
        state.ResumeTiming();
        // Answered with the release's caution once the builds of the new selection are loaded.
        benchmark::DoNotOptimize(loop.send(kCustomSelection));
    }
}

void BM_PingThroughTheChannel(benchmark::State& state) {
    prepare();
    RunningLoop loop(optionsOn(kSampleSource));
    for (auto _ : state) benchmark::DoNotOptimize(loop.send(request("ping")));
}

// Where the sample with a slow web package goes; removed at the end.
const fs::path kSlowSource = fs::temp_directory_path() / ("zolvane-web-bench-source-" + std::to_string(std::random_device()()));

// The sample with a web package that pauses long enough for the measurement.
const fs::path& slowSource() {
    static const fs::path source = testsupport::copySampleWithEdits(
        kSampleSource, kSlowSource, {{"<sleep duration=\"500\"/>", "<sleep duration=\"15000\"/>"}});
    return source;
}

void BM_ProgressDeltaDuringInstallation(benchmark::State& state) {
    prepare();
    RunningLoop loop(optionsOn(slowSource()));
    loop.send(kTypicalSelection);
    loop.send(kTypicalSelection);
    loop.send(request("set_component_params",
                      "<products><product id=\"panel\"><settings><setting id=\"admin_password\" value=\"pass word 1\"/>"
                      "</settings></product></products>"));
    for (auto _ : state) benchmark::DoNotOptimize(loop.send(request("get_progress_delta")));
    if (!loop.state().jobActive()) state.SkipWithError("the installation was not running");
    loop.send(request("cancel"));
}

BENCHMARK(BM_BuildLoadingOfQuorl)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_ProductSelectionOfQuorl)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PingThroughTheChannel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProgressDeltaDuringInstallation)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        {{"BM_ProductSelectionOfQuorl/iterations:20/real_time", "BM_BuildLoadingOfQuorl/iterations:20/real_time"},
         {"BM_ProgressDeltaDuringInstallation/iterations:200/real_time", "BM_PingThroughTheChannel/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(kSlowSource, ignored);
    return 0;
}
