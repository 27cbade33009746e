#include "httpd/http_server.h"

#include <openssl/ssl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "system/host_path.h"
#include "system/log.h"

namespace httpd {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// What the server's arguments ask for.
struct ListenRequest {
    std::string address;  // empty: dual-stack on every address
    unsigned short port = 0;
    bool tls = false;
    std::string certificate;
};

unsigned short portNumber(const std::string& text) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || value > 65535) throw std::invalid_argument("bad port: " + text);
    return static_cast<unsigned short>(value);
}

// "8447", "8447s", "127.0.0.1:0", "[::1]:8447s".
void readPorts(std::string text, ListenRequest& request) {
    if (!text.empty() && text.back() == 's') {
        request.tls = true;
        text.pop_back();
    }
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        request.address = text.substr(0, colon);
        if (request.address.size() >= 2 && request.address.front() == '[' && request.address.back() == ']')
            request.address = request.address.substr(1, request.address.size() - 2);
        text = text.substr(colon + 1);
    }
    request.port = portNumber(text);
}

ListenRequest readArguments(const std::vector<std::string>& arguments) {
    ListenRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i + 1 >= arguments.size()) throw std::invalid_argument("no value for " + arguments[i]);
        if (arguments[i] == "-ports")
            readPorts(arguments[++i], request);
        else if (arguments[i] == "-ssl_cert")
            request.certificate = arguments[++i];
        else
            throw std::invalid_argument("unknown server option " + arguments[i]);
    }
    return request;
}

std::optional<tcp::acceptor> listenOn(asio::io_context& io, const tcp::endpoint& endpoint, bool dualStack) {
    boost::system::error_code failure;
    tcp::acceptor acceptor(io);
    acceptor.open(endpoint.protocol(), failure);
    if (!failure) acceptor.set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure && dualStack) acceptor.set_option(asio::ip::v6_only(false), failure);
    if (!failure) acceptor.bind(endpoint, failure);
    if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
    if (failure) return std::nullopt;
    return acceptor;
}

tcp::acceptor openListener(asio::io_context& io, const ListenRequest& request) {
    std::optional<tcp::acceptor> acceptor;
    if (!request.address.empty()) {
        boost::system::error_code bad;
        const asio::ip::address address = asio::ip::make_address(request.address, bad);
        if (bad) throw std::invalid_argument("bad listen address: " + request.address);
        acceptor = listenOn(io, tcp::endpoint(address, request.port), false);
    } else {
        // Browsers may come over IPv6 or IPv4; a host without IPv6 gets an IPv4 listener.
        acceptor = listenOn(io, tcp::endpoint(tcp::v6(), request.port), true);
        if (!acceptor) acceptor = listenOn(io, tcp::endpoint(tcp::v4(), request.port), false);
    }
    if (!acceptor) throw StartFailure("cannot open port " + std::to_string(request.port));
    return std::move(*acceptor);
}

std::unique_ptr<asio::ssl::context> tlsContext(const std::string& certificatePath) {
    std::unique_ptr<asio::ssl::context> context;
    try {
        context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    } catch (const boost::system::system_error&) {
        throw StartFailure("SSL_CTX_new error");
    }
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    std::ifstream file(hostPath(certificatePath), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    boost::system::error_code failure;
    if (file.bad() || !file.is_open()) throw StartFailure("cannot open " + certificatePath);
    context->use_private_key(asio::buffer(pem), asio::ssl::context::pem, failure);
    if (!failure) context->use_certificate_chain(asio::buffer(pem), failure);
    if (failure || SSL_CTX_check_private_key(context->native_handle()) != 1)
        throw StartFailure("cannot open " + certificatePath);
    return context;
}

// A request that is no HTTP, as opposed to a client that went away or took too long.
bool isParseFailure(const boost::system::error_code& failure) {
    return failure && failure.category() == http::make_error_code(http::error::bad_method).category() &&
           failure != http::error::end_of_stream && failure != http::error::partial_message;
}

std::string statusReply(const char* statusLine) {
    return std::string("HTTP/1.1 ") + statusLine + "\r\nContent-Type: text/plain\r\n\r\n" + statusLine + "\r\n";
}

using Clock = std::chrono::steady_clock;

// What the server knows of a connection: whether it took too long for its current step.
class Deadline {
public:
    virtual ~Deadline() = default;
    // Ends the connection when its current step began more than the limit before `now`.
    virtual void endIfLate(Clock::time_point now) = 0;
};

}  // namespace

class Server::Impl {
public:
    Impl(const std::vector<std::string>& arguments, std::chrono::milliseconds stepLimit)
        : io_(std::make_unique<asio::io_context>(1)), request_(readArguments(arguments)), stepLimit_(stepLimit) {
        if (request_.tls) tls_ = tlsContext(request_.certificate);
        acceptor_.emplace(openListener(*io_, request_));
        sweep_.emplace(*io_);
        accept();
        sweepLateConnections();
    }

    ~Impl() {
        closing_ = true;
        boost::system::error_code ignored;
        acceptor_->close(ignored);
        acceptor_.reset();
        sweep_.reset();
        // Destroying the context destroys the pending operations, and with them every connection.
        io_.reset();
    }

    void poll(int milliseconds) {
        io_->run_for(std::chrono::milliseconds(milliseconds));
        if (io_->stopped()) io_->restart();
    }

    unsigned short port() const { return acceptor_->local_endpoint().port(); }

    // Answers one complete request: the handler's reply, or the kit's own. What the handler
    // keeps until the reply is sent goes to `keptUntilSent`.
    std::string answer(const http::request<http::string_body>& message, bool overTls, std::string peerAddress,
                       std::vector<std::shared_ptr<const void>>& keptUntilSent) {
        const std::string target(message.target());
        const std::size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        auto handler = handlers_.find(path);
        if (handler == handlers_.end()) return statusReply("404 Not Found");
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& field : message) headers.emplace_back(field.name_string(), field.value());
        Request request(std::string(message.method_string()),
                        question == std::string::npos ? std::nullopt : std::optional(target.substr(question + 1)),
                        overTls, std::move(headers), message.body(), takeReplyRoom());
        request.setRemoteAddress(std::move(peerAddress));
        try {
            handler->second(request);
        } catch (const std::exception& failure) {
            LogLine(1) << "The handler of " << path << " failed: " << failure.what();
            if (request.reply().empty()) return statusReply("500 Internal Server Error");
        } catch (...) {
            LogLine(1) << "The handler of " << path << " failed";
            if (request.reply().empty()) return statusReply("500 Internal Server Error");
        }
        keptUntilSent = request.takeKeptUntilSent();
        return request.takeReply();
    }

    std::chrono::milliseconds stepLimit() const { return stepLimit_; }

    // Keeps the room of a sent reply for a later one: a page of a hundred kilobytes written into
    // fresh memory pays for every page of it the first time it is touched, and again for each
    // doubling on the way there.
    void keepReplyRoom(std::string&& reply) {
        if (closing_ || reply.capacity() < kSmallestKeptRoom || spareReplies_.size() >= kMostKeptReplies) return;
        spareReplies_.push_back(std::move(reply));
    }

    void connectionOpened(Deadline& connection) { connections_.push_back(&connection); }

    void connectionClosed(Deadline& connection) {
        auto place = std::find(connections_.begin(), connections_.end(), &connection);
        if (place != connections_.end()) {
            *place = connections_.back();
            connections_.pop_back();
        }
        if (paused_ && !closing_) {
            paused_ = false;
            accept();
        }
    }

    std::map<std::string, Handler> handlers_;

private:
    // A room of a kilobyte or more: growing one anew also makes the allocator tidy its free lists.
    static constexpr std::size_t kSmallestKeptRoom = 1024;
    static constexpr std::size_t kMostKeptReplies = 4;

    void accept();

    std::string takeReplyRoom() {
        if (spareReplies_.empty()) return std::string();
        std::string room = std::move(spareReplies_.back());
        spareReplies_.pop_back();
        return room;
    }

    // One timer for every connection's time limit: a timer per connection would be set again at
    // every step, a system call each, which costs a short request more than its answer.
    void sweepLateConnections() {
        sweep_->expires_after(std::min<std::chrono::milliseconds>(stepLimit_, std::chrono::seconds(1)));
        sweep_->async_wait([this](beast::error_code failure) {
            if (failure || closing_) return;
            const Clock::time_point now = Clock::now();
            // Ending a connection only cancels its operations: none leaves the list meanwhile.
            for (Deadline* connection : connections_) connection->endIfLate(now);
            sweepLateConnections();
        });
    }

    std::unique_ptr<asio::io_context> io_;
    ListenRequest request_;
    std::chrono::milliseconds stepLimit_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::optional<tcp::acceptor> acceptor_;
    std::optional<asio::steady_timer> sweep_;
    std::vector<Deadline*> connections_;
    std::vector<std::string> spareReplies_;
    bool paused_ = false;
    bool closing_ = false;
};

namespace {

// One connection: the TLS handshake when there is one, one request read whole, one reply, the end.
// Over plain TCP each step is first tried at once, without waiting: a browser has usually sent
// its request by the time it is accepted, and the reply usually fits into the socket's buffer,
// so a short request is answered without a round through the event loop per step.
template <class Stream>
class Connection : public Deadline, public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kPlain = std::is_same_v<Stream, tcp::socket>;

public:
    template <class... StreamArguments>
    Connection(Server::Impl& server, bool overTls, StreamArguments&&... streamArguments)
        : server_(server), overTls_(overTls), stream_(std::forward<StreamArguments>(streamArguments)...) {
        server_.connectionOpened(*this);
    }

    ~Connection() override {
        server_.keepReplyRoom(std::move(reply_));
        server_.connectionClosed(*this);
    }

    void start() {
        if constexpr (kPlain) {
            beast::error_code failure;
            stream_.non_blocking(true, failure);
            read();
        } else {
            startStep();
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code failure) {
                                        if (!failure) self->read();
                                    });
        }
    }

    void endIfLate(Clock::time_point now) override {
        if (now - stepStarted_ < server_.stepLimit()) return;
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).close(ignored);
    }

private:
    void startStep() { stepStarted_ = Clock::now(); }

    void read() {
        parser_.emplace();
        parser_->header_limit(Server::kHeaderLimit);
        parser_->body_limit(Server::kBodyLimit);
        startStep();
        if constexpr (kPlain) {
            beast::error_code failure;
            http::read(stream_, buffer_, *parser_, failure);
            if (failure != asio::error::would_block) return onRead(failure);
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code failure, std::size_t) {
                             self->onRead(failure);
                         });
    }

    void onRead(beast::error_code failure) {
        if (failure == http::error::body_limit) return send(statusReply("413 Request Entity Too Large"));
        if (failure == http::error::header_limit) return send(statusReply("431 Request Header Fields Too Large"));
        if (isParseFailure(failure)) return send(statusReply("400 Bad Request"));
        if (failure) return;  // timed out, or the client went away
        requestWhole_ = buffer_.size() == 0;  // nothing read beyond the request
        send(server_.answer(parser_->get(), overTls_, peerAddress(), keptUntilSent_));
    }

    // The client's address as text, an IPv4 client of the dual-stack listener in its IPv4 form;
    // empty when the socket no longer tells.
    std::string peerAddress() {
        beast::error_code failure;
        const tcp::endpoint peer = beast::get_lowest_layer(stream_).remote_endpoint(failure);
        if (failure) return std::string();
        const asio::ip::address address = peer.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
        return address.to_string();
    }

    void send(std::string reply) {
        reply_ = std::move(reply);
        startStep();
        std::size_t sent = 0;
        if constexpr (kPlain) {
            beast::error_code failure;
            sent = asio::write(stream_, asio::buffer(reply_), failure);
            if (failure != asio::error::would_block) {
                if (!failure) finish();
                return;
            }
        }
        asio::async_write(stream_, asio::buffer(reply_) + sent,
                          [self = this->shared_from_this()](beast::error_code failure, std::size_t) {
                              if (!failure) self->finish();
                          });
    }

    // The end of the reply is the end of the connection: no Content-Length tells it otherwise.
    void finish() {
        keptUntilSent_.clear();  // the reply is out: what the handler kept for it may go
        if constexpr (kPlain) {
            beast::error_code ignored;
            stream_.shutdown(tcp::socket::shutdown_send, ignored);
            // A client that sent its request and nothing after it has nothing left to send: the
            // connection closes now instead of waiting for the client to close its side.
            if (requestWhole_ && nothingMoreSent()) return;
            drain();
        } else {
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        }
    }

    bool nothingMoreSent() {
        beast::error_code failure;
        stream_.read_some(asio::buffer(discard_), failure);
        return failure == asio::error::would_block || failure == asio::error::eof;
    }

    // Reads what the client still sends (the rest of a refused body) until it closes: closing
    // with unread data would reset the connection and could lose the reply on its way.
    void drain() {
        stream_.async_read_some(asio::buffer(discard_), [self = this->shared_from_this()](beast::error_code failure,
                                                                                          std::size_t) {
            if (!failure) self->drain();
        });
    }

    Server::Impl& server_;
    bool overTls_;
    Stream stream_;
    Clock::time_point stepStarted_;
    bool requestWhole_ = false;  // the request was read whole, and nothing after it
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string reply_;
    std::vector<std::shared_ptr<const void>> keptUntilSent_;  // let go once the reply is sent
    char discard_[4096];
};

}  // namespace

void Server::Impl::accept() {
    acceptor_->async_accept([this](beast::error_code failure, tcp::socket socket) {
        if (closing_) return;
        if (!failure) {
            if (tls_)
                std::make_shared<Connection<beast::ssl_stream<tcp::socket>>>(*this, true, std::move(socket), *tls_)
                    ->start();
            else
                std::make_shared<Connection<tcp::socket>>(*this, false, std::move(socket))->start();
        }
        // Beyond the limit new clients wait in the listen queue until a connection ends.
        if (connections_.size() >= kMostConnections)
            paused_ = true;
        else
            accept();
    });
}

Server::Server(const std::vector<std::string>& arguments, std::chrono::milliseconds stepLimit)
    : impl_(std::make_unique<Impl>(arguments, stepLimit)) {}

Server::~Server() = default;

void Server::registerUri(const std::string& path, Handler handler) { impl_->handlers_[path] = std::move(handler); }

void Server::poll(int milliseconds) { impl_->poll(milliseconds); }

unsigned short Server::port() const { return impl_->port(); }

}  // namespace httpd
