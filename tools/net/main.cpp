// net.exe of the emulated machine: "net start NAME" and "net stop NAME" through the machine's
// service manager, with the texts and exit codes administrators and scripts know from Windows
// (0 done, 2 refused or failed, 1 a command line it does not take). Starting a service starts
// the services it depends on first; stopping one stops its running dependents first, as when
// the question about them is answered yes.
#include <cctype>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "system/service_control.h"
#include "system/vexception.h"

namespace {

constexpr int kDone = 0;
constexpr int kSyntax = 1;
constexpr int kRefused = 2;

// Through C's streams, not the C++ ones: a usage answer then sets up no stream of its own.
void say(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

int refuse(const std::string& text, int helpMessage) {
    say(stderr, text + "\n\nMore help is available by typing NET HELPMSG " + std::to_string(helpMessage) + ".\n\n");
    return kRefused;
}

int syntax() {
    say(stdout, "The syntax of this command is:\n\nNET\n    [ START | STOP ] service\n\n");
    return kSyntax;
}

std::string displayNameOf(const std::wstring& name) {
    const std::wstring display = service::serviceDisplayName(name);
    return platform::toUtf8(display.empty() ? name : display);
}

// Stops one service (the services depending on it first, without a word) and says so.
void stopAnnounced(const std::wstring& name) {
    const std::string display = displayNameOf(name);
    say(stdout, "The " + display + " service is stopping.\n");
    service::startStopService(name, false);
    say(stdout, "The " + display + " service was stopped successfully.\n\n");
}

int start(const std::wstring& name) {
    if (service::isActive(name)) return refuse("The requested service has already been started.", 2182);
    const std::string display = displayNameOf(name);
    say(stdout, "The " + display + " service is starting.\n");
    try {
        service::startStopService(name, true);
    } catch (const vexception& failure) {
        say(stderr, "The " + display + " service could not be started.\n\n" + failure.narrowText() + "\n\n");
        return kRefused;
    }
    say(stdout, "The " + display + " service was started successfully.\n\n");
    return kDone;
}

int stop(const std::wstring& name) {
    const std::string display = displayNameOf(name);
    SERVICE_STATUS status{};
    service::queryStatusService(status, name);
    if (status.dwCurrentState == SERVICE_STOPPED) return refuse("The " + display + " service is not started.", 3521);
    std::list<std::wstring> dependents;
    service::dependentServices(dependents, name, SERVICE_ACTIVE);
    try {
        for (const std::wstring& dependent : dependents) stopAnnounced(dependent);
        stopAnnounced(name);
    } catch (const vexception& failure) {
        say(stderr, "The " + display + " service could not be stopped.\n\n" + failure.narrowText() + "\n\n");
        return kRefused;
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // "/y" and "/yes" answer the question about dependent services, which is always yes here.
        if (argument != "/y" && argument != "/Y" && argument != "/yes" && argument != "/YES")
            arguments.push_back(argument);
    }
    if (arguments.size() != 2) return syntax();
    std::string verb = arguments[0];
    for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (verb != "start" && verb != "stop") return syntax();
    const std::wstring name = platform::fromUtf8(arguments[1]);
    try {
        if (!service::exist(name)) return refuse("The service name is invalid.", 2185);
        return verb == "start" ? start(name) : stop(name);
    } catch (const vexception& failure) {
        say(stderr, "System error.\n\n" + failure.narrowText() + "\n\n");
        return kRefused;
    }
}
