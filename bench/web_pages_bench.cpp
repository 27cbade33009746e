// The pages' round trips on loopback, a new connection each: a page GET (gate, one exchange with
// the command loop, rendering) against the same command asked by a minimal handler, which is the
// floor of our server plus the command's answer over the transport. The command loop answers
// from prepared payloads, the component page with a tree of 300 components. Each ratio should
// stay at most 1.5; the component page must fit the reply buffer whole.
//
// The figures to watch come first: each page and its floor alternating round by round in one
// benchmark, so that a drift of the host's load falls on both sides alike; the ratio of the
// medians and that of the minima are printed at the end with the load. The page and its floor
// timed as separate benchmarks follow as a breakdown. ZOLVANE_BENCH_ROUNDS sets the rounds of a
// small page (the component page runs a quarter of them).
#include <benchmark/benchmark.h>

#include <tinyxml.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/median.h"
#include "bench/ratio_reporter.h"
#include "bench/whole_process.h"
#include "installer/app/wiring.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/web/pages/browser_pages.h"
#include "installer/web/pages/page_exchange.h"
#include "installer/web/pages/page_server.h"
#include "installer/web/loop/web_command_loop.h"
#include "messages/messages.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/tinybind.h"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kPresetSession = "benchbenchbenchbenchbenc";

std::string componentTree(int count) {
    std::string tree = "<products><product id=\"quorl\" name=\"Quorl\" uninstall_support=\"true\"><components>";
    for (int group = 0; group < count / 10; ++group) {
        tree += "<group name=\"g" + std::to_string(group) + "\" description=\"Group " + std::to_string(group) + "\">";
        for (int at = 0; at < 10; ++at) {
            const std::string id = std::to_string(group * 10 + at);
            tree += "<component id=\"c" + id + "\" description=\"Component " + id +
                    " &quot;with&quot; &lt;text&gt;\" action=\"" + (at % 2 ? "install" : "up2date") +
                    "\" installed=\"" + (at % 2 ? "false" : "true") + "\" uninstall_support=\"true\"/>";
        }
        tree += "</group>";
    }
    return tree + "</components></product></products>";
}

std::string releases() {
    std::string products = "<products customer_feedback_required=\"true\">";
    for (int at = 0; at < 3; ++at) {
        const std::string id = "p" + std::to_string(at);
        products += "<product name=\"Product " + id + "\" id=\"" + id + "\"" + (at ? " current_version=\"1.0\"" : "") +
                    "><product_site src=\"http://example.test/\"/><releases>";
        for (int release = 0; release < 4; ++release)
            products += "<release id=\"" + id + "r" + std::to_string(release) + "\" version=\"1." +
                        std::to_string(release) + "\" action=\"" + (release ? "upgrade" : "up2date") +
                        "\" num_of_not_installed_components=\"3\" uninstall_support=\"true\"><installation_types>"
                        "<type name=\"Typical\" description=\"The usual\"/><type name=\"Custom\" description=\"Own\"/>"
                        "</installation_types></release>";
        products += "</releases></product>";
    }
    return products + "</products>";
}

std::string settings() {
    std::string list =
        "<products><product id=\"quorl\" name=\"Quorl\"><components><component id=\"core\" "
        "description=\"Core\"><settings>";
    for (int at = 0; at < 30; ++at)
        list += "<setting id=\"s" + std::to_string(at) + "\" type=\"" + (at % 3 ? "string" : "boolean") +
                "\" value=\"v\"><name>Setting " + std::to_string(at) + "</name></setting>";
    return list + "</settings></component></components></product></products>";
}

// A throw-away machine, and a command loop that answers the pages' commands from payloads.
class PageBench {
public:
    PageBench() {
        std::random_device device;
        base_ = fs::temp_directory_path() / ("zolvane-pages-bench-" + std::to_string(device()));
        machine::init(base_, {});
        machine::setRoot(base_);
        installProcessHooks();
        setLogThreshold(LogOutput::console, -1);
        saveCommandLine(std::vector<std::string>());
        Messages::setLocale("en_US");
        payloads_ = {{"get_releases_list", releases()},
                     {"get_components_list", componentTree(300)},
                     {"get_components_settings", settings()},
                     {"get_progress", "<products/>"}};
        loop_ = std::make_unique<WebCommandLoop>(Options());
        for (const auto& [command, payload] : payloads_)
            loop_->addCommand(command, [text = payload](WebCommandContext& context) {
                TiXmlDocument document;
                tinybind::parseText(document, text);
                context.protocol.getRoot().InsertEndChild(*document.RootElement());
            });
        loopThread_ = std::thread([this] { loop_->run(); });
        PageServerSettings server;
        server.serverArguments = pageServerArguments(0, "", "127.0.0.1");
        server.presetSessionId = kPresetSession;
        backend_ = std::make_unique<TransportBackend>();
        pages_ = std::make_unique<PageServer>(server, *backend_);
        registerBrowserPages(*pages_);
        pages_->registerPage("/reference", [](PageCall& call, RequestGate&) {
            const std::string command = call.request.getEnv("QUERY_STRING").value_or("");
            const std::string answer = call.backend.request(commandRequest(command));
            call.request.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
            benchmark::DoNotOptimize(answer);
        });
        serverThread_ = std::thread([this] {
            while (!stop_) pages_->poll(100);
        });
        // The pre-agreed session stands for a logged-in browser: its new cookie is ours.
        const std::string& reply = get("/summary.html", kPresetSession);
        const std::size_t at = reply.find("sessionID=");
        if (at == std::string::npos) throw std::runtime_error("no session: " + reply);
        cookie_ = reply.substr(at + 10, 24);
    }
    ~PageBench() {
        stop_ = true;
        serverThread_.join();
        WebUiTransport().request("<request><command value=\"exit\"/></request>");
        loopThread_.join();
        pages_.reset();
        backend_.reset();
        loop_.reset();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // The whole reply to a GET of `target`, valid until the next one. It is read into the room
    // of the replies before, as a browser reads into memory it already holds: fresh memory for a
    // page of a hundred kilobytes would cost the client more than the page costs the server.
    const std::string& get(const std::string& target, const std::string& cookie = "") {
        tcp::socket socket(io_);
        socket.connect({asio::ip::make_address("127.0.0.1"), pages_->port()});
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nCookie: sessionID=" +
                                    (cookie.empty() ? cookie_ : cookie) + "\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        reply_.clear();
        boost::system::error_code end;
        asio::read(socket, asio::dynamic_buffer(reply_), end);
        return reply_;
    }

private:
    fs::path base_;
    std::map<std::string, std::string> payloads_;
    std::unique_ptr<WebCommandLoop> loop_;
    std::thread loopThread_;
    std::unique_ptr<TransportBackend> backend_;
    std::unique_ptr<PageServer> pages_;
    std::atomic<bool> stop_{false};
    std::thread serverThread_;
    asio::io_context io_;
    std::string cookie_;
    std::string reply_;
};

PageBench& pageBench() {
    static PageBench bench;
    return bench;
}

// The page's reply, checked to have come whole.
std::string wholePage(PageBench& bench, const std::string& path) {
    const std::string reply = bench.get(path);
    if (reply.rfind("HTTP/1.1 200 OK", 0) != 0 || reply.find("</html>") == std::string::npos)
        throw std::runtime_error(path + " did not come whole: " + reply.substr(0, 200));
    return reply;
}

void measurePage(benchmark::State& state, const std::string& path) {
    PageBench& bench = pageBench();
    state.counters["bytes"] = static_cast<double>(wholePage(bench, path).size());
    for (auto _ : state) benchmark::DoNotOptimize(bench.get(path));
}

void measureReference(benchmark::State& state, const std::string& command) {
    PageBench& bench = pageBench();
    for (auto _ : state) benchmark::DoNotOptimize(bench.get("/reference?" + command));
}

using Clock = std::chrono::steady_clock;

// One page and its floor, timed round by round.
struct Alternation {
    std::string page;
    std::vector<double> pageSeconds, floorSeconds;
    std::string loadBefore, loadAfter;
};

std::vector<Alternation>& alternations() {
    static std::vector<Alternation> done;
    return done;
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The median of each round's page time over its floor time: the two were timed back to back, so
// a drift of the load between rounds cancels out.
double medianOfRoundRatios(const Alternation& rounds) {
    std::vector<double> ratios;
    for (std::size_t at = 0; at < rounds.pageSeconds.size(); ++at)
        ratios.push_back(rounds.pageSeconds[at] / rounds.floorSeconds[at]);
    return bench::median(ratios);
}

double secondsOfGet(PageBench& bench, const std::string& target) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(bench.get(target));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each round asks for the page and for its floor, the one first that came second in the round
// before: neither side always follows the other's work.
void measureAlternating(benchmark::State& state, const std::string& path, const std::string& command) {
    PageBench& bench = pageBench();
    state.counters["bytes"] = static_cast<double>(wholePage(bench, path).size());
    const std::string floor = "/reference?" + command;
    for (int warmUp = 0; warmUp < 10; ++warmUp) {
        benchmark::DoNotOptimize(bench.get(path));
        benchmark::DoNotOptimize(bench.get(floor));
    }
    Alternation rounds{path, {}, {}, bench::machineLoad(), {}};
    bool pageFirst = true;
    for (auto _ : state) {
        const double first = secondsOfGet(bench, pageFirst ? path : floor);
        const double second = secondsOfGet(bench, pageFirst ? floor : path);
        rounds.pageSeconds.push_back(pageFirst ? first : second);
        rounds.floorSeconds.push_back(pageFirst ? second : first);
        state.SetIterationTime(rounds.pageSeconds.back());
        pageFirst = !pageFirst;
    }
    rounds.loadAfter = bench::machineLoad();
    state.counters["floor_us"] = bench::median(rounds.floorSeconds) * 1e6;
    state.counters["ratio_median"] = bench::median(rounds.pageSeconds) / bench::median(rounds.floorSeconds);
    state.counters["ratio_min"] = minimum(rounds.pageSeconds) / minimum(rounds.floorSeconds);
    state.counters["ratio_rounds"] = medianOfRoundRatios(rounds);
    alternations().push_back(std::move(rounds));
}

void printAlternations() {
    if (alternations().empty()) return;
    std::printf("\npage against floor, alternating round by round (new loopback connection each):\n");
    for (const Alternation& rounds : alternations()) {
        const double pageMedian = bench::median(rounds.pageSeconds), floorMedian = bench::median(rounds.floorSeconds);
        std::printf(
            "  %-24s %5zu rounds: page median %7.1f us min %7.1f us, floor median %7.1f us min %7.1f us: "
            "ratio of medians %.2f, of minima %.2f, median of the rounds' ratios %.2f (load %s -> %s)\n",
            rounds.page.c_str(), rounds.pageSeconds.size(), pageMedian * 1e6, minimum(rounds.pageSeconds) * 1e6,
            floorMedian * 1e6, minimum(rounds.floorSeconds) * 1e6, pageMedian / floorMedian,
            minimum(rounds.pageSeconds) / minimum(rounds.floorSeconds), medianOfRoundRatios(rounds),
            rounds.loadBefore.c_str(), rounds.loadAfter.c_str());
    }
}

// Rounds of a small page; at least seven, which still hold a median.
int smallPageRounds() {
    const char* text = std::getenv("ZOLVANE_BENCH_ROUNDS");
    return std::max(7, text && *text ? std::atoi(text) : 2000);
}

void BM_SummaryAgainstFloor(benchmark::State& state) {
    measureAlternating(state, "/summary.html", "get_releases_list");
}
void BM_ProductSelectionAgainstFloor(benchmark::State& state) {
    measureAlternating(state, "/iup.html", "get_releases_list");
}
void BM_ComponentsAgainstFloor300(benchmark::State& state) {
    measureAlternating(state, "/select_components.html", "get_components_list");
}
void BM_SettingsAgainstFloor(benchmark::State& state) {
    measureAlternating(state, "/cp.html", "get_components_settings");
}

BENCHMARK(BM_SummaryAgainstFloor)->Iterations(smallPageRounds())->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductSelectionAgainstFloor)
    ->Iterations(smallPageRounds())
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentsAgainstFloor300)
    ->Iterations(std::max(7, smallPageRounds() / 4))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsAgainstFloor)->Iterations(smallPageRounds())->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SummaryPage(benchmark::State& state) { measurePage(state, "/summary.html"); }
void BM_SummaryFloor(benchmark::State& state) { measureReference(state, "get_releases_list"); }
void BM_ProductSelectionPage(benchmark::State& state) { measurePage(state, "/iup.html"); }
void BM_ProductSelectionFloor(benchmark::State& state) { measureReference(state, "get_releases_list"); }
void BM_ComponentPage300(benchmark::State& state) { measurePage(state, "/select_components.html"); }
void BM_ComponentFloor300(benchmark::State& state) { measureReference(state, "get_components_list"); }
void BM_SettingsPage(benchmark::State& state) { measurePage(state, "/cp.html"); }
void BM_SettingsFloor(benchmark::State& state) { measureReference(state, "get_components_settings"); }

BENCHMARK(BM_SummaryPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SummaryFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductSelectionPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductSelectionFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentPage300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentFloor300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter({{"BM_SummaryPage", "BM_SummaryFloor"},
                                   {"BM_ProductSelectionPage", "BM_ProductSelectionFloor"},
                                   {"BM_ComponentPage300", "BM_ComponentFloor300"},
                                   {"BM_SettingsPage", "BM_SettingsFloor"}},
                                  &printAlternations);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
