// The machine resources an installation changes besides files, reached through the machine's own
// Windows calls so that their rules (views, access, service states) hold for the Installer too:
// registry values and keys, and services. Failures raise InstallFailure.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/win_msi.h"
#include "platform/api/win_registry.h"
#include "platform/api/win_service.h"

namespace machine::msi {

// A step of an installation that failed: the Installer's result code and the error text its
// user interface shows.
class InstallFailure : public std::runtime_error {
public:
    InstallFailure(UINT code, const std::wstring& message);
    UINT code() const { return code_; }
    const std::wstring& message() const { return message_; }

private:
    UINT code_;
    std::wstring message_;
};

// One registry key in one view: the predefined root by its number (0x80000002 for HKLM) and
// KEY_WOW64_32KEY or KEY_WOW64_64KEY.
struct RegistryKeyPlace {
    DWORD root = 0;
    REGSAM view = 0;
    std::wstring key;

    bool operator==(const RegistryKeyPlace& other) const {
        return root == other.root && view == other.view && key == other.key;
    }
};

struct RegistryValueData {
    bool exists = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

bool registryKeyExists(const RegistryKeyPlace& place);
// The keys of `place.key` and its ancestors that do not exist yet, outermost first.
std::vector<std::wstring> missingRegistryKeys(const RegistryKeyPlace& place);
RegistryValueData readRegistryValue(const RegistryKeyPlace& place, const std::wstring& name);
// Creates the key when missing; an absent `value` deletes the value (absent already is fine).
void putRegistryValue(const RegistryKeyPlace& place, const std::wstring& name, const RegistryValueData& value);
// Creates the key (and its missing parents).
void createRegistryKey(const RegistryKeyPlace& place);
// The same for a key just found missing, without looking for it again.
void createMissingRegistryKey(const RegistryKeyPlace& place);
// Removes the key when it has neither subkeys nor values; true when it is gone.
bool removeRegistryKeyIfEmpty(const RegistryKeyPlace& place);

// A key opened once for a run of reads and changes of its values: a registration writes some
// thirty values to one key, each of which would otherwise open it two or three times.
class OpenedRegistryKey {
public:
    // Opens the key for reading and setting values; exists() is false when it is absent.
    explicit OpenedRegistryKey(const RegistryKeyPlace& place);
    ~OpenedRegistryKey();
    OpenedRegistryKey(const OpenedRegistryKey&) = delete;
    OpenedRegistryKey& operator=(const OpenedRegistryKey&) = delete;

    const RegistryKeyPlace& place() const { return place_; }
    bool exists() const { return key_ != nullptr; }
    // As readRegistryValue and putRegistryValue; the names of its values and of its subkeys (none
    // for a missing key).
    RegistryValueData value(const std::wstring& name) const;
    void put(const std::wstring& name, const RegistryValueData& value);
    std::vector<std::wstring> valueNames() const;
    std::vector<std::wstring> subkeyNames() const;
    // As removeRegistryKeyIfEmpty, for an existing key.
    bool removeIfEmpty();

private:
    RegistryKeyPlace place_;
    HKEY key_ = nullptr;
};

// A service's configuration and whether it runs.
struct ServiceState {
    std::wstring name, displayName, binaryPath, loadOrderGroup, account;
    std::vector<std::wstring> dependencies;
    DWORD serviceType = SERVICE_WIN32_OWN_PROCESS, startType = SERVICE_DEMAND_START, errorControl = 1;
    bool running = false;
};

// The service's state, or nothing when there is no such service.
std::optional<ServiceState> queryService(const std::wstring& name);
// Creates the service, or changes the configuration of the existing one; the running state is
// not touched.
void configureService(const ServiceState& state);
// Starts (a running service is fine) or stops (a stopped one is fine) the service and waits.
void startService(const std::wstring& name, const std::wstring& arguments = L"");
void stopService(const std::wstring& name);
// Stops and deletes the service; a missing service is fine.
void deleteService(const std::wstring& name);

}  // namespace machine::msi
