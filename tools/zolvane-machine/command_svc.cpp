// zolvane-machine svc: create, control and inspect the machine's services through the service calls.
//   svc create NAME [options]   a stopped service (options below)
//   svc start|stop|pause|continue NAME
//                               sends the request and prints the state reached ("RUNNING", ...)
//   svc status NAME             "key=value" lines: name, display, state, state_code, start, type,
//                               group, dependencies, binary, pid, exit_code, checkpoint, wait_hint
//   svc delete NAME             marks the service for deletion (gone once it is stopped)
//   svc list                    "NAME<TAB>STATE" per service, by name
// Exit 0 success, 1 failure (with the Win32 code on standard error), 2 usage.
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "platform/services/service_manager.h"
#include "system/handle_owners.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

// A failed service call, reported with its Win32 code and text (exit 1).
struct ServiceFailure : std::runtime_error {
    ServiceFailure(const std::string& what, DWORD code) : std::runtime_error(describe(what, code)) {}

    // Puts the number ahead of the system text, so a code the system has no text for is still
    // reported. With text, code 5 on a start reads "start 'x': error 5 (...)"; without it the
    // message ends after the 5.
    static std::string describe(const std::string& what, DWORD code) {
        wchar_t text[512] = {};
        std::string message = what + ": error " + std::to_string(code);
        // System messages may contain placeholders such as %1, and no arguments are passed to fill
        // them. FORMAT_MESSAGE_IGNORE_INSERTS keeps them as plain text instead of having the call
        // look for arguments.
        if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512,
                           nullptr)) {
            // System messages usually end in a line break, which would push the closing
            // parenthesis onto a line of its own.
            std::wstring line(text);
            while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
            message += " (" + platform::toUtf8(line) + ")";
        }
        return message;
    }
};

// These words are what control, status and list print, so scripts that read the output depend on
// the exact spelling.
const char* stateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED: return "STOPPED";
        case SERVICE_START_PENDING: return "START_PENDING";
        case SERVICE_STOP_PENDING: return "STOP_PENDING";
        case SERVICE_RUNNING: return "RUNNING";
        case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
        case SERVICE_PAUSED: return "PAUSED";
        default: return "UNKNOWN";
    }
}

// Knows two more start types than parseStartType accepts: boot and system can be shown by status
// but not asked for in create.
const char* startName(DWORD startType) {
    switch (startType) {
        case SERVICE_BOOT_START: return "boot";
        case SERVICE_SYSTEM_START: return "system";
        case SERVICE_AUTO_START: return "auto";
        case SERVICE_DEMAND_START: return "demand";
        case SERVICE_DISABLED: return "disabled";
        default: return "unknown";
    }
}

// create passes "demand" when --start is absent, so an empty text gets here only from an explicit
// empty value, and is refused. The match is case-sensitive.
DWORD parseStartType(const std::string& text) {
    if (text == "auto") return SERVICE_AUTO_START;
    if (text == "demand") return SERVICE_DEMAND_START;
    if (text == "disabled") return SERVICE_DISABLED;
    throw UsageError("--start takes auto, demand or disabled, not '" + text + "'");
}

// Returns the fallback only when the option is absent; an option given with an empty value is an
// error.
DWORD parseMilliseconds(const ParsedArguments& parsed, const std::string& option, DWORD fallback) {
    if (!parsed.has(option)) return fallback;
    const std::string text = parsed.get(option);
    // Checked before std::stoul, which would accept leading blanks and a sign and turn "-5" into a
    // huge number. Nine digits give at most 999999999, which fits a DWORD, so the conversion can
    // neither throw nor truncate. Leading zeros count towards the nine.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        throw UsageError("--" + option + " takes a number of milliseconds, not '" + text + "'");
    return static_cast<DWORD>(std::stoul(text));
}

// "A,B,+G" into the double-NUL list CreateServiceW takes.
std::wstring dependencyList(const std::string& commaList) {
    // "A,B" becomes A NUL B NUL NUL. Empty entries, as in "A,,B", are skipped because an empty
    // string in the middle would end the list early. The NUL is appended as a character, since a
    // wide literal holding just a NUL would add nothing. With no entries the result is one NUL,
    // followed by the terminator of c_str().
    std::wstring list;
    std::stringstream entries(commaList);
    std::string entry;
    while (std::getline(entries, entry, ','))
        if (!entry.empty()) list += platform::fromUtf8(entry) + L'\0';
    return list + L'\0';
}

ServiceHandle openManager(DWORD access) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
    if (!manager) throw ServiceFailure("OpenSCManager", GetLastError());
    return manager;
}

// The access asked for here limits what the handle can do later: status opens with the two query
// rights, remove with DELETE alone. A new call on the handle may need a wider mask at the caller.
ServiceHandle openService(const ServiceHandle& manager, const std::string& name, DWORD access) {
    ServiceHandle service(OpenServiceW(manager.get(), platform::fromUtf8(name).c_str(), access));
    if (!service) throw ServiceFailure("open service '" + name + "'", GetLastError());
    return service;
}

std::string singleName(const ParsedArguments& parsed, const std::string& action) {
    // The action itself is positional[0], so exactly one name makes two: "svc stop" and "svc stop
    // A B" both fail here.
    if (parsed.positional.size() != 2) throw UsageError("svc " + action + " takes one service name");
    return parsed.positional[1];
}

int create(const ParsedArguments& parsed) {
    // All options are converted before the manager is opened, so a usage error in any of them
    // leaves no service behind.
    const std::string name = singleName(parsed, "create");
    const std::wstring wideName = platform::fromUtf8(name);
    // Without --binary, a service named "abc" gets C:\Windows\System32\abc.exe. The test is for
    // presence, so an explicit empty value is passed on as it is and does not select this default.
    const std::wstring binary = parsed.has("binary") ? platform::fromUtf8(parsed.get("binary"))
                                                     : L"C:\\Windows\\System32\\" + wideName + L".exe";
    const std::wstring display = platform::fromUtf8(parsed.get("display", name));
    const std::wstring group = platform::fromUtf8(parsed.get("group"));
    const std::wstring dependencies = dependencyList(parsed.get("depend"));
    const DWORD startType = parseStartType(parsed.get("start", "demand"));
    const DWORD startDelay = parseMilliseconds(parsed, "start-delay-ms", 0);
    const DWORD stopDelay = parseMilliseconds(parsed, "stop-delay-ms", 0);
    const DWORD waitHint = parseMilliseconds(parsed, "wait-hint-ms", services::kDefaultWaitHintMs);

    const ServiceHandle manager = openManager(SC_MANAGER_CREATE_SERVICE);
    ServiceHandle service(CreateServiceW(manager.get(), wideName.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL, binary.c_str(),
                                         group.c_str(), nullptr, dependencies.c_str(), nullptr, nullptr));
    if (!service.get()) throw ServiceFailure("create service '" + name + "'", GetLastError());

    // How the emulated service behaves is no part of its Windows configuration.
    services::updateServices([&](services::ServiceMap& database) {
        // Must come after CreateServiceW has succeeded: at() throws when the key is absent. The
        // key is built from the same wide name that was passed to the call.
        services::ServiceRecord& record = database.at(services::serviceKey(wideName));
        record.startDelayMs = startDelay;
        record.stopDelayMs = stopDelay;
        record.waitHintMs = waitHint;
        // Flags are stored with an empty value, so their presence is what counts. The last one is
        // inverted: a service accepts pause unless --no-pause is given.
        record.stuckStop = parsed.has("stuck-stop");
        record.runProgram = parsed.has("run-program");
        record.acceptsPause = !parsed.has("no-pause");
        return true;
    });
    std::cout << name << "\n";
    return kSuccess;
}

SERVICE_STATUS_PROCESS queryStatus(const ServiceHandle& service, const std::string& name) {
    // This information level fills a structure of fixed size, so one call is enough and the needed
    // size is not used afterwards.
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                              &needed))
        throw ServiceFailure("query status of '" + name + "'", GetLastError());
    return status;
}

// Start has its own call; the other three actions are control codes sent through ControlService.
// runSvc lets only these four actions in, so the final branch of the code selection can only mean
// continue.
int control(const ParsedArguments& parsed, const std::string& action) {
    const std::string name = singleName(parsed, action);
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    const ServiceHandle service = openService(manager, name, SERVICE_ALL_ACCESS);
    if (action == "start") {
        if (!StartServiceW(service.get(), 0, nullptr)) throw ServiceFailure("start '" + name + "'", GetLastError());
    } else {
        const DWORD code = action == "stop"    ? SERVICE_CONTROL_STOP
                           : action == "pause" ? SERVICE_CONTROL_PAUSE
                                               : SERVICE_CONTROL_CONTINUE;
        // ControlService requires a place for a status, but the state printed comes from the query
        // below, which also serves start.
        SERVICE_STATUS ignored{};
        if (!ControlService(service.get(), code, &ignored))
            throw ServiceFailure(action + " '" + name + "'", GetLastError());
    }
    // Queried once, with no waiting, so a service still in transition is printed with a pending
    // state such as STOP_PENDING.
    std::cout << stateName(queryStatus(service, name).dwCurrentState) << "\n";
    return kSuccess;
}

// The reverse of dependencyList: A NUL B NUL NUL becomes "A,B". Each step moves past an entry and
// its NUL, and the empty entry at the end stops the loop. A null pointer gives an empty string.
std::string joined(LPCWSTR multiString) {
    std::string out;
    for (LPCWSTR entry = multiString; entry && *entry; entry += std::wcslen(entry) + 1)
        out += (out.empty() ? "" : ",") + platform::toUtf8(entry);
    return out;
}

int status(const ParsedArguments& parsed) {
    const std::string name = singleName(parsed, "status");
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    const ServiceHandle service = openService(manager, name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    const SERVICE_STATUS_PROCESS state = queryStatus(service, name);
    DWORD needed = 0;
    // Called with no buffer just to learn the size, so its failure is expected and ignored. A real
    // error, such as a service that cannot be read, shows up in the second call.
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    // The string pointers in the configuration point into this same buffer, so it has to stay
    // alive and unchanged until everything below is printed.
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed))
        throw ServiceFailure("query configuration of '" + name + "'", GetLastError());

    std::cout << "name=" << name << "\n"
              << "display=" << platform::toUtf8(config->lpDisplayName) << "\n"
              << "state=" << stateName(state.dwCurrentState) << "\n"
              << "state_code=" << state.dwCurrentState << "\n"
              << "start=" << startName(config->dwStartType) << "\n"
              << "type=" << config->dwServiceType << "\n"
              << "group=" << platform::toUtf8(config->lpLoadOrderGroup) << "\n"
              << "dependencies=" << joined(config->lpDependencies) << "\n"
              << "binary=" << platform::toUtf8(config->lpBinaryPathName) << "\n"
              << "pid=" << state.dwProcessId << "\n"
              << "exit_code=" << state.dwWin32ExitCode << "\n"
              << "checkpoint=" << state.dwCheckPoint << "\n"
              << "wait_hint=" << state.dwWaitHint << "\n";
    return kSuccess;
}

// Prints nothing on success, unlike create and control.
int remove(const ParsedArguments& parsed) {
    const std::string name = singleName(parsed, "delete");
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    const ServiceHandle service = openService(manager, name, DELETE);
    if (!DeleteService(service.get())) throw ServiceFailure("delete '" + name + "'", GetLastError());
    return kSuccess;
}

int list(const ParsedArguments& parsed) {
    if (parsed.positional.size() != 1) throw UsageError("svc list takes no service name");
    // Read once before the loop, so the states of all services are worked out for the same moment.
    const ULONGLONG now = GetTickCount64();
    // Reads the service database directly, without a manager handle. The order is that of the
    // map's keys, and an empty database prints nothing and still succeeds.
    services::readServices([&](const services::ServiceMap& database) {
        for (const auto& [key, record] : database)
            std::cout << platform::toUtf8(record.name) << "\t" << stateName(record.statusAt(now).dwCurrentState)
                      << "\n";
    });
    return kSuccess;
}

int runSvc(const std::vector<std::string>& arguments) {
    // The options of create are accepted for every action at this stage, so that a misplaced one
    // gets the more precise message below instead of "unknown option".
    const auto parsed = parseArguments(
        arguments,
        {"root", "display", "binary", "start", "depend", "group", "start-delay-ms", "stop-delay-ms", "wait-hint-ms"},
        {"stuck-stop", "run-program", "no-pause"});
    if (parsed.positional.empty())
        throw UsageError("give an action: create, start, stop, pause, continue, status, delete, list");
    // Called for its effect; the returned root is not needed. It selects and checks the machine,
    // so it has to run before any service call. A missing action is refused earlier, before a
    // default machine could be made.
    machineOption(parsed);
    const std::string action = parsed.positional[0];
    const bool creating = action == "create";
    // Has to name every option and flag parsed above except root. One left out here would be
    // silently ignored by the other actions.
    for (const char* option : {"display", "binary", "start", "depend", "group", "start-delay-ms", "stop-delay-ms",
                               "wait-hint-ms", "stuck-stop", "run-program", "no-pause"})
        if (!creating && parsed.has(option)) throw UsageError(std::string("--") + option + " belongs to svc create");
    if (creating) return create(parsed);
    if (action == "start" || action == "stop" || action == "pause" || action == "continue")
        return control(parsed, action);
    if (action == "status") return status(parsed);
    if (action == "delete") return remove(parsed);
    if (action == "list") return list(parsed);
    throw UsageError("unknown action '" + action + "'");
}

const CommandRegistration registration({
    "svc",
    "svc [--root DIR] create NAME [--display D] [--binary PATH] [--start auto|demand|disabled] [--depend A,B,+Group]"
    " [--group G] [--start-delay-ms N] [--stop-delay-ms N] [--wait-hint-ms N] [--stuck-stop] [--run-program]"
    " [--no-pause] | start|stop|pause|continue|status|delete NAME | list",
    "create, control and inspect services (--run-program runs the binary path through the host shell)",
    runSvc,
});

}  // namespace

}  // namespace zmachine
