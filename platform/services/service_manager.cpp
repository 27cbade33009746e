// The service control calls over the service database.
#include "platform/services/service_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include <unistd.h>

#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

// What a handle stands for: the manager, or one service by its key, with the access granted.
struct ScHandleObject {
    // newHandle fills this struct by position, so the order of the three fields matters. A manager
    // handle leaves `key` empty.
    bool isManager = false;
    // Handles keep the key and no pointer to a record, so each call looks the service up again and
    // can find that it has gone since the handle was opened.
    std::wstring key;
    // Stored after mapping. The generic bits stay set next to the specific ones, and later checks
    // test only the specific ones.
    DWORD access = 0;
};

namespace services {

namespace {

using platform::fail;
using platform::Win32Failure;

// Serves as an end tick that is not reached, for a service stuck while stopping, and as the
// starting value when startGroup looks for a minimum.
constexpr ULONGLONG kNever = std::numeric_limits<ULONGLONG>::max();
// Counted in characters without the terminator: a name of 256 passes, one of 257 is refused.
constexpr size_t kMaxServiceNameLength = 256;

// Generic rights as the manager maps them onto service rights.
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;

// Only adds bits, so specific rights asked for beside a generic one survive. For example
// 0x20000000 becomes 0x20000070: start (0x10), stop (0x20) and pause/continue (0x40) are added.
DWORD mapServiceAccess(DWORD access) {
    if (access & (kGenericAll | kMaximumAllowed)) access |= SERVICE_ALL_ACCESS;
    if (access & kGenericRead)
        access |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS;
    if (access & kGenericWrite) access |= SERVICE_CHANGE_CONFIG;
    if (access & kGenericExecute) access |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE;
    return access;
}

// Works like mapServiceAccess. The right CreateServiceW tests, SC_MANAGER_CREATE_SERVICE, can be
// named directly or come from generic write, generic all or maximum allowed.
DWORD mapManagerAccess(DWORD access) {
    if (access & (kGenericAll | kMaximumAllowed)) access |= SC_MANAGER_ALL_ACCESS;
    if (access & kGenericRead) access |= SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
    if (access & kGenericWrite) access |= SC_MANAGER_CREATE_SERVICE;
    return access;
}

// ---- handles ----------------------------------------------------------------------------------------

std::mutex handlesMutex;
// Guarded by handlesMutex. Membership is what makes a handle valid: a pointer is looked for here
// before it is dereferenced, so a closed handle is refused without its freed memory being read.
std::set<ScHandleObject*> openHandles;

// The object belongs to the set of open handles from here on, and CloseServiceHandle is the place
// that deletes it.
SC_HANDLE newHandle(bool isManager, const std::wstring& key, DWORD access) {
    auto* object = new ScHandleObject{isManager, key, access};
    std::lock_guard lock(handlesMutex);
    openHandles.insert(object);
    return object;
}

// A copy of what the handle stands for; raises 6 for a handle that is not open or not of the kind.
ScHandleObject lookUp(SC_HANDLE handle, bool wantManager) {
    // The lock covers both the test and the copy. Otherwise another thread could close the handle,
    // and delete the object, between the two.
    std::lock_guard lock(handlesMutex);
    // The membership test has to come first: the short circuit keeps `handle->isManager` from
    // being read through an unknown pointer.
    if (!openHandles.count(handle) || handle->isManager != wantManager) throw Win32Failure{ERROR_INVALID_HANDLE};
    return *handle;
}

// All bits of `neededAccess` must be present, not just one. A handle with 0x14 (query status and
// start) asked for stop (0x20) raises 5. The copy it returns stays usable even if the handle is
// closed meanwhile.
ScHandleObject serviceHandle(SC_HANDLE handle, DWORD neededAccess) {
    ScHandleObject object = lookUp(handle, false);
    if ((object.access & neededAccess) != neededAccess) throw Win32Failure{ERROR_ACCESS_DENIED};
    return object;
}

// True while this process holds another handle to the service than `except`.
bool otherHandleOpen(const std::wstring& key, SC_HANDLE except) {
    std::lock_guard lock(handlesMutex);
    return std::any_of(openHandles.begin(), openHandles.end(), [&](ScHandleObject* object) {
        // Manager handles are left out because they stand for no service. With `except` null,
        // every open handle to the service counts.
        return object != except && !object->isManager && object->key == key;
    });
}

// Runs a call's body: Win32Failure sets its code, a broken database answers 13.
template <class Body>
BOOL runCall(Body&& body) {
    // The database error is translated inside the guarded body, so both kinds of failure leave by
    // the same route. A body that returns early without throwing counts as success;
    // QueryServiceConfigW and CloseServiceHandle rely on that.
    return platform::guarded(FALSE, [&]() -> BOOL {
        try {
            body();
            return TRUE;
        } catch (const ServiceStoreError&) {
            throw Win32Failure{ERROR_INVALID_DATA};
        }
    });
}

// Every transition tick in a record is on this millisecond clock, so ticks may only be compared
// with values from here.
ULONGLONG now() { return GetTickCount64(); }

// Settles the record at the current tick before handing it out, so callers branch on its present
// state and not on the one last stored. The reference points into the map and holds only while the
// entry is not erased.
ServiceRecord& recordOf(ServiceMap& database, const std::wstring& key) {
    auto found = database.find(key);
    if (found == database.end()) throw Win32Failure{ERROR_SERVICE_DOES_NOT_EXIST};
    found->second.settle(now());
    return found->second;
}

// ---- names and configuration checks --------------------------------------------------------------------

void checkServiceName(LPCWSTR name) {
    // Null is tested before the text is read; a null and an empty name get the same code.
    if (!name || !*name) throw Win32Failure{ERROR_INVALID_NAME};
    const std::wstring text(name);
    if (text.size() > kMaxServiceNameLength) throw Win32Failure{ERROR_INVALID_NAME};
    // Slashes and control characters are refused; spaces and other punctuation pass.
    for (wchar_t c : text)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) throw Win32Failure{ERROR_INVALID_NAME};
}

bool isDriverType(DWORD type) { return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER; }

// Checks the three values together, because which start types are allowed depends on the service
// type. ChangeServiceConfigW therefore passes the merged values, not just the ones the caller
// changed.
void checkTypes(DWORD serviceType, DWORD startType, DWORD errorControl) {
    // The interactive flag is taken off first so that 0x110 is recognised as an own-process
    // service (0x10).
    const DWORD win32Type = serviceType & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
    const bool interactive = serviceType & SERVICE_INTERACTIVE_PROCESS;
    const bool win32 = win32Type == SERVICE_WIN32_OWN_PROCESS || win32Type == SERVICE_WIN32_SHARE_PROCESS;
    // The types are compared for equality, so combinations such as 0x30 (own and shared process
    // together) fail. A driver type with the interactive flag, such as 0x101, fails too.
    if (!win32 && !(isDriverType(serviceType) && !interactive)) throw Win32Failure{ERROR_INVALID_PARAMETER};
    if (startType > SERVICE_DISABLED) throw Win32Failure{ERROR_INVALID_PARAMETER};
    // Boot start (0) and system start (1) lie below SERVICE_AUTO_START (2) and are left to
    // drivers.
    if (startType < SERVICE_AUTO_START && !isDriverType(serviceType)) throw Win32Failure{ERROR_INVALID_PARAMETER};
    if (errorControl > SERVICE_ERROR_CRITICAL) throw Win32Failure{ERROR_INVALID_PARAMETER};
}

// Reads a list of texts that ends with an empty one: "A\0B\0\0" gives A and B. The caller must
// supply the second terminator, since the loop stops at nothing else. Null and an empty list both
// give no entries.
std::vector<std::wstring> dependencyList(LPCWSTR list) {
    std::vector<std::wstring> entries;
    if (!list) return entries;
    for (LPCWSTR entry = list; *entry; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
    return entries;
}

// Finds only a service that names itself. Longer loops are found when a service is started,
// through `chain` in startRecord, and a name that does not exist yet is accepted here.
void checkDependencies(const std::wstring& name, const std::vector<std::wstring>& dependencies) {
    for (const std::wstring& entry : dependencies) {
        if (ServiceRecord::isGroupEntry(entry)) {
            // A group entry is one prefix character followed by the group's name, so a length of 1
            // means that the name is empty.
            if (entry.size() == 1) throw Win32Failure{ERROR_INVALID_PARAMETER};
        } else if (platform::equalsNoCase(entry, name)) {
            throw Win32Failure{ERROR_CIRCULAR_DEPENDENCY};
        }
    }
}

// 1078 when another service has the display name as its name or display name.
void checkDisplayName(const ServiceMap& database, const std::wstring& key, const std::wstring& displayName) {
    for (const auto& [otherKey, other] : database) {
        // The service's own entry is skipped, so it may keep its display name or take its own
        // service name as one.
        if (otherKey == key) continue;
        if (platform::equalsNoCase(other.name, displayName) || platform::equalsNoCase(other.displayName, displayName))
            throw Win32Failure{ERROR_DUPLICATE_SERVICE_NAME};
    }
}

bool isLocalMachine(LPCWSTR machineName) {
    if (!machineName || !*machineName) return true;
    std::wstring name(machineName);
    // The literal is two backslashes, so "\\localhost" is compared as "localhost".
    if (name.rfind(L"\\\\", 0) == 0) name.erase(0, 2);
    return name == L"." || platform::equalsNoCase(name, L"localhost") ||
           platform::equalsNoCase(name, platform::fromUtf8(machine::config("computer_name", "ZOLVANE-SRV")));
}

// ---- starting ----------------------------------------------------------------------------------------

bool runsOrComesUp(DWORD state) { return state != SERVICE_STOPPED && state != SERVICE_STOP_PENDING; }

// The tick at which an active service is (or was) running.
ULONGLONG readyTick(const ServiceRecord& record, ULONGLONG at) {
    // A service still starting is ready at the end of its transition; one that already runs counts
    // as ready at `at`.
    return record.state == SERVICE_START_PENDING ? record.transitionEnd : at;
}

// Declared ahead because starting is recursive: startRecord calls startDependency or startGroup,
// which call startRecord again for each stopped service they meet.
DWORD startRecord(ServiceMap& database, const std::wstring& key, std::vector<std::wstring>& chain);

// Brings one dependency up; the tick it is running at goes to `ready`. 0 or a Win32 code.
DWORD startDependency(ServiceMap& database, const std::wstring& entry, std::vector<std::wstring>& chain,
                      ULONGLONG& ready) {
    auto found = database.find(serviceKey(entry));
    if (found == database.end()) return ERROR_SERVICE_DEPENDENCY_DELETED;
    // This reference stays good through the recursion below, since starting services neither
    // erases nor moves map elements.
    ServiceRecord& dependency = found->second;
    dependency.settle(now());
    if (dependency.state == SERVICE_STOPPED) {
        const DWORD result = startRecord(database, found->first, chain);
        // A loop is passed up unchanged so that the first caller learns of it; other failures of
        // the dependency are folded into 1068.
        if (result == ERROR_CIRCULAR_DEPENDENCY) return result;
        if (result != NO_ERROR) return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // Reached also for a dependency that was not stopped to begin with. One that is still stopping
    // is not waited for and makes the start fail.
    if (!runsOrComesUp(dependency.state)) return ERROR_SERVICE_DEPENDENCY_FAIL;
    // `ready` only ever grows, so after several dependencies it holds the tick at which the
    // slowest of them runs.
    ready = std::max(ready, readyTick(dependency, now()));
    return NO_ERROR;
}

// A group is satisfied when at least one of its members runs after each stopped one was tried.
DWORD startGroup(ServiceMap& database, const std::wstring& group, const std::wstring& self,
                 std::vector<std::wstring>& chain, ULONGLONG& ready) {
    bool oneRuns = false;
    // Unlike single dependencies, a group is ready with its earliest member, so this is a minimum
    // that starts at the highest value.
    ULONGLONG groupReady = kNever;
    for (auto& [memberKey, member] : database) {
        // The service being started may belong to the group it depends on. It is skipped, as it
        // can neither satisfy its own dependency nor count as a loop because of it.
        if (memberKey == self || !platform::equalsNoCase(member.loadOrderGroup, group)) continue;
        // Starts at 0 because startDependency takes the maximum with what it is given; this way
        // the result is the tick of this member alone.
        ULONGLONG memberReady = 0;
        const DWORD result = startDependency(database, member.name, chain, memberReady);
        if (result == ERROR_CIRCULAR_DEPENDENCY) return result;
        // One member that fails does not spoil the group; the loop goes on and tries the others.
        if (result != NO_ERROR) continue;
        oneRuns = true;
        groupReady = std::min(groupReady, memberReady);
    }
    // Also the answer for a group without members. It keeps the initial kNever from getting into
    // `ready`.
    if (!oneRuns) return ERROR_SERVICE_DEPENDENCY_FAIL;
    // With `ready` at 4000 and members ready at 5000 and 3000, the group counts as ready at 3000
    // and `ready` stays 4000.
    ready = std::max(ready, groupReady);
    return NO_ERROR;
}

// Starts a stopped service after its dependencies; 0 or a Win32 code. Dependencies started on the
// way stay started when a later one fails, as they would on Windows.
DWORD startRecord(ServiceMap& database, const std::wstring& key, std::vector<std::wstring>& chain) {
    ServiceRecord& record = recordOf(database, key);
    if (record.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
    // Paused and pending services are refused here as well, since any state but stopped counts as
    // running.
    if (record.state != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    if (record.startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
    // A service on the chain is still stopped, because its state changes only after its
    // dependencies are up. If A needs B and B needs A, starting A puts A and B on the chain, and
    // the second attempt at A ends here.
    if (std::find(chain.begin(), chain.end(), key) != chain.end()) return ERROR_CIRCULAR_DEPENDENCY;

    // The chain holds just the services whose dependencies are being started now. It is popped on
    // failure too, because startGroup carries on with other members and a leftover key would look
    // like a loop to them.
    chain.push_back(key);
    ULONGLONG ready = now();
    // Walks a copy of the list, so the loop does not depend on the record while the recursion
    // changes the database.
    for (const std::wstring& entry : std::vector<std::wstring>(record.dependencies)) {
        const DWORD result = ServiceRecord::isGroupEntry(entry)
                                 ? startGroup(database, entry.substr(1), key, chain, ready)
                                 : startDependency(database, entry, chain, ready);
        if (result != NO_ERROR) {
            chain.pop_back();
            return result;
        }
    }
    chain.pop_back();

    ServiceRecord& started = database.at(key);  // the map does not move its elements
    const ULONGLONG start = now();
    started.transitionStart = start;
    // The start delay counts from the moment the last dependency runs. With the clock at 10000, a
    // dependency ready at 12000 and a delay of 3000, the service is pending until 15000.
    started.transitionEnd = ready + started.startDelayMs;
    started.settledState = SERVICE_RUNNING;
    // Without a delay or pending dependencies, `ready` was read no later than `start`, so the
    // service is running at once.
    started.state = started.transitionEnd > start ? SERVICE_START_PENDING : SERVICE_RUNNING;
    started.exitCode = NO_ERROR;
    started.processId = 0;
    if (started.runProgram) {
        try {
            // Launched right away, even when the record will report START_PENDING for some time
            // yet.
            started.processId = startServiceProgram(started);
        } catch (const ServiceStoreError&) {
            // Both states are set, so that a later settle does not turn the failed start into a
            // running service. The error is caught here so that the caller gets 2 and not the 13
            // of runCall.
            started.state = started.settledState = SERVICE_STOPPED;
            started.exitCode = ERROR_FILE_NOT_FOUND;
            return ERROR_FILE_NOT_FOUND;
        }
    }
    return NO_ERROR;
}

// ---- dependents ------------------------------------------------------------------------------------------

std::vector<std::wstring> directDependents(const ServiceMap& database, const ServiceRecord& record) {
    // Compares every entry of every service, and counts only dependencies by name: a service that
    // depends on a group is not a dependent of the group's members.
    std::vector<std::wstring> dependents;
    for (const auto& [key, other] : database)
        for (const std::wstring& entry : other.dependencies)
            if (!ServiceRecord::isGroupEntry(entry) && platform::equalsNoCase(entry, record.name)) {
                dependents.push_back(key);
                // Stops after the first match, so a service that lists the same dependency twice
                // appears once.
                break;
            }
    return dependents;
}

// Every service that depends on `key`, directly or not, each before the services it depends on
// (the reverse of the order they start in).
void collectDependents(const ServiceMap& database, const std::wstring& key, std::vector<std::wstring>& out,
                       std::set<std::wstring>& seen) {
    // If B needs A and C needs B, the call for A goes into B first, which adds C, and then adds B:
    // C, B. Stopping services in that order never meets a running dependent from the list.
    for (const std::wstring& dependent : directDependents(database, database.at(key))) {
        // Keeps a service reached along two paths from being listed twice, and ends the recursion
        // when dependencies form a loop.
        if (!seen.insert(dependent).second) continue;
        collectDependents(database, dependent, out, seen);
        out.push_back(dependent);
    }
}

std::vector<std::wstring> allDependents(const ServiceMap& database, const std::wstring& key) {
    std::vector<std::wstring> out;
    // The service itself counts as seen from the start, so a loop back to it does not list it
    // among its own dependents.
    std::set<std::wstring> seen{key};
    collectDependents(database, key, out, seen);
    return out;
}

// ---- controls -------------------------------------------------------------------------------------------

bool isPendingState(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

// Decides only which right the handle needs. Codes 128 to 255 get past this check, for example
// 200, but applyControl then answers 1052.
DWORD accessForControl(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP: return SERVICE_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
        case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
        default: break;
    }
    if (control >= 128 && control <= 255) return SERVICE_USER_DEFINED_CONTROL;
    throw Win32Failure{ERROR_INVALID_PARAMETER};
}

DWORD stopRecord(ServiceMap& database, const std::wstring& key) {
    // Comes before any change, so a refusal with 1051 leaves the record and its program as they
    // were. Dependents are not stopped here; the caller does that first, in the order
    // EnumDependentServicesW gives.
    for (const std::wstring& dependent : directDependents(database, database.at(key)))
        if (database.at(dependent).activeAt(now())) return ERROR_DEPENDENT_SERVICES_RUNNING;
    ServiceRecord& record = database.at(key);
    const ULONGLONG start = now();
    // A service that hangs while stopping keeps its program and process number, and its end tick
    // of kNever leaves it in STOP_PENDING.
    if (!record.stuckStop) {
        stopServiceProgram(record.processId);
        record.processId = 0;
    }
    record.settledState = SERVICE_STOPPED;
    record.transitionStart = start;
    record.transitionEnd = record.stuckStop ? kNever : start + record.stopDelayMs;
    record.state = SERVICE_STOP_PENDING;
    // With a stop delay of 0 the transition ends at `start`, so settling now lets the status
    // returned by this same call show the finished stop.
    record.settle(start);
    return NO_ERROR;
}

DWORD applyControl(ServiceMap& database, const std::wstring& key, DWORD control) {
    ServiceRecord& record = recordOf(database, key);
    if (record.state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    // Comes before the switch, so during a transition even an interrogate is refused with 1061.
    if (isPendingState(record.state)) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    switch (control) {
        case SERVICE_CONTROL_STOP: return stopRecord(database, key);
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            if (!record.acceptsPause) return ERROR_INVALID_SERVICE_CONTROL;
            // Both states change together and no transition is started, so pausing and continuing
            // take effect at once. Pausing a paused service succeeds and changes nothing.
            record.state = record.settledState = control == SERVICE_CONTROL_PAUSE ? SERVICE_PAUSED : SERVICE_RUNNING;
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_INVALID_SERVICE_CONTROL;  // the emulated services take no control of their own
    }
}

void copyStatus(const SERVICE_STATUS_PROCESS& from, LPSERVICE_STATUS to) {
    // ControlService passes its caller's pointer on unchecked and relies on this; the query calls
    // refuse null themselves.
    if (!to) return;
    to->dwServiceType = from.dwServiceType;
    to->dwCurrentState = from.dwCurrentState;
    to->dwControlsAccepted = from.dwControlsAccepted;
    to->dwWin32ExitCode = from.dwWin32ExitCode;
    to->dwServiceSpecificExitCode = from.dwServiceSpecificExitCode;
    to->dwCheckPoint = from.dwCheckPoint;
    to->dwWaitHint = from.dwWaitHint;
}

SERVICE_STATUS_PROCESS statusOf(const std::wstring& key) {
    SERVICE_STATUS_PROCESS status{};
    // Only reads: statusAt works out the status for the current tick, and the record in the const
    // map is not settled.
    readServices([&](const ServiceMap& database) {
        auto found = database.find(key);
        if (found == database.end()) throw Win32Failure{ERROR_SERVICE_DOES_NOT_EXIST};
        status = found->second.statusAt(now());
    });
    return status;
}

// ---- buffers of texts ---------------------------------------------------------------------------------

// Places texts after a fixed part of a caller's buffer.
class TextPacker {
public:
    // The texts start right behind the fixed part. The packer does not know how large the buffer
    // is, so callers must compare the full size with it before placing anything.
    TextPacker(BYTE* buffer, size_t fixedSize) : buffer_(buffer), used_(fixedSize) {}

    // Copies the characters (with their terminators) and returns where they went.
    LPWSTR place(const std::wstring& characters) {
        auto* at = reinterpret_cast<LPWSTR>(buffer_ + used_);
        // Copies exactly size() characters and adds no terminator, so texts must come from
        // terminated or multiString.
        std::copy(characters.begin(), characters.end(), at);
        used_ += characters.size() * sizeof(wchar_t);
        return at;
    }

private:
    BYTE* buffer_;
    size_t used_;
};

// The added null counts in size(), which lets bytesOf and TextPacker include it without special
// cases.
std::wstring terminated(const std::wstring& text) { return text + L'\0'; }

// The reverse of dependencyList: A and B become "A\0B\0\0", five characters. No entries give a
// single null, which reads back as an empty list.
std::wstring multiString(const std::vector<std::wstring>& entries) {
    std::wstring out;
    for (const std::wstring& entry : entries) out += terminated(entry);
    return out + L'\0';
}

size_t bytesOf(const std::wstring& characters) { return characters.size() * sizeof(wchar_t); }

}  // namespace

}  // namespace services

using namespace services;

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
    return platform::guarded<SC_HANDLE>(nullptr, [&]() -> SC_HANDLE {
        if (!isLocalMachine(machineName)) throw Win32Failure{RPC_S_SERVER_UNAVAILABLE};
        // A null name means the active database; the name is compared in any case.
        if (databaseName && !platform::equalsNoCase(databaseName, SERVICES_ACTIVE_DATABASEW))
            throw Win32Failure{ERROR_DATABASE_DOES_NOT_EXIST};
        machine::root();  // no machine, no manager
        return newHandle(true, std::wstring(), mapManagerAccess(desiredAccess));
    });
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
    SC_HANDLE handle = nullptr;
    // Stays true when the body fails before the lookup. The call then returns the null handle and
    // the error runCall has set is not overwritten with 1060.
    bool exists = true;
    runCall([&] {
        // Called just for its check; opening a service needs no particular right on the manager
        // handle.
        lookUp(manager, true);
        if (!serviceName || !*serviceName) throw Win32Failure{ERROR_INVALID_NAME};
        const std::wstring key = serviceKey(serviceName);
        readServices([&](const ServiceMap& database) { exists = database.count(key) != 0; });
        // Presence in the database is enough: a service marked for deletion can still be opened.
        if (exists) handle = newHandle(false, key, mapServiceAccess(desiredAccess));
    });
    // Whether a service is there is a common question: its absence is answered without an exception.
    return exists ? handle : fail<SC_HANDLE>(nullptr, ERROR_SERVICE_DOES_NOT_EXIST);
}

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                                DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                                LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,
                                LPCWSTR /*password*/) {
    SC_HANDLE handle = nullptr;
    runCall([&] {
        const ScHandleObject managerObject = lookUp(manager, true);
        if (!(managerObject.access & SC_MANAGER_CREATE_SERVICE)) throw Win32Failure{ERROR_ACCESS_DENIED};
        // All checks of the arguments come before the database is opened for update; only those
        // that need other records run inside it.
        checkServiceName(serviceName);
        if (!binaryPathName || !*binaryPathName) throw Win32Failure{ERROR_INVALID_PARAMETER};
        checkTypes(serviceType, startType, errorControl);

        ServiceRecord record;
        record.name = serviceName;
        record.displayName = displayName && *displayName ? displayName : serviceName;
        record.binaryPath = binaryPathName;
        record.loadOrderGroup = loadOrderGroup ? loadOrderGroup : L"";
        record.dependencies = dependencyList(dependencies);
        if (serviceStartName && *serviceStartName) record.account = serviceStartName;
        record.serviceType = serviceType;
        record.startType = startType;
        record.errorControl = errorControl;
        checkDependencies(record.name, record.dependencies);

        const std::wstring key = serviceKey(record.name);
        updateServices([&](ServiceMap& database) {
            auto existing = database.find(key);
            // An entry left over from an abandoned deletion is removed before the test for an
            // existing one, which would otherwise answer 1072 and keep the name blocked.
            if (existing != database.end() && existing->second.deletionAbandonedAt(now())) {
                database.erase(existing);
                existing = database.end();
            }
            if (existing != database.end())
                throw Win32Failure{static_cast<DWORD>(existing->second.markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                                                       : ERROR_SERVICE_EXISTS)};
            // Has to come before the new record is put in, so that a duplicate display name raises
            // 1078 without adding the service.
            checkDisplayName(database, key, record.displayName);
            database[key] = record;
            return true;
        });
        // Tags are not kept, so the caller's variable gets 0, matching what QueryServiceConfigW
        // reports.
        if (tagId) *tagId = 0;
        handle = newHandle(false, key, mapServiceAccess(desiredAccess));
    });
    return handle;
}

BOOL WINAPI DeleteService(SC_HANDLE service) {
    return runCall([&] {
        const ScHandleObject object = serviceHandle(service, DELETE);
        updateServices([&](ServiceMap& database) {
            ServiceRecord& record = recordOf(database, object.key);
            if (record.markedForDelete) throw Win32Failure{ERROR_SERVICE_MARKED_FOR_DELETE};
            // Only marks the service. It keeps its entry, and its state, until CloseServiceHandle
            // finds it stopped with no handle left in this process.
            record.markedForDelete = true;
            record.deletedBy = static_cast<long>(::getpid());
            return true;
        });
    });
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    return runCall([&] {
        ScHandleObject object;
        {
            std::lock_guard lock(handlesMutex);
            // Removing, copying and deleting happen under one lock, so no other thread can find
            // the object once it is being freed. The copy is needed because the key is used after
            // the delete.
            if (!openHandles.erase(handle)) throw Win32Failure{ERROR_INVALID_HANDLE};
            object = *handle;
            delete handle;
        }
        // This handle has already left the set, so there is none to except. The lock was released
        // above because otherHandleOpen takes it again and the mutex is not recursive.
        if (object.isManager || otherHandleOpen(object.key, nullptr)) return;
        // A service marked for deletion goes once it is stopped and nobody here holds it.
        updateServices([&](ServiceMap& database) {
            auto found = database.find(object.key);
            // False is returned wherever nothing was changed, true after a change.
            if (found == database.end() || !found->second.markedForDelete) return false;
            // A running service stays marked and the close still succeeds; a later close of a last
            // handle gets another chance to remove it.
            if (found->second.activeAt(now())) return false;
            database.erase(found);
            return true;
        });
    });
}

BOOL WINAPI StartServiceW(SC_HANDLE service, DWORD /*argumentCount*/, LPCWSTR* /*arguments*/) {
    return runCall([&] {
        const ScHandleObject object = serviceHandle(service, SERVICE_START);
        DWORD result = NO_ERROR;
        updateServices([&](ServiceMap& database) {
            std::vector<std::wstring> chain;
            // The code is carried out of the update and raised afterwards. Throwing inside would
            // abandon the update, although dependencies may already have been started. Success can
            // also mean START_PENDING, as the call does not wait.
            result = startRecord(database, object.key, chain);
            return true;
        });
        if (result != NO_ERROR) throw Win32Failure{result};
    });
}

BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    return runCall([&] {
        // The argument is evaluated first, so an unknown control raises 87 even when the handle is
        // invalid.
        const ScHandleObject object = serviceHandle(service, accessForControl(control));
        DWORD result = NO_ERROR;
        SERVICE_STATUS_PROCESS after{};
        updateServices([&](ServiceMap& database) {
            result = applyControl(database, object.key, control);
            // Read in the same update as the control, so no other change can slip in between the
            // two.
            after = database.at(object.key).statusAt(now());
            return true;
        });
        // Copied before the failure is raised: a refused control, such as 1061 while pending,
        // still tells the caller the current state.
        copyStatus(after, status);
        if (result != NO_ERROR) throw Win32Failure{result};
    });
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    return runCall([&] {
        const ScHandleObject object = serviceHandle(service, SERVICE_QUERY_STATUS);
        if (!status) throw Win32Failure{ERROR_INVALID_PARAMETER};
        copyStatus(statusOf(object.key), status);
    });
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize,
                                 LPDWORD bytesNeeded) {
    return runCall([&] {
        const ScHandleObject object = serviceHandle(service, SERVICE_QUERY_STATUS);
        if (infoLevel != SC_STATUS_PROCESS_INFO) throw Win32Failure{ERROR_INVALID_PARAMETER};
        if (!bytesNeeded) throw Win32Failure{ERROR_INVALID_PARAMETER};
        *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
        // The needed size has been stored by now, so a caller whose buffer is too small learns it
        // from the failed call.
        if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) throw Win32Failure{ERROR_INSUFFICIENT_BUFFER};
        const SERVICE_STATUS_PROCESS status = statusOf(object.key);
        // Copied as bytes because the caller's buffer is a plain byte pointer with no promise of
        // alignment.
        std::memcpy(buffer, &status, sizeof status);
    });
}

BOOL WINAPI QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufferSize,
                                LPDWORD bytesNeeded) {
    bool tooSmall = false;
    const BOOL done = runCall([&] {
        const ScHandleObject object = serviceHandle(service, SERVICE_QUERY_CONFIG);
        if (!bytesNeeded) throw Win32Failure{ERROR_INVALID_PARAMETER};
        ServiceRecord record;
        readServices([&](const ServiceMap& database) {
            auto found = database.find(object.key);
            if (found == database.end()) throw Win32Failure{ERROR_SERVICE_DOES_NOT_EXIST};
            // Copied out so that measuring and placing the texts work on one consistent record
            // after the read has ended.
            record = found->second;
        });
        const std::wstring binary = terminated(record.binaryPath), group = terminated(record.loadOrderGroup),
                           dependencies = multiString(record.dependencies), account = terminated(record.account),
                           display = terminated(record.displayName);
        // Must cover the same five texts that are placed below: one added there but not here would
        // be written past the size that was checked.
        const size_t needed = sizeof(QUERY_SERVICE_CONFIGW) + bytesOf(binary) + bytesOf(group) + bytesOf(dependencies) +
                              bytesOf(account) + bytesOf(display);
        *bytesNeeded = static_cast<DWORD>(needed);
        tooSmall = !config || bufferSize < needed;
        // Counts as success in runCall, so `done` is TRUE and the return below can tell this case
        // from a real failure, whose code it must keep.
        if (tooSmall) return;

        TextPacker packer(reinterpret_cast<BYTE*>(config), sizeof(QUERY_SERVICE_CONFIGW));
        config->dwServiceType = record.serviceType;
        config->dwStartType = record.startType;
        config->dwErrorControl = record.errorControl;
        config->dwTagId = 0;
        config->lpBinaryPathName = packer.place(binary);
        config->lpLoadOrderGroup = packer.place(group);
        config->lpDependencies = packer.place(dependencies);
        config->lpServiceStartName = packer.place(account);
        config->lpDisplayName = packer.place(display);
    });
    // The first of the usual two calls only asks for the size: answered without an exception.
    return done && tooSmall ? platform::fail(FALSE, ERROR_INSUFFICIENT_BUFFER) : done;
}

BOOL WINAPI ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                 LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                                 LPCWSTR serviceStartName, LPCWSTR /*password*/, LPCWSTR displayName) {
    return runCall([&] {
        const ScHandleObject object = serviceHandle(service, SERVICE_CHANGE_CONFIG);
        updateServices([&](ServiceMap& database) {
            ServiceRecord& record = recordOf(database, object.key);
            if (record.markedForDelete) throw Win32Failure{ERROR_SERVICE_MARKED_FOR_DELETE};
            // Changes are made to a copy and stored only after all checks have passed, so a
            // refused call leaves no half-changed service.
            ServiceRecord changed = record;
            if (serviceType != SERVICE_NO_CHANGE) changed.serviceType = serviceType;
            if (startType != SERVICE_NO_CHANGE) changed.startType = startType;
            if (errorControl != SERVICE_NO_CHANGE) changed.errorControl = errorControl;
            // Sees the merged values: setting only the start type to 1 on an own-process service
            // is refused, although the caller did not pass the service type.
            checkTypes(changed.serviceType, changed.startType, changed.errorControl);
            if (binaryPathName) {
                if (!*binaryPathName) throw Win32Failure{ERROR_INVALID_PARAMETER};
                changed.binaryPath = binaryPathName;
            }
            if (loadOrderGroup) changed.loadOrderGroup = loadOrderGroup;
            // Null keeps the present dependencies, while an empty list removes them all.
            if (dependencies) changed.dependencies = dependencyList(dependencies);
            checkDependencies(changed.name, changed.dependencies);
            // An empty account name is treated like null and keeps the present account.
            if (serviceStartName && *serviceStartName) changed.account = serviceStartName;
            if (displayName) {
                // An empty display name falls back to the service name, as it does in
                // CreateServiceW.
                changed.displayName = *displayName ? displayName : changed.name;
                checkDisplayName(database, object.key, changed.displayName);
            }
            record = changed;
            return true;
        });
        if (tagId) *tagId = 0;
    });
}

BOOL WINAPI EnumDependentServicesW(SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSW services,
                                   DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD servicesReturned) {
    return runCall([&] {
        const ScHandleObject object = serviceHandle(service, SERVICE_ENUMERATE_DEPENDENTS);
        // The state is a pair of bits: 1 for active, 2 for inactive, 3 for both.
        if (serviceState < SERVICE_ACTIVE || serviceState > SERVICE_STATE_ALL)
            throw Win32Failure{ERROR_INVALID_PARAMETER};
        if (!bytesNeeded || !servicesReturned) throw Win32Failure{ERROR_INVALID_PARAMETER};
        // Holds copies, since the records are used for sizing and filling after the read has
        // ended.
        std::vector<std::pair<ServiceRecord, SERVICE_STATUS_PROCESS>> chosen;
        readServices([&](const ServiceMap& database) {
            if (!database.count(object.key)) throw Win32Failure{ERROR_SERVICE_DOES_NOT_EXIST};
            for (const std::wstring& key : allDependents(database, object.key)) {
                const ServiceRecord& record = database.at(key);
                const SERVICE_STATUS_PROCESS status = record.statusAt(now());
                // Paused and pending services count as active, just like running ones.
                const bool active = status.dwCurrentState != SERVICE_STOPPED;
                if (active ? (serviceState & SERVICE_ACTIVE) : (serviceState & SERVICE_INACTIVE))
                    chosen.emplace_back(record, status);
            }
        });
        // The buffer is laid out as an array of all the entries, followed by their texts.
        size_t needed = chosen.size() * sizeof(ENUM_SERVICE_STATUSW);
        for (const auto& [record, status] : chosen)
            needed += bytesOf(terminated(record.name)) + bytesOf(terminated(record.displayName));
        *servicesReturned = 0;
        *bytesNeeded = static_cast<DWORD>(needed);
        // Nothing is filled in part: a short buffer gets the needed size, a count of 0 and error
        // 234. Without dependents the needed size is 0, so a null buffer succeeds.
        if (bufferSize < needed || (!services && needed > 0)) throw Win32Failure{ERROR_MORE_DATA};

        TextPacker packer(reinterpret_cast<BYTE*>(services), chosen.size() * sizeof(ENUM_SERVICE_STATUSW));
        for (size_t i = 0; i < chosen.size(); ++i) {
            services[i].lpServiceName = packer.place(terminated(chosen[i].first.name));
            // Texts are placed in the loop with the same terminated() calls that were measured
            // above, so they end exactly at `needed`.
            services[i].lpDisplayName = packer.place(terminated(chosen[i].first.displayName));
            copyStatus(chosen[i].second, &services[i].ServiceStatus);
        }
        *servicesReturned = static_cast<DWORD>(chosen.size());
    });
}
