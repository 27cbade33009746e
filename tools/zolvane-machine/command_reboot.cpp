// zolvane-machine reboot: what a restart of Windows does to the machine's files. The renames and
// removals asked for with MOVEFILE_DELAY_UNTIL_REBOOT are carried out in the order they were
// asked for and then forgotten: a removal deletes a file or an empty directory, a rename moves
// the file (over an existing target only when that was allowed). One line per operation:
//   removed PATH | moved SOURCE to TARGET | failed SOURCE (error N)
// A restart ends every program, so run it when no program of the machine runs any more.
// Exit 0; 1 when an operation failed (the others are still carried out); 2 usage.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

namespace fs = std::filesystem;

struct PendingOperation {
    std::wstring source;
    std::wstring target;  // empty for a removal
    bool replace = false;
};

BOOL carryOut(const PendingOperation& operation) {
    if (!operation.target.empty())
        return MoveFileExW(operation.source.c_str(), operation.target.c_str(),
                           operation.replace ? MOVEFILE_REPLACE_EXISTING : 0);
    DWORD attributes = GetFileAttributesW(operation.source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryW(operation.source.c_str());
    return DeleteFileW(operation.source.c_str());
}

PendingOperation parse(const std::string& line) {
    PendingOperation operation;
    std::size_t tab = line.find('\t');
    operation.source = platform::fromUtf8(line.substr(0, tab));
    std::string target = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (!target.empty() && target[0] == '!') {
        operation.replace = true;
        target.erase(0, 1);
    }
    operation.target = platform::fromUtf8(target);
    return operation;
}

int runReboot(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root"});
    if (!parsed.positional.empty()) throw UsageError("reboot takes no arguments");
    fs::path root = machineOption(parsed);
    fs::path list = root / "kernel" / "pending-file-renames";
    // Taken away first: what is asked for while the list is worked off waits for the next restart.
    fs::path taken = list;
    taken += ".rebooting";
    std::error_code missing;
    fs::rename(list, taken, missing);
    if (missing) return kSuccess;

    int result = kSuccess;
    std::ifstream in(taken, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        PendingOperation operation = parse(line);
        std::string source = platform::toUtf8(operation.source);
        if (!carryOut(operation)) {
            std::cout << "failed " << source << " (error " << GetLastError() << ")\n";
            result = kFailure;
        } else if (operation.target.empty()) {
            std::cout << "removed " << source << "\n";
        } else {
            std::cout << "moved " << source << " to " << platform::toUtf8(operation.target) << "\n";
        }
    }
    in.close();
    fs::remove(taken);
    return result;
}

const CommandRegistration registration({
    "reboot",
    "reboot [--root DIR]",
    "carry out the file renames and removals pending until the next restart",
    runReboot,
});

}  // namespace

}  // namespace zmachine
