// What the page handlers send their XML requests to: the command loop, over the transport.
#pragma once

#include <string>

#include "installer/web/loop/web_ui_transport.h"

class PageBackend {
public:
    virtual ~PageBackend() = default;
    // The answer to the request text `text`; waits until it comes. Raises `error` when no answer
    // can come (the command loop no longer serves).
    virtual std::string request(const std::string& text) = 0;
};

// The command loop of this process, reached through the process-wide WebUiTransport.
class TransportBackend : public PageBackend {
public:
    std::string request(const std::string& text) override { return transport_.request(text); }
    // The command loop no longer answers: a request waiting for its answer fails now.
    void stopWaiting() { transport_.setServing(false); }

private:
    WebUiTransport transport_;
};
