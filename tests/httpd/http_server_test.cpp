// The web interface's server on an ephemeral loopback port, driven by a real client on another
// thread while the test thread polls: what reaches a handler, where and when it runs, what the
// browser receives, the limits, who is let in, TLS, and the failures that keep it from starting.
#include "httpd/http_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/http_client.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;
using testsupport::HttpReply;
using testsupport::HttpTarget;
using testsupport::requestText;

namespace {

using namespace std::chrono_literals;

// Polls `server` on this thread until `client`, run on another thread, has its reply.
template <class Result>
Result serveUntil(httpd::Server& server, std::function<Result()> client) {
    // The client has to be on its own thread: the server works only while it is polled, so a
    // blocking client on this thread would wait for a reply that nobody produces.
    // `std::launch::async` rules out a deferred start, which would run the client only inside
    // `get()`.
    std::future<Result> result = std::async(std::launch::async, std::move(client));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (result.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        server.poll(10);
    // Hands on the client's result, or rethrows what it threw. After the deadline this still
    // waits, now without polling, so a client has to come to an end by itself.
    return result.get();
}

HttpReply serveOne(httpd::Server& server, const std::string& request, bool tls = false,
                   const std::string& address = "127.0.0.1") {
    // The port is read before the client's thread starts and the lambda copies what it uses, so
    // that thread never touches the server object.
    const HttpTarget target{address, server.port(), tls};
    return serveUntil<HttpReply>(server, [=] { return testsupport::exchange(target, request); });
}

// Connects, sends `sent` and waits for the server to close the connection; false when it is
// still open after `patience`.
bool closedAfterStalling(httpd::Server& server, const std::string& sent, std::chrono::milliseconds patience) {
    const unsigned short port = server.port();
    return serveUntil<bool>(server, [=] {
        namespace asio = boost::asio;
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        asio::write(socket, asio::buffer(sent));
        bool closed = false;
        char byte = 0;
        // An asynchronous read lets `patience` bound the wait, which a blocking read could not do.
        // A reset counts as closed too, since TCP may answer that way when a socket is closed with
        // input still unread. A byte that arrives leaves `closed` false.
        socket.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code failure, std::size_t) {
            closed = failure == asio::error::eof || failure == asio::error::connection_reset;
        });
        // Returns as soon as the read has completed, so the whole of `patience` is spent only when
        // the connection stays open.
        io.run_for(patience);
        return closed;
    });
}

// What the browser receives for a handler's `reply`: the headers every reply carries follow its
// status line.
std::string asSent(const std::string& reply) {
    // The added 2 steps over the line break. For "HTTP/1.1 200 OK\r\n\r\nhello" the break is at 15
    // and `lineEnd` is 17, so the common headers go in between the status line and the remaining
    // "\r\nhello". `reply` must contain a line break.
    const std::size_t lineEnd = reply.find("\r\n") + 2;
    return reply.substr(0, lineEnd) + httpd::Server::kReplyHeaders + reply.substr(lineEnd);
}

class HttpServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which `port()` then tells, so tests can run side by
    // side. Each test gets a fresh server without handlers.
    httpd::Server server_{{"-ports", "127.0.0.1:0"}};
};

TEST_F(HttpServerTest, HandlerReplyIsSentVerbatimAfterTheCommonHeadersAndTheConnectionClosed) {
    server_.registerUri("/", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\nhello"); });
    const HttpReply reply = serveOne(server_, requestText("GET", "/"));
    // The common headers are spelled out here instead of taken through `asSent`, so a changed
    // `kReplyHeaders` fails this test and not just both sides alike.
    EXPECT_EQ(reply.raw,
              "HTTP/1.1 200 OK\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"
              "X-Content-Type-Options: nosniff\r\nX-A: 1\r\n\r\nhello");
}

TEST_F(HttpServerTest, BytesSentAfterTheRequestDoNotCostTheReply) {
    server_.registerUri("/", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\n\r\nhello"); });
    // The surplus is a complete second request plus 3000 bytes. Closing a TCP socket with unread
    // input can send a reset, and that may throw away a reply the client has not read yet. The
    // client must still get the first reply whole, and no second one.
    const std::string second = requestText("GET", "/") + std::string(3000, 'x');
    EXPECT_EQ(serveOne(server_, requestText("GET", "/") + second).raw, asSent("HTTP/1.1 200 OK\r\n\r\nhello"));
}

// Replies reuse the room of earlier ones: none may carry what an earlier one held.
TEST_F(HttpServerTest, EachReplyHoldsOnlyItsOwnBytesAfterLargerOnes) {
    server_.registerUri("/", [](httpd::Request& request) {
        const std::optional<std::string> size = request.getEnv("QUERY_STRING");
        request.write("HTTP/1.1 200 OK\r\n\r\n" + std::string(std::stoul(size.value_or("0")), 'p'));
    });
    // Large and small sizes alternate so that leftovers would show: the reply of 0 bytes follows
    // one of 300000, and the one of 5 follows 100000.
    for (const char* size : {"300000", "0", "100000", "5", "200000"}) {
        const HttpReply reply = serveOne(server_, requestText("GET", std::string("/?") + size));
        EXPECT_EQ(reply.raw, asSent("HTTP/1.1 200 OK\r\n\r\n" + std::string(std::stoul(size), 'p'))) << size;
    }
}

// Serves one GET whose handler hands the server what it built for the reply; true when the reply
// came whole and what was kept is gone once the server has sent it.
bool keptUntilSentIsLetGo(httpd::Server& server, bool tls) {
    // A weak pointer watches the object without keeping it alive. The handler's own `built` ends
    // with the handler, so from then on only what the server holds can keep the string.
    std::weak_ptr<const void> kept;
    server.registerUri("/", [&kept](httpd::Request& request) {
        auto built = std::make_shared<std::string>("HTTP/1.1 200 OK\r\n\r\nbuilt");
        request.keepUntilSent(built);
        kept = built;
        request.write(*built);
    });
    const bool whole = serveOne(server, requestText("GET", "/"), tls).raw == asSent("HTTP/1.1 200 OK\r\n\r\nbuilt");
    // The client can have the last byte before the server has handled the end of its own write, so
    // a few more polls are allowed before the object must be gone.
    for (int round = 0; round < 100 && !kept.expired(); ++round) server.poll(10);
    return whole && kept.expired();
}

TEST_F(HttpServerTest, WhatAHandlerKeepsUntilItsReplyIsSentIsLetGoAfterIt) {
    EXPECT_TRUE(keptUntilSentIsLetGo(server_, false));
}

TEST_F(HttpServerTest, OnlyTheExactPathReachesItsHandlerOthersGet404) {
    int calls = 0;
    server_.registerUri("/a", [&](httpd::Request& request) {
        ++calls;
        request.write("HTTP/1.1 200 OK\r\n\r\n");
    });
    // These paths differ from "/a" by a trailing slash, a deeper segment, case, a shorter path and
    // a longer name. The query is no part of the comparison, so "/a?x=1" below does match.
    for (const char* path : {"/a/", "/a/b", "/A", "/", "/ab"})
        EXPECT_EQ(serveOne(server_, requestText("GET", path)).statusLine, "HTTP/1.1 404 Not Found") << path;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(serveOne(server_, requestText("GET", "/a?x=1")).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpServerTest, HandlerSeesMethodQueryHeadersAndTheWholeBody) {
    // The handler fills these through references without a lock, because it runs inside `poll` on
    // this same thread.
    std::optional<std::string> method, query, cookie, https;
    std::string body;
    server_.registerUri("/form", [&](httpd::Request& request) {
        method = request.getEnv("REQUEST_METHOD");
        query = request.getEnv("QUERY_STRING");
        cookie = request.getHeader("cookie");
        https = request.getEnv("HTTPS");
        body = request.postData();
        request.write("HTTP/1.1 200 OK\r\n\r\n");
    });
    // Too large for a single TCP segment, so the server has to gather the body from several before
    // it calls the handler.
    const std::string sent(300000, 'b');
    serveOne(server_, requestText("POST", "/form?locale=de_DE", {"Cookie: sessionID=abc"}, sent));
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(query, "locale=de_DE");
    EXPECT_EQ(cookie, "sessionID=abc");
    EXPECT_EQ(https, std::nullopt);
    EXPECT_EQ(body, sent);

    // The second request has neither query nor body, and nothing of the first may show through:
    // the query is absent, not empty.
    serveOne(server_, requestText("GET", "/form"));
    EXPECT_EQ(query, std::nullopt);
    EXPECT_EQ(body, "");
}

// The body and header limits hold, and the client learns why its request was refused.
void expectLimitsAnswered(httpd::Server& server, bool tls) {
    bool called = false;
    server.registerUri("/", [&](httpd::Request& request) {
        called = true;
        request.write("HTTP/1.1 200 OK\r\n\r\n");
    });
    // The limit itself is still allowed: exactly `kBodyLimit` bytes reach the handler, one more
    // gives 413.
    const std::string mebibyte(httpd::Server::kBodyLimit, 'x');
    EXPECT_EQ(serveOne(server, requestText("POST", "/", {}, mebibyte), tls).statusLine, "HTTP/1.1 200 OK");
    // Cleared after the one request that is allowed through, so the check at the end speaks for
    // the three refused ones alone.
    called = false;
    EXPECT_EQ(serveOne(server, requestText("POST", "/", {}, mebibyte + "x"), tls).statusLine,
              "HTTP/1.1 413 Request Entity Too Large");
    EXPECT_EQ(serveOne(server, requestText("GET", "/", {"X-Big: " + std::string(17 * 1024, 'h')}), tls).statusLine,
              "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(serveOne(server, "NOT HTTP AT ALL\r\n\r\n", tls).statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_FALSE(called);
}

TEST_F(HttpServerTest, LimitsOfBodyAndHeadersAreAnsweredByTheServer) { expectLimitsAnswered(server_, false); }

TEST_F(HttpServerTest, EveryReplyForbidsFramingAndTypeGuessing) {
    server_.registerUri("/page", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\n\r\npage"); });
    server_.registerUri("/fails", [](httpd::Request&) { throw std::runtime_error("broken"); });
    // One request for each way a reply comes about: from a handler, then 404, 500, 405, 413, 431
    // and 400. An answer built on a path of its own could otherwise miss the common headers
    // unnoticed.
    const std::string requests[] = {
        requestText("GET", "/page"),
        requestText("GET", "/elsewhere"),
        requestText("GET", "/fails"),
        requestText("TRACE", "/page"),
        requestText("POST", "/page", {}, std::string(httpd::Server::kBodyLimit + 1, 'x')),
        requestText("GET", "/page", {"X-Big: " + std::string(17 * 1024, 'h')}),
        "NOT HTTP AT ALL\r\n\r\n",
    };
    for (const std::string& request : requests) {
        const HttpReply reply = serveOne(server_, request);
        // Only the request's first line labels a failure, which keeps the oversized body and
        // header out of the message.
        const std::string line = request.substr(0, request.find('\r'));
        EXPECT_EQ(reply.header("X-Frame-Options"), "DENY") << line << "\n" << reply.statusLine;
        EXPECT_EQ(reply.header("Content-Security-Policy"), "frame-ancestors 'none'") << line;
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << line;
    }
}

TEST_F(HttpServerTest, HeadIsAnsweredAsGetWithoutTheBodyAndOtherMethodsWith405) {
    std::vector<std::string> seen;
    // The length stays 4 in the answer to HEAD although no body follows, as it describes what GET
    // would send.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-length: 4\r\n\r\n";
    server_.registerUri("/", [&](httpd::Request& request) {
        // Records the method as the handler sees it: HEAD arrives as "HEAD", not as "GET". The
        // handler writes the same bytes each time, so it is the server that drops the body.
        seen.push_back(request.getEnv("REQUEST_METHOD").value_or(""));
        request.write(head + "body");
    });
    EXPECT_EQ(serveOne(server_, requestText("GET", "/")).raw, asSent(head + "body"));
    EXPECT_EQ(serveOne(server_, requestText("HEAD", "/")).raw, asSent(head));
    EXPECT_EQ(serveOne(server_, requestText("POST", "/", {}, "a=1")).raw, asSent(head + "body"));
    // "BREW" stands for methods the server has never heard of; it gets the same 405 as the known
    // ones. `seen` later shows that none of these requests reached the handler.
    for (const char* method : {"TRACE", "DELETE", "PUT", "OPTIONS", "PATCH", "BREW"}) {
        const HttpReply reply = serveOne(server_, requestText(method, "/"));
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 405 Method Not Allowed") << method;
        EXPECT_EQ(reply.header("Allow"), "GET, HEAD, POST") << method;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"GET", "HEAD", "POST"}));
}

TEST_F(HttpServerTest, HandlerThatRaisesBeforeWritingGives500) {
    server_.registerUri("/fails", [](httpd::Request&) { throw std::runtime_error("broken"); });
    // Once something is written, the status line can no longer turn into a 500, so the part that
    // exists is sent. The thrown `int` is not a `std::exception`: the server has to stop
    // exceptions of any type from leaving `poll`.
    server_.registerUri("/half", [](httpd::Request& request) {
        request.write("HTTP/1.1 200 OK\r\n\r\npart");
        throw 7;
    });
    EXPECT_EQ(serveOne(server_, requestText("GET", "/fails")).statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(serveOne(server_, requestText("GET", "/half")).raw, asSent("HTTP/1.1 200 OK\r\n\r\npart"));
}

TEST_F(HttpServerTest, HandlersRunOnlyInsidePollOnThePollingThreadOneAtATime) {
    const std::thread::id poller = std::this_thread::get_id();
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<bool> insidePoll{false};
    std::atomic<int> outsidePoll{0};
    std::atomic<int> elsewhere{0};
    server_.registerUri("/", [&](httpd::Request& request) {
        if (std::this_thread::get_id() != poller) ++elsewhere;
        if (!insidePoll) ++outsidePoll;
        // `++running` counts this handler as well, so one at a time gives 1 and two that overlap
        // would give 2. The sleep that follows keeps each handler busy long enough for an overlap
        // to show.
        mostRunning = std::max(mostRunning.load(), ++running);
        std::this_thread::sleep_for(20ms);
        --running;
        request.write("HTTP/1.1 200 OK\r\n\r\n");
    });
    const HttpTarget target{"127.0.0.1", server_.port(), false};
    // Eight clients at once, so that several requests are likely to be waiting when a poll begins.
    std::vector<std::future<HttpReply>> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(std::async(std::launch::async, [=] { return testsupport::exchange(target, requestText("GET", "/")); }));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto allDone = [&] {
        for (auto& client : clients)
            if (client.wait_for(0ms) != std::future_status::ready) return false;
        return true;
    };
    while (!allDone() && std::chrono::steady_clock::now() < deadline) {
        // The flag is true just while `poll` runs. A handler started from anywhere else, such as a
        // thread of the server's own during the sleep below, would see it false and be counted.
        insidePoll = true;
        server_.poll(5);
        insidePoll = false;
        std::this_thread::sleep_for(5ms);  // requests that complete now wait for the next poll
    }
    for (auto& client : clients) EXPECT_EQ(client.get().statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(outsidePoll, 0);
    EXPECT_EQ(mostRunning, 1);
}

TEST_F(HttpServerTest, ConnectionsThatStallAreClosedAfterTheStepLimit) {
    // The fixture's server keeps the default limits and serves for the last check. This one allows
    // 200 ms per step, far less than the 10 s the clients are ready to wait.
    httpd::Server server({"-ports", "127.0.0.1:0"}, 200ms);
    server.registerUri("/", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\n\r\n"); });
    // The clients stall at different points: before the first byte, in the middle of a header
    // line, and after the first 60 characters of a POST.
    for (const std::string& sent : {std::string(), std::string("GET / HTTP/1.1\r\nHost: loc"),
                                    requestText("POST", "/", {}, "0123456789").substr(0, 60)})
        EXPECT_TRUE(closedAfterStalling(server, sent, 10s)) << sent;
    // The stalled connections must not have harmed the server: a proper request is still answered.
    EXPECT_EQ(serveOne(server, requestText("GET", "/")).statusLine, "HTTP/1.1 200 OK");
    // A connection within its limit (a few seconds by default for the request's head) stays open.
    EXPECT_FALSE(closedAfterStalling(server_, "GET / HTTP/1.1\r\n", 1500ms));
}

TEST_F(HttpServerTest, RequestHeadIsBoundedMoreTightlyThanTheBody) {
    // With an hour for each step, only the 200 ms for the head can close a connection within the
    // test's time.
    httpd::Server server({"-ports", "127.0.0.1:0"}, 1h, 200ms);
    for (const std::string& sent : {std::string(), std::string("GET / HTTP/1.1\r\nHost: loc")})
        EXPECT_TRUE(closedAfterStalling(server, sent, 10s)) << sent;
    const std::string post = requestText("POST", "/", {}, "0123456789");
    // The body is ten digits, so cutting five characters leaves the head complete and half the
    // body missing. From there the one-hour limit applies, and the connection has to outlast 1500
    // ms.
    EXPECT_FALSE(closedAfterStalling(server, post.substr(0, post.size() - 5), 1500ms)) << "the head was whole";
}

// Admission of clients: the server on 127.0.0.1, clients from other loopback addresses.
class HttpServerAdmissionTest : public ::testing::Test {
protected:
    using tcp = boost::asio::ip::tcp;

    // Both ends of each connection live in this process, so a thousand connections take two
    // thousand descriptors.
    static void SetUpTestSuite() {
        // A thousand connections and their other ends: more descriptors than the usual default.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Raises the soft limit to 4096, or to the hard limit where that is lower, and never
        // reduces it: 1024 becomes 4096, while 8192 stays. The new limit holds for the whole
        // process, later tests included.
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    void SetUp() override {
        server_.registerUri("/", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\n\r\npage"); });
    }

    // A connection from `source` that sends nothing.
    void holdIdle(const std::string& source) {
        auto socket = std::make_unique<tcp::socket>(io_, tcp::v4());
        socket->bind(tcp::endpoint(boost::asio::ip::make_address(source), 0));
        socket->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server_.port()));
        idle_.push_back(std::move(socket));
        // The connects block on the thread that also has to poll. Letting the server accept after
        // every 32 keeps the listening queue from filling up, which would stall the next connect.
        if (idle_.size() % 32 == 0) server_.poll(0);
    }

    // The reply to a GET from `source`, or what came of it within 20 seconds.
    std::string getFrom(const std::string& source) {
        const unsigned short port = server_.port();
        return serveUntil<std::string>(server_, [source, port] {
            namespace asio = boost::asio;
            asio::io_context io;
            tcp::socket socket(io, tcp::v4());
            socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
            socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
            asio::write(socket, asio::buffer(requestText("GET", "/")));
            std::string reply;
            // Each pending read holds its own share of the buffer, so the buffer lasts as long as
            // an operation may write to it.
            auto chunk = std::make_shared<std::array<char, 4096>>();
            // Starts the next read from the handler of the last, until the server closes or the
            // connection fails. What was received is appended before the error is looked at.
            // `readMore` and `reply` are captured by reference, which holds because the handlers
            // run only inside `run_for` below.
            std::function<void()> readMore = [&] {
                socket.async_read_some(asio::buffer(*chunk), [&, chunk](boost::system::error_code failure,
                                                                        std::size_t got) {
                    reply.append(chunk->data(), got);
                    if (!failure) readMore();
                });
            };
            readMore();
            // Ends early once no read is pending, so the 20 seconds are used up only if the server
            // neither closes nor breaks the connection.
            io.run_for(20s);
            return reply;
        });
    }

    // Whether the server has closed `socket` (within a few seconds).
    bool closedByServer(tcp::socket& socket) {
        bool closed = false;
        char byte = 0;
        socket.async_read_some(boost::asio::buffer(&byte, 1), [&](boost::system::error_code failure, std::size_t) {
            closed = failure == boost::asio::error::eof || failure == boost::asio::error::connection_reset;
        });
        // Server and client share this thread here, so each round lets both move: the server may
        // close the socket, then `io_` can deliver the result of the read.
        for (int round = 0; round < 300 && !closed; ++round) {
            server_.poll(5);
            io_.poll();
        }
        // An `io_context` that has run out of work counts as stopped, and `poll` would then return
        // at once. Restarting it makes the next call on this fixture work.
        io_.restart();
        return closed;
    }

    // No time limit closes an idle connection here: only admission makes room.
    httpd::Server server_{{"-ports", "127.0.0.1:0"}, 1h, 1h};
    // Declared before `idle_`, so it is destroyed after the sockets that use it.
    boost::asio::io_context io_;
    std::vector<std::unique_ptr<tcp::socket>> idle_;
};

TEST_F(HttpServerAdmissionTest, AThousandIdleConnectionsFromOneAddressLeaveAnotherServed) {
    for (int i = 0; i < 1000; ++i) holdIdle("127.0.0.1");
    // Lets the server take in the last connections: 1000 is 31 times 32 plus 8, so `holdIdle` has
    // not polled since the final eight.
    for (int round = 0; round < 20; ++round) server_.poll(10);
    EXPECT_EQ(getFrom("127.0.0.2"), asSent("HTTP/1.1 200 OK\r\n\r\npage"));
    // The address that holds its share gets no more, while what it holds stays.
    EXPECT_TRUE(closedByServer(*idle_.back()));
    // The oldest connection survives: an address over its share loses its new connections, not
    // those it already has.
    EXPECT_FALSE(closedByServer(*idle_.front()));
}

TEST_F(HttpServerAdmissionTest, WhenEveryPlaceIsTakenTheConnectionWaitingLongestMakesRoom) {
    // As many addresses as it takes to fill the server when each holds its full share.
    // `kMostConnections` has to be a multiple of `kMostPerClient`; otherwise places would stay
    // free and no connection would have to go.
    const std::size_t addresses = httpd::Server::kMostConnections / httpd::Server::kMostPerClient;
    for (std::size_t address = 0; address < addresses; ++address)
        for (std::size_t i = 0; i < httpd::Server::kMostPerClient; ++i) holdIdle("127.0.1." + std::to_string(address + 1));
    for (int round = 0; round < 20; ++round) server_.poll(10);
    // This address holds nothing yet, so its own share cannot be the reason to turn it away; only
    // the total is exhausted.
    EXPECT_EQ(getFrom("127.0.2.1"), asSent("HTTP/1.1 200 OK\r\n\r\npage"));
    // `idle_` is in order of connecting, so the front has waited longest and the back is the
    // newest. Had the server dropped the newest instead, these two answers would be swapped.
    EXPECT_TRUE(closedByServer(*idle_.front()));
    EXPECT_FALSE(closedByServer(*idle_.back()));
}

TEST(HttpServerListenerTest, WithoutAnAddressBothLoopbacksAreServed) {
    // One port number has to serve both address families: `port()` returns a single value, and the
    // IPv4 and the IPv6 client below both use it.
    httpd::Server server({"-ports", "0"});
    server.registerUri("/", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\n\r\n"); });
    EXPECT_EQ(serveOne(server, requestText("GET", "/"), false, "127.0.0.1").statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(serveOne(server, requestText("GET", "/"), false, "::1").statusLine, "HTTP/1.1 200 OK");
}

// A PEM file as the web interface keeps it: the private key (PKCS#8), then the certificate.
class HttpsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seed and clock time together keep runs that overlap out of each other's directory, which
        // `TearDown` deletes with all it holds.
        directory_ = fs::temp_directory_path() / ("httpd-tls-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                  "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        const testservers::TlsFiles files = testservers::makeCertificates(directory_);
        pem_ = directory_ / "zolvane.pem";
        // The key and its certificate go into one file because `-ssl_cert` takes a single path for
        // both.
        testsupport::writeFile(pem_, testsupport::readFile(files.serverKey) + testsupport::readFile(files.serverCertificate));
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path directory_;
    fs::path pem_;
};

TEST_F(HttpsServerTest, ServesOverTlsAndTellsTheHandler) {
    // The "s" after the port number makes the listener speak TLS.
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()});
    std::optional<std::string> https;
    server.registerUri("/", [&](httpd::Request& request) {
        https = request.getEnv("HTTPS");
        request.write("HTTP/1.1 200 OK\r\n\r\nsecret page");
    });
    const HttpReply reply = serveOne(server, requestText("GET", "/"), true);
    EXPECT_EQ(reply.raw, asSent("HTTP/1.1 200 OK\r\n\r\nsecret page"));
    EXPECT_EQ(https, "on");
}

TEST_F(HttpsServerTest, WhatAHandlerKeepsUntilItsReplyIsSentIsLetGoAfterIt) {
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()});
    EXPECT_TRUE(keptUntilSentIsLetGo(server, true));
}

TEST_F(HttpsServerTest, LimitsOfBodyAndHeadersAreAnsweredOverTlsAsWell) {
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()});
    expectLimitsAnswered(server, true);
}

TEST_F(HttpsServerTest, RepliesOverTlsForbidFramingAndTypeGuessing) {
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()});
    // No handler is registered, so this reply is one the server makes itself.
    const HttpReply reply = serveOne(server, requestText("GET", "/none"), true);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(reply.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(reply.header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
}

// Whether a TLS 1.2 client that offers only `cipher` completes its handshake with `server`.
bool tls12HandshakeWith(httpd::Server& server, const std::string& cipher) {
    const unsigned short port = server.port();
    return serveUntil<bool>(server, [port, cipher] {
        namespace asio = boost::asio;
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        asio::ssl::context context(asio::ssl::context::tls_client);
        // The cipher list governs TLS 1.2 and older only. With TLS 1.3 allowed, the handshake
        // could succeed with a suite that was never asked for.
        SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_2_VERSION);
        // Level 0 keeps the client's own OpenSSL policy from ruling out weak suites, so that it is
        // the server that has to refuse them.
        SSL_CTX_set_security_level(context.native_handle(), 0);
        // A suite that the local OpenSSL does not know gives false as well, just like a refusal by
        // the server.
        if (SSL_CTX_set_cipher_list(context.native_handle(), cipher.c_str()) != 1) return false;
        asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, context);
        boost::system::error_code failure;
        stream.handshake(asio::ssl::stream_base::client, failure);
        return !failure;
    });
}

// The output of the openssl command with `arguments`, run in `directory`.
std::string opensslOutput(const fs::path& directory, const std::string& arguments) {
    // Error output is merged in, so a failing command explains itself in the returned text. The
    // shell reads this line: `directory` must not contain a single quote, and `arguments` are
    // split and expanded as usual.
    const std::string command = "cd '" + directory.string() + "' && openssl " + arguments + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
        ::pclose(pipe);
    }
    return output;
}

TEST_F(HttpsServerTest, Tls12OffersOnlyForwardSecretSuitesWithAuthenticatedEncryption) {
    // An RSA key as the web interface makes it: RSA also allows suites without forward secrecy.
    opensslOutput(directory_, "req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.crt -days 1 -subj /CN=localhost");
    testsupport::writeFile(directory_ / "rsa.pem",
                           testsupport::readFile(directory_ / "rsa.key") + testsupport::readFile(directory_ / "rsa.crt"));
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", (directory_ / "rsa.pem").string()});
    // The refused suites fail for different reasons. AES128-GCM-SHA256 has authenticated
    // encryption but exchanges keys with plain RSA, while ECDHE-RSA-AES128-SHA has forward secrecy
    // but no authenticated mode. The DHE suite has both and is still refused, so among these only
    // ECDHE passes.
    const std::pair<const char*, bool> cases[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true},  {"ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},  {"AES128-GCM-SHA256", false},
        {"AES256-SHA256", false},               {"AES128-SHA", false},
        {"ECDHE-RSA-AES128-SHA", false},        {"ECDHE-RSA-AES256-SHA384", false},
        {"DHE-RSA-AES128-GCM-SHA256", false},
    };
    for (const auto& [cipher, accepted] : cases) EXPECT_EQ(tls12HandshakeWith(server, cipher), accepted) << cipher;
    // No handler is registered, so even a 404 proves that the handshake and the exchange over it
    // worked.
    EXPECT_EQ(serveOne(server, requestText("GET", "/"), true).statusLine, "HTTP/1.1 404 Not Found") << "TLS 1.3";
}

TEST_F(HttpsServerTest, FingerprintIsTheServedCertificatesSha256) {
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()});
    const std::string printed = opensslOutput(directory_, "x509 -in server.pem -noout -fingerprint -sha256");
    const std::size_t equals = printed.find('=');
    // Stops here if openssl printed no fingerprint, since the text is cut relative to this sign.
    // In "x=AB:CD\n" the sign is at 1 and the line break at 7, so 7 - 1 - 1 = 5 characters,
    // "AB:CD", are compared.
    ASSERT_NE(equals, std::string::npos) << printed;
    EXPECT_EQ(server.certificateFingerprint(), printed.substr(equals + 1, printed.find('\n') - equals - 1));
    // A server without TLS has no certificate, and its fingerprint is empty.
    EXPECT_EQ(httpd::Server({"-ports", "127.0.0.1:0"}).certificateFingerprint(), "");
}

TEST_F(HttpsServerTest, RefusesProtocolsOlderThanTls12) {
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()});
    const unsigned short port = server.port();
    const bool shookHands = serveUntil<bool>(server, [port] {
        namespace asio = boost::asio;
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        asio::ssl::context context(asio::ssl::context::tls_client);
        // The client offers TLS 1.0 and 1.1 and nothing newer. Security level 0 is needed because
        // stricter levels can forbid these versions on the client's side, and the handshake would
        // then fail without the server having refused anything.
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_1_VERSION);
        SSL_CTX_set_security_level(context.native_handle(), 0);
        asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, context);
        boost::system::error_code failure;
        stream.handshake(asio::ssl::stream_base::client, failure);
        return !failure;
    });
    EXPECT_FALSE(shookHands);
}

TEST_F(HttpsServerTest, HandshakeThatStallsIsClosedAfterTheOpeningLimit) {
    // The step limit is an hour, so only the 200 ms opening limit can end these connections: it
    // has to cover the TLS handshake, not just the request's head.
    httpd::Server server({"-ports", "127.0.0.1:0s", "-ssl_cert", pem_.string()}, 1h, 200ms);
    EXPECT_TRUE(closedAfterStalling(server, "", 10s));
    // Three bytes are fewer than the five of a TLS record header, so the server cannot judge them
    // yet and has to keep waiting for more.
    EXPECT_TRUE(closedAfterStalling(server, std::string("\x16\x03\x01", 3), 10s));
    server.registerUri("/", [](httpd::Request& request) { request.write("HTTP/1.1 200 OK\r\n\r\n"); });
    EXPECT_EQ(serveOne(server, requestText("GET", "/"), true).statusLine, "HTTP/1.1 200 OK");
}

TEST_F(HttpsServerTest, StartFailuresNameWhatFailed) {
    // Stays alive to the end of the test, so its port remains taken while the cases below try to
    // open it.
    httpd::Server holder({"-ports", "127.0.0.1:0"});
    const unsigned short taken = holder.port();
    testsupport::writeFile(directory_ / "garbage.pem", "not a certificate");
    testsupport::writeFile(directory_ / "key-only.pem", testsupport::readFile(directory_ / "server.key"));
    // Each case pairs the arguments with the exact message. A taken port is named without the "s",
    // a certificate file that is missing, unreadable as PEM or lacking its certificate is named by
    // its path, and a host name is refused because the listen address has to be numeric.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-ports", "127.0.0.1:" + std::to_string(taken)}, "cannot open port " + std::to_string(taken)},
        {{"-ports", "127.0.0.1:" + std::to_string(taken) + "s", "-ssl_cert", pem_.string()},
         "cannot open port " + std::to_string(taken)},
        {{"-ports", "127.0.0.1:0s", "-ssl_cert", (directory_ / "missing.pem").string()},
         "cannot open " + (directory_ / "missing.pem").string()},
        {{"-ports", "127.0.0.1:0s", "-ssl_cert", (directory_ / "garbage.pem").string()},
         "cannot open " + (directory_ / "garbage.pem").string()},
        {{"-ports", "127.0.0.1:0s", "-ssl_cert", (directory_ / "key-only.pem").string()},
         "cannot open " + (directory_ / "key-only.pem").string()},
        {{"-ports", "localhost:0"}, "bad listen address: localhost"},
    };
    for (const auto& [arguments, message] : cases) {
        // A server that starts after all is recorded with `ADD_FAILURE`, which does not leave the
        // test, so the remaining cases still run. An exception of another type is not caught here
        // and fails the test.
        try {
            httpd::Server server(arguments);
            ADD_FAILURE() << "started: " << message;
        } catch (const httpd::StartFailure& failure) {
            EXPECT_EQ(failure.what(), message);
        }
    }
}

}  // namespace
