/*
 * The loop owns the mode's state and one answer builder, and both are shared by the commands and
 * the work steps. Each cycle of run() first settles a pending timeout or exit, runs the steps in
 * the order they were added, sends the answer to the previous request, and then waits for the next
 * one. dispatch() parses that request and turns a refused command into an error answer. An
 * exception raised by a step is not caught here and leaves run().
 */
#include "installer/web/loop/web_command_loop.h"

#include <tinyxml.h>

#include <thread>

#include "messages/messages.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"

error webRefusal(const std::string& text) {
    return error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << text;
}

namespace {

void ping(WebCommandContext&) {}

void getCurrentPage(WebCommandContext& context) { context.protocol.sendPage(context.state.pages.current()); }

void setLocale(WebCommandContext& context) {
    // The job is checked before the request is parsed, so a refused command leaves the locale as
    // it was.
    if (context.state.jobExists()) throw webRefusal(kJobInProgress);
    const std::string name = BackendProtocol::parseLocale(context.request);
    LogLine(3) << "DEBUG: web_ui: set locale command. Try to set new locale: " << escapeForLog(name);
    Messages::setLocale(name);
}

void exitMode(WebCommandContext& context) {
    if (context.state.jobActive()) {
        context.protocol.sendError("Unable to exit now. Background job is active", "user");
        return;
    }
    // Only the wish is recorded. checkTimeoutAndExit() acts on it at the top of the next cycle,
    // before the work steps would run again.
    context.state.exitRequested = true;
}

void notImplemented(WebCommandContext&) { throw webRefusal("not implemented yet"); }

// The page list from the first cycle on: "releases", then the page override. The mode's own
// initialisation step sets the list up again and forgets the override.
bool setUpPagesOnce(WebModeState& state, BackendProtocol&) {
    if (state.initialised) return true;
    state.initialised = true;
    state.pages.reset();
    if (!state.pageOverride.empty()) state.pages.setCurrent(state.pageOverride);
    return true;
}

}  // namespace

WebCommandLoop::WebCommandLoop(const Options& options, const TransportTiming& timing)
    : state_(options), timing_(timing), transport_(timing) {
    // setUpPagesOnce() is the first step appended, so the page list exists before the steps that
    // callers add later touch it.
    transport_.setServing(true);
    addCommand("ping", &ping);
    addCommand("get_current_page", &getCurrentPage);
    addCommand("set_locale", &setLocale);
    addCommand("exit", &exitMode);
    addCommand("another_command", &notImplemented);
    addWorkStep(&setUpPagesOnce);
}

WebCommandLoop::~WebCommandLoop() { transport_.setServing(false); }

void WebCommandLoop::addCommand(const std::string& name, WebCommand command) {
    // Replacing in place keeps names unique, so the first match found by runCommand() is the only
    // one.
    for (auto& entry : commands_)
        if (entry.first == name) {
            entry.second = std::move(command);
            return;
        }
    commands_.emplace_back(name, std::move(command));
}

void WebCommandLoop::addWorkStep(WebWorkStep step) { steps_.push_back(std::move(step)); }

void WebCommandLoop::setInterception(std::function<bool(WebCommandContext&, const std::string&)> interception) {
    interception_ = std::move(interception);
}

void WebCommandLoop::run() {
    for (;;) {
        if (checkTimeoutAndExit()) return;
        // A false step skips sendAnswer(), so the request stays outstanding and the answer keeps
        // what was built. The step must have used up its input first: selectComponents() empties
        // the selection before it returns false, otherwise the cycles would repeat without
        // reaching the wait.
        if (!runWorkSteps()) continue;
        sendAnswer();
        try {
            // A cancel the job has not taken yet is the job's to take, not a reason to end.
            transport_.wait(state_.jobExists(), [this] { return state_.catalogueLoading(); });
        } catch (const WebUiTransport::timeout&) {
            // The decision is left to checkTimeoutAndExit(), which the next cycle calls first.
            state_.timeoutPending = true;
            continue;
        }
        const std::string request = transport_.get();
        if (logLevelReachesAnyOutput(3)) {
            LogLine(3) << "DEBUG: web_ui: command arrives:\n" << maskedForLog(request, state_.secretSettings);
            LogLine(3) << "  =======";
        }
        // Set before the command runs, because a command may call answerNow(). That clears the
        // flag again, and the next cycle then does not answer the same request twice.
        outstanding_ = true;
        dispatch(request);
    }
}

bool WebCommandLoop::checkTimeoutAndExit() {
    if (state_.timeoutPending) {
        state_.timeoutPending = false;
        // While the installation runs the pages stay quiet: the loop waits again.
        if (!state_.jobActive()) throw WebUiTransport::timeout();
    }
    if (!state_.exitRequested) return false;
    // run() returns before its own sendAnswer(), so the answer to "exit" has to leave here.
    sendAnswer();
    std::this_thread::sleep_for(timing_.slice);
    return true;
}

bool WebCommandLoop::runWorkSteps() {
    for (const WebWorkStep& step : steps_)
        if (!step(state_, protocol_)) return false;
    return true;
}

void WebCommandLoop::sendAnswer() {
    // The first cycle, and one that follows a timed-out wait, has no request to answer and just
    // starts a fresh answer.
    if (outstanding_) {
        transport_.answer(protocol_.getAnswer());
        outstanding_ = false;
    }
    protocol_.newAnswer();
}

void WebCommandLoop::dispatch(const std::string& text) {
    try {
        TiXmlDocument document;
        tinybind::parseText(document, text);
        // A document that parses but holds no element gives a null root too, so both cases end in
        // the same refusal.
        TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
        if (!root) throw webRefusal("no XML root node in request package");
        if (root->ValueStr() != "request") throw webRefusal("XML root node in request must have named 'request'.");
        runCommand(tinybind::Element(root));
    } catch (const WebBadPage&) {
        protocol_.sendBadPage(state_.pages.current());
    } catch (const tinybind::err& failure) {
        protocol_.sendError(failure.message, "user");
    } catch (const error& failure) {
        protocol_.sendError(failure.text(), failure.className());
    }
}

void WebCommandLoop::runCommand(const tinybind::Element& request) {
    const tinybind::Element command = request.child("command");
    const std::string name = command.attribute("value");
    // The context refers to objects that live for this call only. A command must copy whatever a
    // later work step needs into the state.
    WebCommandContext context{state_, protocol_, request, command};
    // The interception comes before the lookup, so it can also answer names that are not in the
    // table.
    if (interception_ && interception_(context, name)) return;
    for (const auto& [known, body] : commands_)
        if (known == name) return body(context);
    throw webRefusal("Unknown command '" + name + "'");
}
