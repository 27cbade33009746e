// The web interface's round trips on loopback, a new connection each, as a browser without
// keep-alive makes them: a minimal handler of our server over HTTP and HTTPS against a bare
// Beast/Asio server that sends the same bytes (the ratio should stay at most 1.3), and "ping"
// through the page server, the channel and the command loop against the minimal handler (the
// difference should stay under 2 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "bench/web_bench_servers.h"
#include "installer/options/options.h"
#include "installer/web/pages/page_server.h"
#include "installer/web/loop/web_command_loop.h"

using namespace web_bench;

namespace {

template <class Server>
void measureRoundTrips(benchmark::State& state, bool tls) {
    benchMachine();
    Server server(tls);
    asio::io_context io;
    asio::ssl::context client(asio::ssl::context::tls_client);
    client.set_verify_mode(asio::ssl::verify_none);
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(io, server.port(), tls ? &client : nullptr));
}

void BM_BareBeastHttp(benchmark::State& state) { measureRoundTrips<BareServer>(state, false); }
void BM_OurServerHttp(benchmark::State& state) { measureRoundTrips<PolledServer>(state, false); }
void BM_BareBeastHttps(benchmark::State& state) { measureRoundTrips<BareServer>(state, true); }
void BM_OurServerHttps(benchmark::State& state) { measureRoundTrips<PolledServer>(state, true); }

// "ping" from a page handler through the channel to the command loop and back, over HTTP.
void BM_PingThroughTheCommandLoop(benchmark::State& state) {
    benchMachine();
    WebCommandLoop loop{Options()};
    std::thread loopThread([&loop] { loop.run(); });
    {
        TransportBackend backend;
        PageServerSettings settings;
        settings.serverArguments = pageServerArguments(0, "", "127.0.0.1");
        PageServer pages(settings, backend);
        pages.registerPage("/minimal", [](PageCall& call, RequestGate&) {
            const std::string answer = call.backend.request("<request><command value=\"ping\"/></request>");
            call.request.write(kReply);
            benchmark::DoNotOptimize(answer);
        });
        std::atomic<bool> stop{false};
        std::thread serverThread([&] {
            while (!stop) pages.poll(100);
        });
        asio::io_context io;
        for (auto _ : state) benchmark::DoNotOptimize(roundTrip(io, pages.port(), nullptr));
        stop = true;
        serverThread.join();
        WebUiTransport().request("<request><command value=\"exit\"/></request>");
    }
    loopThread.join();
}

BENCHMARK(BM_BareBeastHttp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurServerHttp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBeastHttps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurServerHttps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PingThroughTheCommandLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter({{"BM_OurServerHttp", "BM_BareBeastHttp"},
                                   {"BM_OurServerHttps", "BM_BareBeastHttps"},
                                   {"BM_PingThroughTheCommandLoop", "BM_OurServerHttp"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
