// The largest files every page loads, "/js/prototype.js" and "/css/style.css", from the page
// server over HTTP and HTTPS, a new connection each as a browser without keep-alive fetches
// them, against a bare Beast/Asio server that sends the same reply bytes. Throughput of ours
// should stay at least 0.8 of the reference's: the time ratio at most 1.25.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "bench/web_bench_servers.h"
#include "installer/web/pages/page_server.h"

using namespace web_bench;

namespace {

// No "Connection: close" is sent, yet replyOf reads to the end of the stream, so it returns only
// once the server closes the connection after its reply.
std::string requestOf(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

// The page server with its static files, polled on a thread of its own.
class PolledPageServer {
public:
    explicit PolledPageServer(bool tls) {
        PageServerSettings settings;
        settings.serverArguments = pageServerArguments(0, tls ? benchMachine().pem() : "", "127.0.0.1");
        pages_ = std::make_unique<PageServer>(settings, backend_);
        // Started last, because the thread dereferences pages_ as soon as it runs.
        thread_ = std::thread([this] {
            while (!stop_) pages_->poll(100);
        });
    }
    // The flag is looked at only between two polls, so the join waits for the current poll to
    // return. It must come before the members go: the thread still uses pages_, and destroying a
    // joinable std::thread ends the program.
    ~PolledPageServer() {
        stop_ = true;
        thread_.join();
    }
    unsigned short port() const { return pages_->port(); }

private:
    // Declared before pages_, which is built with it, so that it is destroyed after the server.
    TransportBackend backend_;  // static files never ask the command loop
    std::unique_ptr<PageServer> pages_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The whole reply the page server sends for `path`, read once.
std::string replyOf(const std::string& path) {
    // Kept for the whole run, as the library may call a benchmark function several times while it
    // settles the iteration count: a path's first call starts a server, later ones find the text
    // here. An empty entry counts as not yet read.
    static std::map<std::string, std::string> replies;
    std::string& reply = replies[path];
    if (reply.empty()) {
        PolledPageServer server(false);
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
        asio::write(socket, asio::buffer(requestOf(path)));
        boost::system::error_code end;
        // The end of the stream arrives as an error code, which is the normal finish here; the
        // overload without `end` would throw on it.
        asio::read(socket, asio::dynamic_buffer(reply), end);
    }
    return reply;
}

// Starts just one of the two servers, the other pointer staying null. Set-up and the fetch of the
// reply lie outside the timed loop.
void measure(benchmark::State& state, const std::string& path, bool tls, bool ours) {
    benchMachine();
    const std::string reply = replyOf(path);
    std::unique_ptr<PolledPageServer> pages;
    std::unique_ptr<BareServer> bare;
    if (ours)
        pages = std::make_unique<PolledPageServer>(tls);
    else
        bare = std::make_unique<BareServer>(tls, reply);
    const unsigned short port = ours ? pages->port() : bare->port();
    asio::io_context io;
    asio::ssl::context client(asio::ssl::context::tls_client);
    client.set_verify_mode(asio::ssl::verify_none);
    const std::string request = requestOf(path);
    std::size_t bytes = 0;
    // The sum over all trips becomes the throughput: 100 trips of 50,000 bytes count as 5,000,000
    // bytes, divided by the measured time.
    for (auto _ : state) bytes += roundTrip(io, port, tls ? &client : nullptr, request);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The last two arguments are `tls` and `ours`: "true, false" is the bare server over HTTPS.
void BM_BarePrototypeHttp(benchmark::State& state) { measure(state, "/js/prototype.js", false, false); }
void BM_OurPrototypeHttp(benchmark::State& state) { measure(state, "/js/prototype.js", false, true); }
void BM_BarePrototypeHttps(benchmark::State& state) { measure(state, "/js/prototype.js", true, false); }
void BM_OurPrototypeHttps(benchmark::State& state) { measure(state, "/js/prototype.js", true, true); }
void BM_BareStyleHttp(benchmark::State& state) { measure(state, "/css/style.css", false, false); }
void BM_OurStyleHttp(benchmark::State& state) { measure(state, "/css/style.css", false, true); }
void BM_BareStyleHttps(benchmark::State& state) { measure(state, "/css/style.css", true, false); }
void BM_OurStyleHttps(benchmark::State& state) { measure(state, "/css/style.css", true, true); }

// Wall time, since the serving happens on another thread, which the default figure, the benchmark
// thread's processor time, would leave out.
BENCHMARK(BM_BarePrototypeHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OurPrototypeHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BarePrototypeHttps)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OurPrototypeHttps)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareStyleHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OurStyleHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareStyleHttps)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OurStyleHttps)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // UseRealTime appends "/real_time" to the reported names, so the pairs must carry it too; ours
    // stands first, the bare server second.
    bench::RatioReporter reporter({{"BM_OurPrototypeHttp/real_time", "BM_BarePrototypeHttp/real_time"},
                                   {"BM_OurPrototypeHttps/real_time", "BM_BarePrototypeHttps/real_time"},
                                   {"BM_OurStyleHttp/real_time", "BM_BareStyleHttp/real_time"},
                                   {"BM_OurStyleHttps/real_time", "BM_BareStyleHttps/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
