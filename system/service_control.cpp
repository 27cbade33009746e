#include "system/service_control.h"

#include <atomic>
#include <vector>

#include "system/exception_frame.h"
#include "system/log_manager.h"
#include "system/process_state.h"
#include "system/vexception.h"

namespace {

// Standard rights and query status, added to the access of every control.
constexpr DWORD kControlBaseAccess = 0xF0004;
constexpr DWORD kNoSuchState = 128;
constexpr int kFirstChangeQueries = 60;
constexpr DWORD kFirstChangePollMs = 1000;
constexpr ULONGLONG kGraceAfterWaitHintMs = 120000;
constexpr ULONGLONG kLongestWaitWithoutProgressMs = 600000;
constexpr DWORD kConfigBufferBytes = 260;
constexpr DWORD kFullConfigBufferBytes = 1024;
constexpr DWORD kDependentsBufferBytes = 36;

std::atomic<bool> diagnosticsEnabled{false};

// What a control asks for: the access it needs, the state the service passes through, the state
// it ends in.
struct ControlPlan {
    DWORD access;
    DWORD pendingState;
    DWORD targetState;
};

ControlPlan planFor(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP: return {SERVICE_STOP, SERVICE_STOP_PENDING, SERVICE_STOPPED};
        case SERVICE_CONTROL_PAUSE: return {SERVICE_PAUSE_CONTINUE, SERVICE_PAUSE_PENDING, SERVICE_PAUSED};
        case SERVICE_CONTROL_CONTINUE: return {SERVICE_PAUSE_CONTINUE, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING};
        default: return {SERVICE_INTERROGATE, kNoSuchState, kNoSuchState};
    }
}

std::wstring quotedName(const std::wstring& prefix, const std::wstring& name) { return prefix + L" '" + name + L"'"; }

// Opens the service on an open manager; raises "OpenService '<name>'" on failure.
void openService(ServiceHandle& service, const servicemanager& manager, const std::wstring& name, DWORD access,
                 const char* function) {
    service.reset(OpenServiceW(manager.handle(), name.c_str(), access));
    if (!service.get()) throwOsError(quotedName(L"OpenService", name), GetLastError(), frameOf(function, __LINE__));
}

void queryStatus(const ServiceHandle& service, SERVICE_STATUS& status, const std::wstring& name, const char* function) {
    if (!QueryServiceStatus(service.get(), &status))
        throwOsError(quotedName(L"QueryServiceStatus", name), GetLastError(), frameOf(function, __LINE__));
}

// The pause between two looks at a pending service: a tenth of its wait hint, 1 to 10 seconds.
DWORD pollInterval(DWORD waitHint) { return std::min<DWORD>(std::max<DWORD>(waitHint / 10, 1000), 10000); }

// Waits while the service stays in `pendingState`. The clock restarts whenever the check point
// grows; without progress for the wait hint plus two minutes (ten minutes at most) the last error
// becomes 1460 and the wait ends. A failed query ends it too, with that query's error.
void waitWhilePending(const ServiceHandle& service, SERVICE_STATUS& status, DWORD pendingState) {
    ULONGLONG progressAt = GetTickCount64();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == pendingState) {
        Sleep(pollInterval(status.dwWaitHint));
        if (!QueryServiceStatus(service.get(), &status)) return;
        if (status.dwCheckPoint > checkPoint) {
            progressAt = GetTickCount64();
            checkPoint = status.dwCheckPoint;
            continue;
        }
        const ULONGLONG waited = GetTickCount64() - progressAt;
        if (waited > status.dwWaitHint + kGraceAfterWaitHintMs || waited > kLongestWaitWithoutProgressMs) {
            SetLastError(ERROR_TIMEOUT);
            return;
        }
    }
}

// A configuration read with a buffer of `initialBytes`, grown to the size the system asks for.
service::ServiceConfigPtr readConfig(const ServiceHandle& service, DWORD initialBytes, const std::wstring& failureText,
                                     const char* function) {
    DWORD size = initialBytes;
    for (;;) {
        service::ServiceConfigPtr config(reinterpret_cast<QUERY_SERVICE_CONFIGW*>(new BYTE[size]));
        DWORD needed = 0;
        if (QueryServiceConfigW(service.get(), config.get(), size, &needed)) return config;
        const DWORD code = GetLastError();
        if (code != ERROR_INSUFFICIENT_BUFFER || needed <= size)
            throwOsError(failureText, code, frameOf(function, __LINE__));
        size = needed;
    }
}

}  // namespace

servicemanager::servicemanager(DWORD desiredAccess, LPCWSTR machineName, LPCWSTR databaseName) {
    handle_.reset(OpenSCManagerW(machineName, databaseName, desiredAccess));
    if (!handle_.get())
        throwOsError(L"OpenSCManager", GetLastError(), frameOf("servicemanager::servicemanager", __LINE__));
}

namespace service {

void setServiceDiagnostics(bool enabled) { diagnosticsEnabled = enabled; }

bool serviceDiagnostics() { return diagnosticsEnabled; }

namespace {
const ProcessStateReset diagnosticsReset(ResetLayer::system, "service diagnostics",
                                         [] { setServiceDiagnostics(false); });
}

void dumpServiceStatus(const SERVICE_STATUS& status) {
    if (!diagnosticsEnabled) return;
    LogManager& log = LogManager::instance();
    log.log(0, L"  Service Type: 0x%x", status.dwServiceType);
    log.log(0, L"  Controls Accepted: 0x%x", status.dwControlsAccepted);
    log.log(0, L"  Current State: %d", status.dwCurrentState);
    log.log(0, L"  Exit Code: %d", status.dwWin32ExitCode);
    log.log(0, L"  Service Specific Exit Code: %d", status.dwServiceSpecificExitCode);
    log.log(0, L"  Check Point: %d", status.dwCheckPoint);
    log.log(0, L"  Wait Hint: %d", status.dwWaitHint);
}

std::wstring decimalText(unsigned long long value) { return std::to_wstring(value); }

bool exist(const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service(OpenServiceW(manager.handle(), name.c_str(), SERVICE_QUERY_STATUS));
    if (service.get()) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) return false;
    throwOsError(quotedName(L"OpenService", name), code, frameOf("service::exist", __LINE__));
}

int queryStatusService(SERVICE_STATUS& status, const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    try {
        servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
        ServiceHandle service;
        openService(service, manager, name, SERVICE_QUERY_STATUS, "service::queryStatusService");
        queryStatus(service, status, name, "service::queryStatusService");
        return 0;
    } catch (...) {
        dumpServiceStatus(status);
        throw;
    }
}

bool isActive(const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    SERVICE_STATUS status{};
    queryStatusService(status, name, machineName, databaseName);
    const DWORD state = status.dwCurrentState;
    return state == SERVICE_START_PENDING || state == SERVICE_RUNNING || state == SERVICE_CONTINUE_PENDING;
}

DWORD controlService(DWORD control, const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    const char* const function = "service::controlService";
    const ControlPlan plan = planFor(control);
    const bool stopping = control == SERVICE_CONTROL_STOP;
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service(OpenServiceW(manager.handle(), name.c_str(), plan.access | kControlBaseAccess));
    if (!service.get()) {
        const DWORD code = GetLastError();
        if (stopping && code == ERROR_SERVICE_DOES_NOT_EXIST) return NO_ERROR;
        throwOsError(quotedName(L"OpenService", name), code, frameOf(function, __LINE__));
    }

    SERVICE_STATUS status{};
    try {
        queryStatus(service, status, name, function);
        const DWORD initialState = status.dwCurrentState;
        if (!ControlService(service.get(), control, &status)) {
            const DWORD code = GetLastError();
            if (stopping && (code == ERROR_SERVICE_NOT_ACTIVE || code == ERROR_BROKEN_PIPE ||
                             code == ERROR_INVALID_SERVICE_CONTROL))
                return NO_ERROR;
            // A service already on its way there refuses the control; waiting is all that is left.
            const bool alreadyOnItsWay = code == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && initialState == plan.pendingState;
            if (!alreadyOnItsWay)
                throwOsError(wformat(L"ControlService '%s' with code %d", name.c_str(), control), code,
                             frameOf(function, __LINE__));
        }
        for (int query = 0; query < kFirstChangeQueries; ++query) {
            queryStatus(service, status, name, function);
            if (status.dwCurrentState != initialState || status.dwCurrentState == plan.targetState) break;
            Sleep(kFirstChangePollMs);
        }
        SetLastError(ERROR_TIMEOUT);
        waitWhilePending(service, status, plan.pendingState);
    } catch (...) {
        dumpServiceStatus(status);
        throw;
    }

    if (status.dwCurrentState == plan.targetState) return NO_ERROR;
    const DWORD code = GetLastError();
    LogManager::instance().log(1, L"controlService fail");
    dumpServiceStatus(status);
    return code;
}

namespace {

int startAndWait(const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName, SERVICE_STATUS& status) {
    const char* const function = "service::startService";
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service;
    openService(service, manager, name, SERVICE_ALL_ACCESS, function);
    queryStatus(service, status, name, function);

    switch (status.dwCurrentState) {
        case SERVICE_STOP_PENDING:
            if (const DWORD code = controlService(SERVICE_CONTROL_STOP, name, machineName, databaseName)) return code;
            [[fallthrough]];
        case SERVICE_STOPPED:
            if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
                throwOsError(quotedName(L"StartService", name), GetLastError(), frameOf(function, __LINE__));
            queryStatus(service, status, name, function);
            break;
        case SERVICE_PAUSE_PENDING:
            if (const DWORD code = controlService(SERVICE_CONTROL_PAUSE, name, machineName, databaseName)) return code;
            [[fallthrough]];
        case SERVICE_PAUSED:
        case SERVICE_CONTINUE_PENDING:
            return static_cast<int>(controlService(SERVICE_CONTROL_CONTINUE, name, machineName, databaseName));
        default: break;
    }

    // A stale last error from before would pass for the reason of a failed start.
    SetLastError(NO_ERROR);
    waitWhilePending(service, status, SERVICE_START_PENDING);
    if (status.dwCurrentState == SERVICE_RUNNING) return 0;
    const DWORD code = GetLastError();
    LogManager::instance().log(1, L"StartService '%s' failed", name.c_str());
    dumpServiceStatus(status);
    return code != NO_ERROR ? static_cast<int>(code) : -1;
}

}  // namespace

int startService(const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    SERVICE_STATUS status{};
    try {
        try {
            return startAndWait(name, machineName, databaseName, status);
        } catch (...) {
            dumpServiceStatus(status);
            throw;
        }
    } catch (...) {
        rethrowAsVException(frameOf(wformat(L"startService(%s)", name.c_str()), "service::startService", __LINE__));
    }
}

void dependentServices(std::list<std::wstring>& services, const std::wstring& name, DWORD stateFilter,
                       LPCWSTR machineName, LPCWSTR databaseName) {
    const char* const function = "service::dependentServices";
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service;
    openService(service, manager, name, SERVICE_ENUMERATE_DEPENDENTS, function);

    std::vector<BYTE> buffer(kDependentsBufferBytes);
    DWORD needed = 0;
    DWORD count = 0;
    while (!EnumDependentServicesW(service.get(), stateFilter, reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data()),
                                   static_cast<DWORD>(buffer.size()), &needed, &count)) {
        const DWORD code = GetLastError();
        if (code != ERROR_MORE_DATA || needed <= buffer.size())
            throwOsError(quotedName(L"enum dependent services of service", name), code, frameOf(function, __LINE__));
        buffer.resize(needed);
    }
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) services.emplace_back(entries[i].lpServiceName);
}

void serviceDependencies(std::list<std::wstring>& dependencies, const std::wstring& name, LPCWSTR machineName,
                         LPCWSTR databaseName) {
    const char* const function = "service::serviceDependencies";
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service;
    openService(service, manager, name, SERVICE_QUERY_CONFIG, function);
    const ServiceConfigPtr config =
        readConfig(service, kConfigBufferBytes, quotedName(L"query service config", name), function);
    if (!config->lpDependencies) return;
    for (LPCWSTR entry = config->lpDependencies; *entry; entry += std::wcslen(entry) + 1)
        dependencies.emplace_back(entry);
}

void startStopService(const std::wstring& name, bool start, LPCWSTR machineName, LPCWSTR databaseName,
                      ServiceProgressCallback callback, void* callbackData, std::list<std::wstring>* stopped) {
    if (start && isActive(name, machineName, databaseName)) return;
    if (!start) {
        // Only a stopped service needs no stop: a paused one still runs its process.
        SERVICE_STATUS status{};
        queryStatusService(status, name, machineName, databaseName);
        if (status.dwCurrentState == SERVICE_STOPPED) return;
    }
    if (callback) callback(0, name, callbackData);

    std::list<std::wstring> related;
    if (start)
        serviceDependencies(related, name, machineName, databaseName);
    else
        dependentServices(related, name, SERVICE_ACTIVE, machineName, databaseName);
    for (const std::wstring& other : related) {
        // A group is no service: the manager starts the group's members when it starts this one.
        if (start && !other.empty() && other[0] == SC_GROUP_IDENTIFIERW) continue;
        if (!start && stopped) stopped->push_back(other);
        startStopService(other, start, machineName, databaseName, nullptr, nullptr, stopped);
    }

    if (callback) callback(start ? 1 : 2, name, callbackData);
    const DWORD code = start ? static_cast<DWORD>(startService(name, machineName, databaseName))
                             : controlService(SERVICE_CONTROL_STOP, name, machineName, databaseName);
    if (code != NO_ERROR)
        throwOsError((start ? L"Start service " : L"Stop service ") + name, code,
                     frameOf("service::startStopService", __LINE__));
}

void ServiceConfigDeleter::operator()(QUERY_SERVICE_CONFIGW* config) const { delete[] reinterpret_cast<BYTE*>(config); }

ServiceConfigPtr queryServiceConfig(const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    const char* const function = "service::queryServiceConfig";
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service;
    openService(service, manager, name, SERVICE_QUERY_CONFIG, function);
    return readConfig(service, kFullConfigBufferBytes, quotedName(L"QueryServiceConfig", name), function);
}

std::wstring serviceDisplayName(const std::wstring& name, LPCWSTR machineName, LPCWSTR databaseName) {
    const char* const function = "service::serviceDisplayName";
    servicemanager manager(SC_MANAGER_CONNECT, machineName, databaseName);
    ServiceHandle service;
    openService(service, manager, name, SERVICE_QUERY_CONFIG, function);
    const ServiceConfigPtr config =
        readConfig(service, kConfigBufferBytes, quotedName(L"query service config", name), function);
    return config->lpDisplayName ? std::wstring(config->lpDisplayName) : std::wstring();
}

}  // namespace service
