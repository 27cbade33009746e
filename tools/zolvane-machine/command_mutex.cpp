// zolvane-machine mutex: take a named mutex of the machine from outside the program.
//   mutex hold [--timeout MS] NAME   take the mutex, print "holding NAME" (with " (abandoned)"
//                                    when its previous owner died owning it), hold it until killed
// A termination request (SIGTERM, SIGINT) releases the mutex before exiting with 0; a hard kill
// leaves it abandoned. With --timeout, a mutex not taken in time prints "busy NAME" and exits 1.
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "system/handle_owners.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void requestTermination(int) { terminationRequested = 1; }

DWORD timeoutOption(const ParsedArguments& parsed) {
    if (!parsed.has("timeout")) return INFINITE;
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(parsed.get("timeout"), &used);
        if (used == parsed.get("timeout").size() && value < INFINITE) return static_cast<DWORD>(value);
    } catch (const std::exception&) {
        // not a number at all: the same usage error as one out of range, below
    }
    throw UsageError("--timeout takes a number of milliseconds");
}

// Installed before "holding" is printed: a request that follows the line at once must find the
// handler, or the default action would end the process with the mutex abandoned.
void catchTerminationRequests() {
    std::signal(SIGTERM, requestTermination);
    std::signal(SIGINT, requestTermination);
}

void waitForTermination() {
    while (!terminationRequested) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int hold(const std::string& name, DWORD timeout) {
    const std::wstring wideName = platform::fromUtf8(name);
    catchTerminationRequests();
    const KernelHandle mutex(CreateMutexW(nullptr, FALSE, wideName.c_str()));
    if (!mutex)
        throw std::runtime_error("cannot create mutex '" + name + "' (error " + std::to_string(GetLastError()) + ")");
    const DWORD result = WaitForSingleObject(mutex.get(), timeout);
    if (result == WAIT_TIMEOUT) {
        std::cout << "busy " << name << std::endl;
        return kFailure;
    }
    if (result == WAIT_FAILED)
        throw std::runtime_error("cannot take mutex '" + name + "' (error " + std::to_string(GetLastError()) + ")");
    std::cout << "holding " << name << (result == WAIT_ABANDONED ? " (abandoned)" : "") << std::endl;
    waitForTermination();
    ReleaseMutex(mutex.get());
    return kSuccess;
}

int runMutex(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root", "timeout"});
    if (parsed.positional.size() != 2 || parsed.positional[0] != "hold") throw UsageError("give: hold NAME");
    machineOption(parsed);
    return hold(parsed.positional[1], timeoutOption(parsed));
}

const CommandRegistration registration({
    "mutex",
    "mutex hold [--root DIR] [--timeout MS] NAME",
    "take a named mutex and hold it until killed (SIGTERM releases it, SIGKILL abandons it)",
    runMutex,
});

}  // namespace

}  // namespace zmachine
