// The service database of the emulated machine: one text file per service under
// <root>/services/, read under a shared lock and replaced (temporary file and rename) under an
// exclusive one, so that several processes may control services at once. Time-taking state
// changes are kept as the tick count (GetTickCount64) at which they end, so that every reader
// sees the same state at the same moment and a test clock can move them.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/win_service.h"

namespace services {

// Raised when the database cannot be read or written or a service file cannot be understood.
class ServiceStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Wait hint of a pending state when the service names none.
constexpr DWORD kDefaultWaitHintMs = 2000;

// One service: its configuration, how the emulated service behaves, and its state.
struct ServiceRecord {
    // Configuration, as QueryServiceConfigW reports it.
    std::wstring name;
    std::wstring displayName;
    std::wstring binaryPath;
    std::wstring loadOrderGroup;
    std::vector<std::wstring> dependencies;  // service names and "+Group" entries, in order
    std::wstring account = L"LocalSystem";
    DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;

    // Behaviour: how long starting and stopping take, a stop that never ends, whether pause
    // is accepted, and whether starting runs the binary path through the host shell.
    DWORD startDelayMs = 0;
    DWORD stopDelayMs = 0;
    bool stuckStop = false;
    DWORD waitHintMs = kDefaultWaitHintMs;
    bool acceptsPause = true;
    bool runProgram = false;

    // State. A pending state lasts from `transitionStart` to `transitionEnd` (tick counts) and
    // then becomes `settledState`; a stuck stop never ends.
    DWORD state = SERVICE_STOPPED;
    DWORD settledState = SERVICE_STOPPED;
    ULONGLONG transitionStart = 0;
    ULONGLONG transitionEnd = 0;
    DWORD exitCode = ERROR_SERVICE_NEVER_STARTED;
    long processId = 0;  // host pid of the running program, 0 when none
    bool markedForDelete = false;
    long deletedBy = 0;  // host pid of the process that marked it for deletion, 0 when unknown

    // The status at tick `now`: pending states that have ended are settled, a running program
    // that has gone stops the service with 1067. Leaves the record unchanged.
    SERVICE_STATUS_PROCESS statusAt(ULONGLONG now) const;
    // Brings the stored state to what statusAt(now) reports.
    void settle(ULONGLONG now);
    // True for every state but stopped (after settling at `now`).
    bool activeAt(ULONGLONG now) const;
    // Marked for deletion by a process that has ended and stopped: every handle to it is closed,
    // so the deletion is complete although nobody was left to carry it out.
    bool deletionAbandonedAt(ULONGLONG now) const;
    // True when the dependency entry names a group ("+Group").
    static bool isGroupEntry(const std::wstring& entry);
};

// The case-folded key of a service name: the database and file names use it.
std::wstring serviceKey(const std::wstring& name);

// The whole database, by service key. A record removed from the map is deleted on save.
using ServiceMap = std::map<std::wstring, ServiceRecord>;

// The text form of a record and back; `parseRecord` raises ServiceStoreError.
std::string formatRecord(const ServiceRecord& record);
ServiceRecord parseRecord(const std::string& text);

// Runs `read` on the database under the shared lock. Raises ServiceStoreError.
void readServices(const std::function<void(const ServiceMap&)>& read);
// Runs `update` under the exclusive lock; when it returns true, writes the records that changed
// and removes the files of the records it erased. Raises ServiceStoreError.
void updateServices(const std::function<bool(ServiceMap&)>& update);

// Starts the record's binary path through the host shell (output to <key>.out beside the
// service files) and returns the host pid; raises ServiceStoreError when it cannot be started.
long startServiceProgram(const ServiceRecord& record);
// Ends the program and its children; does nothing for 0 or a program that has ended.
void stopServiceProgram(long processId);
// True while the program runs.
bool serviceProgramRuns(long processId);

}  // namespace services
