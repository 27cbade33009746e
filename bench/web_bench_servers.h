// The servers and the client of the web interface's benchmarks: a throw-away machine with a
// certificate, a bare Beast/Asio server as the reference, our server polled on its own thread,
// and one request per connection as a browser without keep-alive makes it.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/process.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "httpd/http_server.h"
#include "installer/app/wiring.h"
#include "installer/options/command_line_options.h"
#include "platform/machine/machine.h"
#include "system/log.h"

namespace web_bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
namespace bp = boost::process;
using tcp = asio::ip::tcp;

// Holds no Content-Length, so the end of the body is marked only by the server closing the
// connection; roundTrip relies on that. The whole text is 47 bytes: 17 for the status line, 26 for
// the header line, 2 for the blank line and 2 for "ok".
inline const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok";
// The path must match the one PolledServer registers; BareServer answers whatever path it is sent.
inline const std::string kRequest = "GET /minimal HTTP/1.1\r\nHost: localhost\r\n\r\n";

// A throw-away machine and a PEM file with a fresh key and its certificate.
class BenchMachine {
public:
    BenchMachine() {
        std::random_device device;
        // The random number keeps benchmark processes running at the same time out of each other's
        // directories.
        base_ = fs::temp_directory_path() / ("zolvane-web-bench-" + std::to_string(device()));
        fs::create_directories(base_);
        machine::init(base_ / "machine", {});
        machine::setRoot(base_ / "machine");
        installProcessHooks();
        setLogThreshold(LogOutput::console, -1);
        saveCommandLine(std::vector<std::string>());
        const fs::path key = base_ / "key.pem", certificate = base_ / "certificate.pem";
        // With -nodes the key is written unencrypted, so loading it later needs no passphrase.
        if (bp::system("/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
                       "-out", certificate.string(), "-days", "1", "-subj", "/CN=localhost", bp::std_out > bp::null,
                       bp::std_err > bp::null) != 0)
            throw std::runtime_error("openssl could not make a certificate");
        // Key and certificate go into one file because BareServer loads both from pem(). The
        // temporary stream closes at the end of this statement, so the file is complete before a
        // server opens it.
        std::ofstream(pem()) << std::ifstream(key).rdbuf() << std::ifstream(certificate).rdbuf();
    }
    ~BenchMachine() {
        // The error code overload reports a failed removal without throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    std::string pem() const { return (base_ / "server.pem").string(); }

private:
    fs::path base_;
};

// Built on the first call and destroyed at process exit, so every benchmark in the process shares
// one machine and one certificate.
inline BenchMachine& benchMachine() {
    static BenchMachine machine;
    return machine;
}

// One request on a new connection, its reply read until the server closes; its size.
inline std::size_t roundTrip(asio::io_context& io, unsigned short port, asio::ssl::context* tls,
                             const std::string& request = kRequest) {
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    std::string reply;
    // Reading until the close always ends in an error, normally end of file. It is collected here
    // and not examined; the reply's text decides whether the trip succeeded.
    boost::system::error_code end;
    if (tls) {
        asio::ssl::stream<tcp::socket&> stream(socket, *tls);
        stream.handshake(asio::ssl::stream_base::client);
        asio::write(stream, asio::buffer(request));
        asio::read(stream, asio::dynamic_buffer(reply), end);
    } else {
        asio::write(socket, asio::buffer(request));
        asio::read(socket, asio::dynamic_buffer(reply), end);
    }
    // The status text is 15 characters long; an empty or cut-off reply fails the comparison too.
    if (reply.compare(0, 15, "HTTP/1.1 200 OK") != 0) throw std::runtime_error("unexpected reply: " + reply);
    return reply.size();
}

// The reference: Beast reads the request, `reply` goes back, the connection closes.
class BareServer {
public:
    // Port 0 lets the system choose a free port, which port() reads back. The acceptor already
    // listens when the constructor returns, so a client may connect at once.
    explicit BareServer(bool tls, std::string reply = kReply)
        : reply_(std::move(reply)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        if (tls) {
            tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            tls_->use_private_key_file(benchMachine().pem(), asio::ssl::context::pem);
            tls_->use_certificate_chain_file(benchMachine().pem());
        }
        // Started last, since serve() reads tls_ without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    ~BareServer() {
        // The flag is set before the wake-up connection: serve() blocks in accept, and must find
        // stop_ true once that connection releases it.
        stop_ = true;
        asio::io_context io;
        try {
            tcp::socket wake(io);
            wake.connect(acceptor_.local_endpoint());
        } catch (const std::exception&) {
        }
        thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    // Serves plain sockets and TLS streams alike; a failed read or write throws to serve(), which
    // drops that connection and accepts the next.
    template <class Stream>
    void answer(Stream& stream) {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(stream, buffer, request);
        asio::write(stream, asio::buffer(reply_));
    }

    void serve() {
        while (!stop_) {
            tcp::socket socket(io_);
            acceptor_.accept(socket);
            if (stop_) return;
            try {
                if (tls_) {
                    asio::ssl::stream<tcp::socket&> stream(socket, *tls_);
                    stream.handshake(asio::ssl::stream_base::server);
                    answer(stream);
                    boost::system::error_code ignored;
                    // The client closes its socket without answering the TLS shutdown, so an error
                    // here is expected.
                    stream.shutdown(ignored);
                } else {
                    answer(socket);
                    // Ends the sending side, which the client sees as the end of the reply.
                    socket.shutdown(tcp::socket::shutdown_send);
                }
            } catch (const std::exception&) {
            }
        }
    }

    const std::string reply_;
    asio::io_context io_;
    // Declared after io_, which it is constructed from and must not outlive.
    tcp::acceptor acceptor_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Our server, polled on a thread of its own as the web interface polls it.
class PolledServer {
public:
    explicit PolledServer(bool tls)
        : server_(tls ? std::vector<std::string>{"-ports", "127.0.0.1:0s", "-ssl_cert", benchMachine().pem()}
                      : std::vector<std::string>{"-ports", "127.0.0.1:0"}) {
        // Registered before the polling thread starts. The handler writes the complete reply,
        // status line included, so the content matches BareServer's default.
        server_.registerUri("/minimal", [](httpd::Request& request) { request.write(kReply); });
        thread_ = std::thread([this] {
            while (!stop_) server_.poll(100);
        });
    }
    // Needs no wake-up connection: the loop checks stop_ whenever poll returns, so the join waits
    // for the current poll to finish.
    ~PolledServer() {
        stop_ = true;
        thread_.join();
    }
    unsigned short port() const { return server_.port(); }

private:
    httpd::Server server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace web_bench
