// Calls a page handler the way the page server does, without a server: a request of an
// authenticated browser, a command loop that answers from a script of canned answers and keeps
// what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "httpd/http_request.h"
#include "installer/web/pages/page_server.h"

namespace testsupport {

class ScriptedBackend : public PageBackend {
public:
    std::string request(const std::string& text) override {
        requests.push_back(text);
        if (answers.empty()) return "<zolvane status=\"ok\"><page id=\"releases\"/></zolvane>";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Whether one of the requests named `command`.
    bool asked(const std::string& command) const {
        for (const std::string& text : requests)
            if (text.find("value=\"" + command + "\"") != std::string::npos) return true;
        return false;
    }

    std::deque<std::string> answers;
    std::vector<std::string> requests;
};

// A browser with an authenticated session at a gate.
class PageCaller {
public:
    PageCaller() : gate_([] { return std::uint64_t(1000); }, "", "") {
        gate_.sessions().createSession();
        gate_.sessions().activateCurrent();
    }

    const std::string& token() { return gate_.sessions().current()->requestToken; }

    // The whole reply of `handler` to a GET with `query` (nothing: no query).
    std::string get(const PageHandler& handler, std::optional<std::string> query = std::nullopt) {
        return call(handler, "GET", std::move(query), "");
    }
    // The whole reply of `handler` to a POST of `form`, the session's token added.
    std::string post(const PageHandler& handler, const std::string& form) {
        return call(handler, "POST", std::nullopt, "csrf_token=" + token() + "&" + form);
    }
    std::string call(const PageHandler& handler, const std::string& method, std::optional<std::string> query,
                     const std::string& body) {
        httpd::Request request(method, std::move(query), false,
                               {{"Cookie", "sessionID=" + gate_.sessions().current()->id}}, body);
        PageCall pageCall{request, backend};
        handler(pageCall, gate_);
        return request.reply();
    }

    ScriptedBackend backend;

private:
    RequestGate gate_;
};

// An answer envelope of `status` around `payload`.
inline std::string answer(const std::string& status, const std::string& payload) {
    return "<zolvane status=\"" + status + "\">" + payload + "</zolvane>";
}

}  // namespace testsupport
