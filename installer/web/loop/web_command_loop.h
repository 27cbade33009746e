// The web mode's command loop: it takes the pages' XML requests one at a time from the
// transport, runs the command each names, and answers it once the work steps of the following
// cycle have run. A command only records what it asks; the work steps do the work at the top of
// the next cycle, in a fixed order, before that command's answer leaves.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "installer/web/loop/backend_protocol.h"
#include "installer/web/loop/web_mode_state.h"
#include "installer/web/loop/web_ui_transport.h"
#include "system/error.h"

// What a command sees: the mode's state, the answer being built, the request and its `command`.
struct WebCommandContext {
    WebModeState& state;
    BackendProtocol& protocol;
    const tinybind::Element& request;
    const tinybind::Element& command;
};

// The loop's refusals: internal errors with a fixed English text.
error webRefusal(const std::string& text);
// The refusal of a command that would change what a running background job works on.
constexpr const char* kJobInProgress = "background installation task in progress";

// A command's body. It raises `error` to answer with an error, WebBadPage for "bad_page".
using WebCommand = std::function<void(WebCommandContext& context)>;

// A work step of the cycle: true to go on with the next step, false to start the next cycle at
// once (the answer built so far waits for that cycle).
using WebWorkStep = std::function<bool(WebModeState& state, BackendProtocol& protocol)>;

// Raised by a command that does not fit the current page: answered "bad_page" with it.
struct WebBadPage {};

class WebCommandLoop {
public:
    // Makes the answer builder and the transport handle (serving from now on), and the frame's
    // commands ("ping", "get_current_page", "set_locale", "exit", "another_command") and its
    // first step, which sets the page list up once.
    explicit WebCommandLoop(const Options& options, const TransportTiming& timing = TransportTiming());
    // The transport no longer serves: page requests still waiting fail.
    ~WebCommandLoop();

    WebCommandLoop(const WebCommandLoop&) = delete;
    WebCommandLoop& operator=(const WebCommandLoop&) = delete;

    // Adds a command, or replaces the one of that name; names are compared exactly, case included.
    void addCommand(const std::string& name, WebCommand command);
    // Appends a work step to the cycle.
    void addWorkStep(WebWorkStep step);
    // Runs `interception` before the command table: when it returns true the command is answered.
    void setInterception(std::function<bool(WebCommandContext& context, const std::string& name)> interception);

    // Serves requests until an accepted "exit" (returns, after a pause of one slice). Raises
    // WebUiTransport::timeout when no request came for the whole wait while no job is active,
    // the user error "user_canceled" for a stop request, and what the steps do not handle.
    void run();

    WebModeState& state() { return state_; }
    const TransportTiming& timing() const { return timing_; }
    // Sends the answer built so far to the outstanding request now, and starts a new one.
    void answerNow() { sendAnswer(); }

private:
    // Steps 1 and 2 of a cycle: true when the mode ends now ("exit").
    bool checkTimeoutAndExit();
    bool runWorkSteps();
    void sendAnswer();
    void dispatch(const std::string& text);
    void runCommand(const tinybind::Element& request);

    WebModeState state_;
    TransportTiming timing_;
    BackendProtocol protocol_;
    WebUiTransport transport_;
    std::vector<std::pair<std::string, WebCommand>> commands_;
    std::vector<WebWorkStep> steps_;
    std::function<bool(WebCommandContext&, const std::string&)> interception_;
    bool outstanding_ = false;  // a request waits for its answer
};
