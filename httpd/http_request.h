// One HTTP request as a page handler sees it, and the reply it writes: the request's method,
// query, headers and whole body, and a reply buffer of 1 MiB that the server sends verbatim
// (status line and headers included) once the handler returns, then closes the connection.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httpd {

class Request {
public:
    // The size of the reply buffer; a reply never grows past it.
    static constexpr std::size_t kReplyBufferSize = 1048576;

    // What the server read: the method, the target's query (nothing when the target holds no
    // "?"), whether it came over TLS, the header fields in their order, and the whole body. The
    // reply starts empty in `replyRoom`, whose content is dropped and whose room is kept.
    Request(std::string method, std::optional<std::string> query, bool overTls,
            std::vector<std::pair<std::string, std::string>> headers, std::string body,
            std::string replyRoom = std::string());

    // "REQUEST_METHOD", "QUERY_STRING" (absent when the target has no query), "HTTPS" ("on",
    // present only for a request that came over TLS) and "REMOTE_ADDR" (the client's address,
    // absent when unknown); nothing for any other name.
    std::optional<std::string> getEnv(std::string_view name) const;
    // Sets the client's address that "REMOTE_ADDR" gives.
    void setRemoteAddress(std::string address) { remoteAddress_ = std::move(address); }
    // The value of the first header field named `name`, compared without regard to case;
    // nothing when the request has none.
    std::optional<std::string> getHeader(std::string_view name) const;
    // The whole request body (the POST data); empty for a request without one.
    const std::string& postData() const { return body_; }

    // Appends `text` to the reply, cut at the end of the reply buffer; returns the bytes taken.
    std::size_t write(std::string_view text);
    // Appends `bytes` whole when they fit into the free part of the buffer and returns true;
    // otherwise writes nothing and returns false.
    bool writeWhole(std::string_view bytes);
    // The bytes written so far, and how many more the buffer takes.
    const std::string& reply() const { return reply_; }
    // Hands the reply over, leaving it empty: a page can be a hundred kilobytes.
    std::string takeReply() { return std::move(reply_); }
    std::size_t freeSpace() const { return kReplyBufferSize - reply_.size(); }

    // Keeps `object` alive until the reply has been sent (or the request is dropped): what the
    // handler built and no longer needs is let go while the browser reads, not before it can.
    void keepUntilSent(std::shared_ptr<const void> object) { keptUntilSent_.push_back(std::move(object)); }
    // Hands the objects kept until the reply is sent over, leaving none.
    std::vector<std::shared_ptr<const void>> takeKeptUntilSent() { return std::move(keptUntilSent_); }

private:
    std::string method_;
    std::optional<std::string> query_;
    bool overTls_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
    std::string remoteAddress_;
    std::string reply_;
    std::vector<std::shared_ptr<const void>> keptUntilSent_;
};

// The value of form or query variable `name` in `data` ("a=1&b=2"): the first "name=" that
// starts the data or follows a "&", the name compared without regard to case, its value up to
// the next "&" URL-decoded ("+" a blank, "%" and two hexadecimal digits that byte) and cut to
// `bufferSize` - 1 bytes. Nothing when no such variable is there ("login" never reads
// "login_locale"); an empty text for a buffer of one byte or none.
std::optional<std::string> getVar(std::string_view data, std::string_view name, std::size_t bufferSize);

}  // namespace httpd
