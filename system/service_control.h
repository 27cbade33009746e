// Windows service control for the installation: existence and status of services, controls that
// wait until the service reaches the requested state, starting with waiting, and starting or
// stopping a service together with the services it depends on or that depend on it.
// Every operation takes an optional machine name and service database name (null: the local
// machine and its default database). Failures raise the Windows-layer exception chosen by the
// Win32 code (system/vexception.h), with a frame naming the operation.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "platform/api/windows.h"
#include "system/handle_owners.h"

// Owner of one service control manager handle.
class servicemanager {
public:
    // Opens the manager (OpenSCManagerW); raises with the text "OpenSCManager" on failure.
    servicemanager(DWORD desiredAccess, LPCWSTR machineName = nullptr, LPCWSTR databaseName = nullptr);
    // Closes the handle (CloseServiceHandle).
    ~servicemanager() = default;

    servicemanager(const servicemanager&) = delete;
    servicemanager& operator=(const servicemanager&) = delete;

    // The open manager handle.
    SC_HANDLE handle() const { return handle_.get(); }

private:
    ServiceHandle handle_;
};

namespace service {

// The process-wide diagnostics flag (false at start): while it is false the status dump writes
// nothing. The installation engine sets it when it loads a service-control action.
void setServiceDiagnostics(bool enabled);
bool serviceDiagnostics();

// Logs the fields of `status` at the Windows layer's level 0, one line each, when the
// diagnostics flag is set; otherwise does nothing. Never throws.
void dumpServiceStatus(const SERVICE_STATUS& status);

// The decimal digits of `value` as wide text.
std::wstring decimalText(unsigned long long value);

// True when the service exists; false when it does not (1060). Raises for any other failure.
bool exist(const std::wstring& name, LPCWSTR machineName = nullptr, LPCWSTR databaseName = nullptr);

// Fills `status` with the service's status and answers 0; raises on failure (after the dump).
int queryStatusService(SERVICE_STATUS& status, const std::wstring& name, LPCWSTR machineName = nullptr,
                       LPCWSTR databaseName = nullptr);

// True for start pending, running and continue pending; raises as queryStatusService.
bool isActive(const std::wstring& name, LPCWSTR machineName = nullptr, LPCWSTR databaseName = nullptr);

// Sends `control` (1 stop, 2 pause, 3 continue, other: interrogate) and waits until the service
// reaches the control's state. Answers 0 on success (also for stopping a missing, stopped or
// stop-refusing service), else the Win32 code (1460 when the wait timed out). Raises when the
// service cannot be opened, queried or sent the control.
DWORD controlService(DWORD control, const std::wstring& name, LPCWSTR machineName = nullptr,
                     LPCWSTR databaseName = nullptr);

// Brings the service to running from whatever state it is in (a paused service is continued)
// and waits for it. Answers 0 on success, else the Win32 code or -1. Raises when the service
// cannot be opened, queried or started, with a frame "startService(<name>)".
int startService(const std::wstring& name, LPCWSTR machineName = nullptr, LPCWSTR databaseName = nullptr);

// Appends the names of the services that depend on `name` and are in the state class
// `stateFilter` (1 active, 2 inactive, 3 both), in the order the system reports them.
void dependentServices(std::list<std::wstring>& services, const std::wstring& name, DWORD stateFilter,
                       LPCWSTR machineName = nullptr, LPCWSTR databaseName = nullptr);

// Appends each entry of the service's dependency list as it stands ("+Group" entries included).
void serviceDependencies(std::list<std::wstring>& dependencies, const std::wstring& name, LPCWSTR machineName = nullptr,
                         LPCWSTR databaseName = nullptr);

// Told about the steps of startStopService: phase 0 before the related services are handled,
// 1 before the service itself is started, 2 before it is stopped.
typedef void (*ServiceProgressCallback)(int phase, const std::wstring& name, void* data);

// Starts the service after the services it depends on, or stops it after its active dependents
// (each appended to `stopped`, when given, before it is stopped). Does nothing when the service is
// already in the wanted state. Raises "Start service <name>" / "Stop service <name>" with the
// code when the service does not get there.
void startStopService(const std::wstring& name, bool start, LPCWSTR machineName = nullptr,
                      LPCWSTR databaseName = nullptr, ServiceProgressCallback callback = nullptr,
                      void* callbackData = nullptr, std::list<std::wstring>* stopped = nullptr);

// Releases a configuration record returned by queryServiceConfig.
struct ServiceConfigDeleter {
    void operator()(QUERY_SERVICE_CONFIGW* config) const;
};
using ServiceConfigPtr = std::unique_ptr<QUERY_SERVICE_CONFIGW, ServiceConfigDeleter>;

// The service's configuration record (its texts live in the same block). Raises on failure.
ServiceConfigPtr queryServiceConfig(const std::wstring& name, LPCWSTR machineName = nullptr,
                                    LPCWSTR databaseName = nullptr);

// The service's display name, empty when it has none. Raises on failure.
std::wstring serviceDisplayName(const std::wstring& name, LPCWSTR machineName = nullptr,
                                LPCWSTR databaseName = nullptr);

}  // namespace service
