// zolvane-machine file: hold a file of the machine open from outside the program.
//   file hold [--share r,w,d|none] [--access read|write|all] PATH
//                    open PATH (an existing file) with the access and share mode given (default:
//                    read access, sharing reading and writing but not deleting), print
//                    "holding PATH" and keep the handle until killed; "busy PATH (error N)" and
//                    exit 1 when the open fails.
#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "system/handle_owners.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void requestFileRelease(int) { terminationRequested = 1; }

DWORD shareOption(const ParsedArguments& parsed) {
    std::string text = parsed.get("share", "r,w");
    if (text == "none") return 0;
    DWORD share = 0;
    std::istringstream letters(text);
    std::string letter;
    while (std::getline(letters, letter, ',')) {
        if (letter == "r")
            share |= FILE_SHARE_READ;
        else if (letter == "w")
            share |= FILE_SHARE_WRITE;
        else if (letter == "d")
            share |= FILE_SHARE_DELETE;
        else
            throw UsageError("--share takes r, w and d joined by commas, or none");
    }
    return share;
}

DWORD accessOption(const ParsedArguments& parsed) {
    std::string text = parsed.get("access", "read");
    if (text == "read") return GENERIC_READ;
    if (text == "write") return GENERIC_WRITE;
    if (text == "all") return GENERIC_ALL;
    throw UsageError("--access takes read, write or all");
}

int hold(const std::string& path, DWORD access, DWORD share) {
    std::wstring widePath = platform::fromUtf8(path);
    const KernelHandle file(CreateFileW(widePath.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        std::cout << "busy " << path << " (error " << GetLastError() << ")" << std::endl;
        return kFailure;
    }
    std::cout << "holding " << path << std::endl;
    std::signal(SIGTERM, requestFileRelease);
    std::signal(SIGINT, requestFileRelease);
    while (!terminationRequested) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return kSuccess;
}

int runFile(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root", "share", "access"});
    if (parsed.positional.size() != 2 || parsed.positional[0] != "hold") throw UsageError("give: hold PATH");
    machineOption(parsed);
    return hold(parsed.positional[1], accessOption(parsed), shareOption(parsed));
}

const CommandRegistration registration({
    "file",
    "file hold [--root DIR] [--share r,w,d|none] [--access read|write|all] PATH",
    "open a file with a share mode and hold it until killed",
    runFile,
});

}  // namespace

}  // namespace zmachine
