#include "httpd/http_server.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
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
        // The administrator names the address: it is a reason not to start, not a caller's fault.
        if (bad) throw StartFailure("bad listen address: " + request.address);
        acceptor = listenOn(io, tcp::endpoint(address, request.port), false);
    } else {
        // Browsers may come over IPv6 or IPv4; a host without IPv6 gets an IPv4 listener.
        acceptor = listenOn(io, tcp::endpoint(tcp::v6(), request.port), true);
        if (!acceptor) acceptor = listenOn(io, tcp::endpoint(tcp::v4(), request.port), false);
    }
    if (!acceptor) throw StartFailure("cannot open port " + std::to_string(request.port));
    return std::move(*acceptor);
}

// TLS 1.2 with forward secrecy and authenticated encryption only (TLS 1.3 offers nothing else):
// a recorded session stays closed when the key leaks later, and no CBC padding can be probed.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::unique_ptr<asio::ssl::context> tlsContext(const std::string& certificatePath) {
    std::unique_ptr<asio::ssl::context> context;
    try {
        context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    } catch (const boost::system::system_error&) {
        throw StartFailure("SSL_CTX_new error");
    }
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) throw StartFailure("SSL_CTX_new error");
    // A client that renegotiates makes the server work again for nothing.
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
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

std::string statusReply(const char* statusLine, const std::string& headers = std::string()) {
    return std::string("HTTP/1.1 ") + statusLine + "\r\nContent-Type: text/plain\r\n" + headers + "\r\n" +
           statusLine + "\r\n";
}

bool isServedMethod(http::verb method) {
    return method == http::verb::get || method == http::verb::head || method == http::verb::post;
}

// The headers of `reply` alone, for a HEAD request.
void cutBody(std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos) reply.resize(end + 4);
}

// The SHA-256 digest of the certificate `context` serves, as "AB:01:...".
std::string fingerprintOf(SSL_CTX* context) {
    const X509* certificate = SSL_CTX_get0_certificate(context);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return std::string();
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i) text += ':';
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

// Whom a connection counts against: an IPv4 address (also when mapped into IPv6), or an IPv6
// /64 network, which one holder usually has whole.
std::string clientOf(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_string();
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    const asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    return std::string(bytes.begin(), bytes.begin() + 8);
}

using Clock = std::chrono::steady_clock;

// What the server knows of a connection: its client, whether it still waits for its request,
// and since when its current step runs.
class Tracked {
public:
    explicit Tracked(std::string client) : client_(std::move(client)) {}
    virtual ~Tracked() = default;

    // Closes the connection: its pending operations end, and with them the connection.
    virtual void end() = 0;
    // Whether the client has yet to finish its handshake or its request line and headers.
    virtual bool awaitingRequest() const = 0;

    const std::string& client() const { return client_; }
    bool ended() const { return ended_; }
    Clock::time_point stepStarted() const { return stepStarted_; }

protected:
    void startStep() { stepStarted_ = Clock::now(); }
    void markEnded() { ended_ = true; }

private:
    std::string client_;
    Clock::time_point stepStarted_ = Clock::now();
    bool ended_ = false;
};

}  // namespace

class Server::Impl {
public:
    Impl(const std::vector<std::string>& arguments, std::chrono::milliseconds stepLimit,
         std::chrono::milliseconds openingLimit)
        : io_(std::make_unique<asio::io_context>(1)),
          request_(readArguments(arguments)),
          stepLimit_(stepLimit),
          openingLimit_(std::min(openingLimit, stepLimit)) {
        if (request_.tls) {
            tls_ = tlsContext(request_.certificate);
            fingerprint_ = fingerprintOf(tls_->native_handle());
        }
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
    const std::string& fingerprint() const { return fingerprint_; }

    // Answers one complete request: the handler's reply, or the kit's own. What the handler
    // keeps until the reply is sent goes to `keptUntilSent`.
    std::string answer(const http::request<http::string_body>& message, bool overTls, std::string peerAddress,
                       std::vector<std::shared_ptr<const void>>& keptUntilSent) {
        if (!isServedMethod(message.method()))
            return statusReply("405 Method Not Allowed", "Allow: GET, HEAD, POST\r\n");
        std::string reply = handlerReply(message, overTls, std::move(peerAddress), keptUntilSent);
        if (message.method() == http::verb::head) cutBody(reply);
        return reply;
    }

    // Keeps the room of a sent reply for a later one: a page of a hundred kilobytes written into
    // fresh memory pays for every page of it the first time it is touched, and again for each
    // doubling on the way there.
    void keepReplyRoom(std::string&& reply) {
        if (closing_ || reply.capacity() < kSmallestKeptRoom || spareReplies_.size() >= kMostKeptReplies) return;
        spareReplies_.push_back(std::move(reply));
    }

    void connectionOpened(Tracked& connection) {
        connections_.push_back(&connection);
        ++perClient_[connection.client()];
    }

    void connectionClosed(Tracked& connection) {
        auto place = std::find(connections_.begin(), connections_.end(), &connection);
        if (place != connections_.end()) {
            *place = connections_.back();
            connections_.pop_back();
        }
        auto client = perClient_.find(connection.client());
        if (client != perClient_.end() && --client->second == 0) perClient_.erase(client);
    }

    std::map<std::string, Handler> handlers_;

private:
    // A room of a kilobyte or more: growing one anew also makes the allocator tidy its free lists.
    static constexpr std::size_t kSmallestKeptRoom = 1024;
    static constexpr std::size_t kMostKeptReplies = 4;

    void accept();
    void admit(tcp::socket socket);

    std::string handlerReply(const http::request<http::string_body>& message, bool overTls, std::string peerAddress,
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

    std::string takeReplyRoom() {
        if (spareReplies_.empty()) return std::string();
        std::string room = std::move(spareReplies_.back());
        spareReplies_.pop_back();
        return room;
    }

    std::size_t openConnections() const {
        return static_cast<std::size_t>(
            std::count_if(connections_.begin(), connections_.end(), [](const Tracked* c) { return !c->ended(); }));
    }

    // Ends the connection that has waited longest for its request; false when none waits.
    bool endLongestWaiting() {
        Tracked* longest = nullptr;
        for (Tracked* connection : connections_)
            if (!connection->ended() && connection->awaitingRequest() &&
                (!longest || connection->stepStarted() < longest->stepStarted()))
                longest = connection;
        if (!longest) return false;
        longest->end();
        return true;
    }

    bool isLate(const Tracked& connection, Clock::time_point now) const {
        return now - connection.stepStarted() >= (connection.awaitingRequest() ? openingLimit_ : stepLimit_);
    }

    // One timer for every connection's time limit: a timer per connection would be set again at
    // every step, a system call each, which costs a short request more than its answer.
    void sweepLateConnections() {
        sweep_->expires_after(std::min<std::chrono::milliseconds>(openingLimit_, std::chrono::seconds(1)));
        sweep_->async_wait([this](beast::error_code failure) {
            if (failure || closing_) return;
            const Clock::time_point now = Clock::now();
            // Ending a connection only cancels its operations: none leaves the list meanwhile.
            for (Tracked* connection : connections_)
                if (!connection->ended() && isLate(*connection, now)) connection->end();
            if (acceptPaused_) {
                acceptPaused_ = false;
                accept();
            }
            sweepLateConnections();
        });
    }

    std::unique_ptr<asio::io_context> io_;
    ListenRequest request_;
    std::chrono::milliseconds stepLimit_;
    std::chrono::milliseconds openingLimit_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::string fingerprint_;
    std::optional<tcp::acceptor> acceptor_;
    std::optional<asio::steady_timer> sweep_;
    std::vector<Tracked*> connections_;
    std::map<std::string, std::size_t> perClient_;  // connections by client, ended ones until gone
    std::vector<std::string> spareReplies_;
    bool acceptPaused_ = false;
    bool closing_ = false;
};

namespace {

// One connection: the TLS handshake when there is one, one request read whole, one reply, the end.
// Over plain TCP each step is first tried at once, without waiting: a browser has usually sent
// its request by the time it is accepted, and the reply usually fits into the socket's buffer,
// so a short request is answered without a round through the event loop per step.
template <class Stream>
class Connection : public Tracked, public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kPlain = std::is_same_v<Stream, tcp::socket>;
    // The reply as sent: its status line, the headers every reply carries, the rest.
    using ReplyBuffers = std::array<asio::const_buffer, 3>;

public:
    template <class... StreamArguments>
    Connection(Server::Impl& server, std::string client, bool overTls, StreamArguments&&... streamArguments)
        : Tracked(std::move(client)),
          server_(server),
          overTls_(overTls),
          stream_(std::forward<StreamArguments>(streamArguments)...) {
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

    void end() override {
        markEnded();
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).close(ignored);
    }

    bool awaitingRequest() const override { return !answering_ && !(parser_ && parser_->is_header_done()); }

private:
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

    ReplyBuffers replyBuffers() const {
        const std::size_t lineEnd = reply_.find("\r\n");
        const std::size_t statusLine = lineEnd == std::string::npos ? 0 : lineEnd + 2;
        const std::string_view headers = statusLine ? Server::kReplyHeaders : "";
        return {asio::buffer(reply_.data(), statusLine), asio::buffer(headers.data(), headers.size()),
                asio::buffer(reply_.data() + statusLine, reply_.size() - statusLine)};
    }

    void send(std::string reply) {
        answering_ = true;
        reply_ = std::move(reply);
        startStep();
        beast::buffers_suffix<ReplyBuffers> unsent(replyBuffers());
        if constexpr (kPlain) {
            beast::error_code failure;
            unsent.consume(asio::write(stream_, unsent, failure));
            if (failure != asio::error::would_block) {
                if (!failure) finish();
                return;
            }
        }
        asio::async_write(stream_, unsent, [self = this->shared_from_this()](beast::error_code failure, std::size_t) {
            if (!failure) self->finish();
        });
    }

    // The end of the reply is the end of the connection: no Content-Length tells it otherwise.
    void finish() {
        keptUntilSent_.clear();  // the reply is out: what the handler kept for it may go
        if constexpr (kPlain) {
            closeSending();
        } else {
            // The close_notify tells the browser that the page is whole. A client that sends on
            // (the rest of a refused body) ends the TLS shutdown early: what it sends is drained
            // as over plain TCP, so that its reply is not lost.
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code failure) {
                if (failure) self->closeSending();
            });
        }
    }

    void closeSending() {
        auto& socket = beast::get_lowest_layer(stream_);
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        // A client that sent its request and nothing after it has nothing left to send: the
        // connection closes now instead of waiting for the client to close its side.
        if (kPlain && requestWhole_ && nothingMoreSent()) return;
        drain();
    }

    bool nothingMoreSent() {
        beast::error_code failure;
        beast::get_lowest_layer(stream_).read_some(asio::buffer(discard_), failure);
        return failure == asio::error::would_block || failure == asio::error::eof;
    }

    // Reads what the client still sends (the rest of a refused body) until it closes: closing
    // with unread data would reset the connection and could lose the reply on its way.
    void drain() {
        beast::get_lowest_layer(stream_).async_read_some(
            asio::buffer(discard_), [self = this->shared_from_this()](beast::error_code failure, std::size_t) {
                if (!failure) self->drain();
            });
    }

    Server::Impl& server_;
    bool overTls_;
    Stream stream_;
    bool answering_ = false;     // the request is read, or refused: the reply is on its way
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
        if (failure) {
            // Out of descriptors, most likely: the next sweep tries again, instead of a busy loop.
            acceptPaused_ = true;
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void Server::Impl::admit(tcp::socket socket) {
    boost::system::error_code failure;
    const tcp::endpoint remote = socket.remote_endpoint(failure);
    if (failure) return;  // gone already
    std::string client = clientOf(remote.address());
    // A client that holds its share shuts out nobody but itself.
    auto held = perClient_.find(client);
    if (held != perClient_.end() && held->second >= kMostPerClient) return;
    if (openConnections() >= kMostConnections && !endLongestWaiting()) return;
    if (tls_)
        std::make_shared<Connection<beast::ssl_stream<tcp::socket>>>(*this, std::move(client), true, std::move(socket),
                                                                     *tls_)
            ->start();
    else
        std::make_shared<Connection<tcp::socket>>(*this, std::move(client), false, std::move(socket))->start();
}

Server::Server(const std::vector<std::string>& arguments, std::chrono::milliseconds stepLimit,
               std::chrono::milliseconds openingLimit)
    : impl_(std::make_unique<Impl>(arguments, stepLimit, openingLimit)) {}

Server::~Server() = default;

void Server::registerUri(const std::string& path, Handler handler) { impl_->handlers_[path] = std::move(handler); }

void Server::poll(int milliseconds) { impl_->poll(milliseconds); }

unsigned short Server::port() const { return impl_->port(); }

std::string Server::certificateFingerprint() const { return impl_->fingerprint(); }

}  // namespace httpd
