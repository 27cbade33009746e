/*
 * Reads and changes registry keys, registry values and services through the Win32 calls, for the
 * steps of an installation or removal. Absence is an ordinary answer here: a value comes back with
 * `exists` false, a service as nullopt, and handing such a value to a put deletes it. What the
 * read functions return can be given back to putRegistryValue and configureService to restore it.
 * Failures to write a value, create a key or change a service are thrown as InstallFailure.
 * Handles belong to small owning classes, and OpenedRegistryKey keeps one open across several
 * calls on the same key.
 */
#include "platform/msi/msi_resources.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/api/win_base.h"
#include "platform/machine/wide_text.h"

namespace machine::msi {

// The base class gets the text as UTF-8 for what(), while the wide original is kept beside the
// code.
InstallFailure::InstallFailure(UINT code, const std::wstring& message)
    : std::runtime_error(platform::toUtf8(message)), code_(code), message_(message) {}

namespace {

// Puts the system's code into the text, as in "Cannot query a service (system error 5)"; the
// exception's own code is ERROR_INSTALL_FAILURE whatever the cause.
[[noreturn]] void failed(const std::wstring& what, DWORD code) {
    throw InstallFailure(ERROR_INSTALL_FAILURE, what + L" (system error " + std::to_wstring(code) + L")");
}

// ---- registry -------------------------------------------------------------------------------

class OpenKey {
public:
    // Opening first: a key there already is opened without the registry's writer lock, which
    // creating it takes.
    OpenKey(const RegistryKeyPlace& place, REGSAM access, bool create) {
        const HKEY root = ZO_PREDEFINED_HKEY(place.root);
        // The view is passed as part of the access mask, which is how Windows chooses between the
        // 32-bit and 64-bit registry.
        status_ = RegOpenKeyExW(root, place.key.c_str(), 0, access | place.view, &key_);
        if (status_ != ERROR_SUCCESS && create)
            status_ = RegCreateKeyExW(root, place.key.c_str(), 0, nullptr, 0, access | place.view, nullptr, &key_,
                                      nullptr);
        // Callers test for a null key, and the destructor closes only a non-null one; the status
        // stays available for their error messages.
        if (status_ != ERROR_SUCCESS) key_ = nullptr;
    }
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    HKEY get() const { return key_; }
    LSTATUS status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LSTATUS status_;
};

// Names the key for error messages: root 0x80000001 with "Software\App" gives
// "HKEY_CURRENT_USER\Software\App". A root other than the three tested is shown as
// HKEY_LOCAL_MACHINE.
std::wstring describe(const RegistryKeyPlace& place) {
    const wchar_t* root = place.root == 0x80000000   ? L"HKEY_CLASSES_ROOT"
                          : place.root == 0x80000001 ? L"HKEY_CURRENT_USER"
                          : place.root == 0x80000003 ? L"HKEY_USERS"
                                                     : L"HKEY_LOCAL_MACHINE";
    return std::wstring(root) + L"\\" + place.key;
}

// Most values are short: one query with room for them answers both the size and the data.
RegistryValueData queryValue(HKEY key, const std::wstring& name) {
    RegistryValueData value;
    value.data.resize(256);
    auto size = static_cast<DWORD>(value.data.size());
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
    // The failed call has set `size` to the bytes needed: a value of 600 bytes does not fit the
    // 256, so the buffer grows to 600 and the query is repeated.
    if (status == ERROR_MORE_DATA) {
        value.data.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
    }
    // Any failure reads as an absent value; only the success path below sets `exists`.
    if (status != ERROR_SUCCESS) return RegistryValueData();
    // Cuts the buffer to the bytes really read, so a DWORD leaves 4 of the 256. Writers take the
    // data's size from this vector.
    value.data.resize(size);
    value.exists = true;
    return value;
}

// Writes type and bytes just as they are held, so a value from queryValue goes back unchanged.
void setValue(HKEY key, const RegistryKeyPlace& place, const std::wstring& name, const RegistryValueData& value) {
    const LSTATUS status =
        RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    if (status != ERROR_SUCCESS)
        failed(L"Could not write value " + name + L" to key " + describe(place) + L".", status);
}

// The names an enumeration call gives for index 0, 1, ... until it answers anything but success;
// `capacity` is the longest name the registry allows of that kind, with its terminator.
template <DWORD capacity, typename Enumerate>
std::vector<std::wstring> namesOf(HKEY key, Enumerate enumerate) {
    // The names are gathered into a list before the caller acts on them, so deleting entries
    // afterwards cannot shift the indexes of this enumeration. A null key gives an empty list.
    std::vector<std::wstring> names;
    wchar_t name[capacity];
    for (DWORD index = 0; key; ++index) {
        // The call replaces `size` with the length of the name found, so it must be set back to
        // the full capacity each round.
        DWORD size = capacity;
        if (enumerate(key, index, name, &size) != ERROR_SUCCESS) break;
        // The length reported leaves out the terminator.
        names.emplace_back(name, size);
    }
    return names;
}

std::vector<std::wstring> valueNamesOf(HKEY key) {
    // 16383 characters and the terminator.
    return namesOf<16384>(key, [](HKEY from, DWORD index, wchar_t* name, DWORD* size) {
        return RegEnumValueW(from, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::wstring> subkeyNamesOf(HKEY key) {
    // 255 characters and the terminator.
    return namesOf<256>(key, [](HKEY from, DWORD index, wchar_t* name, DWORD* size) {
        return RegEnumKeyExW(from, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

// ---- services -----------------------------------------------------------------------------------

class ServiceHandle {
public:
    // Takes ownership of the handle. Null is accepted, so the result of an open call can be
    // wrapped first and tested through get() afterwards.
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_) CloseServiceHandle(handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

// Throws instead of returning null, so callers use the result untested. The full access asked for
// here needs administrator rights, even when the caller only wants to query.
SC_HANDLE openManager() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) failed(L"Cannot open the service control manager", GetLastError());
    return manager;
}

DWORD currentState(SC_HANDLE service) {
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service, &status)) failed(L"Cannot query a service", GetLastError());
    return status.dwCurrentState;
}

// Polls every 20 milliseconds for up to about 30 seconds. The state is read before the deadline is
// tested, so a service already in the wanted state returns at once. The steady clock keeps the
// limit independent of changes to the system time.
void waitForState(SC_HANDLE service, DWORD wanted, const std::wstring& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (currentState(service) != wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            throw InstallFailure(ERROR_INSTALL_FAILURE, L"Service '" + name + L"' did not reach its state in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Splits a block of null-terminated strings that ends with an empty one: "A\0B\0\0" gives "A" and
// "B". A null pointer gives no items.
std::vector<std::wstring> multiText(const wchar_t* list) {
    std::vector<std::wstring> items;
    for (const wchar_t* at = list; at && *at; at += std::wcslen(at) + 1) items.emplace_back(at);
    return items;
}

// The reverse of multiText: "A" and "B" give "A\0B\0\0". An empty list gives an empty string
// rather than a null pointer, which ChangeServiceConfigW reads as "no dependencies"; null would
// leave the old ones in place.
std::wstring multiTextBlock(const std::vector<std::wstring>& items) {
    std::wstring block;
    for (const std::wstring& item : items) block += item + L'\0';
    return block + L'\0';
}

}  // namespace

// A key that cannot be opened for reading counts as missing, whatever the reason.
bool registryKeyExists(const RegistryKeyPlace& place) { return OpenKey(place, KEY_READ, false).get() != nullptr; }

// Looks from the key itself upwards: the keys a run writes to mostly exist already, and then one
// look settles it instead of one for each of its ancestors.
std::vector<std::wstring> missingRegistryKeys(const RegistryKeyPlace& place) {
    // For "Software\App\Sub" with only "Software" there, the loop collects "Software\App\Sub" and
    // then "Software\App" and stops at "Software"; the reversal gives them outermost first, the
    // order in which they would be created.
    std::vector<std::wstring> missing;
    for (RegistryKeyPlace prefix = place; !registryKeyExists(prefix);) {
        missing.push_back(prefix.key);
        const size_t end = prefix.key.rfind(L'\\');
        // The topmost part has no parent to look at, so the search ends even if that part is
        // missing too.
        if (end == std::wstring::npos || end == 0) break;
        prefix.key.resize(end);
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

RegistryValueData readRegistryValue(const RegistryKeyPlace& place, const std::wstring& name) {
    OpenKey key(place, KEY_READ, false);
    // A missing key and a missing value give the same answer.
    if (!key.get()) return RegistryValueData();
    return queryValue(key.get(), name);
}

void putRegistryValue(const RegistryKeyPlace& place, const std::wstring& name, const RegistryValueData& value) {
    if (!value.exists) {
        // Opened without creating: deleting a value must not bring its key into being. The result
        // of the delete is ignored, so a value already absent is no error.
        OpenKey key(place, KEY_SET_VALUE, false);
        if (key.get()) RegDeleteValueW(key.get(), name.c_str());
        return;
    }
    // RegCreateKeyExW also makes any missing ancestors, so the path need not exist beforehand.
    OpenKey key(place, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true);
    if (!key.get()) failed(L"Could not open key: " + describe(place) + L".", key.status());
    setValue(key.get(), place, name, value);
}

// Succeeds for a key that is already there; the handle is closed again on return.
void createRegistryKey(const RegistryKeyPlace& place) {
    OpenKey key(place, KEY_READ, true);
    if (!key.get()) failed(L"Could not create key: " + describe(place) + L".", key.status());
}

// Skips the attempt to open that OpenKey makes first, which saves a call when the key is known to
// be missing. A key that exists after all is simply opened by RegCreateKeyExW.
void createMissingRegistryKey(const RegistryKeyPlace& place) {
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(ZO_PREDEFINED_HKEY(place.root), place.key.c_str(), 0, nullptr, 0,
                                          KEY_READ | place.view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) failed(L"Could not create key: " + describe(place) + L".", status);
    RegCloseKey(key);
}

namespace {

// A key that cannot be queried counts as having content, so that in doubt it is kept.
bool hasContent(HKEY key) {
    DWORD subKeys = 0, values = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr) != ERROR_SUCCESS ||
           subKeys || values;
}

// RegDeleteKeyExW refuses a key that has subkeys, so one added after the check for content still
// keeps its parent.
bool deleteKey(const RegistryKeyPlace& place) {
    return RegDeleteKeyExW(ZO_PREDEFINED_HKEY(place.root), place.key.c_str(), place.view, 0) == ERROR_SUCCESS;
}

}  // namespace

// True means the key was deleted or could not be opened to begin with; false means it has content
// or the deletion failed.
bool removeRegistryKeyIfEmpty(const RegistryKeyPlace& place) {
    {
        // The inner block closes the handle before the deletion, as Windows keeps a deleted key
        // until its last handle is closed.
        OpenKey key(place, KEY_READ, false);
        if (!key.get()) return true;
        if (hasContent(key.get())) return false;
    }
    return deleteKey(place);
}

// Opens the key but does not create it. Without a handle, reads answer as for an empty key, while
// put and removeIfEmpty fall back on the functions that open the key by its place.
OpenedRegistryKey::OpenedRegistryKey(const RegistryKeyPlace& place) : place_(place) {
    if (RegOpenKeyExW(ZO_PREDEFINED_HKEY(place.root), place.key.c_str(), 0, KEY_READ | KEY_SET_VALUE | place.view,
                      &key_) != ERROR_SUCCESS)
        key_ = nullptr;
}

OpenedRegistryKey::~OpenedRegistryKey() {
    if (key_) RegCloseKey(key_);
}

RegistryValueData OpenedRegistryKey::value(const std::wstring& name) const {
    return key_ ? queryValue(key_, name) : RegistryValueData();
}

void OpenedRegistryKey::put(const std::wstring& name, const RegistryValueData& value) {
    // This way a put can still create the missing key, and a delete on it does nothing.
    if (!key_) return putRegistryValue(place_, name, value);
    if (value.exists)
        setValue(key_, place_, name, value);
    else
        RegDeleteValueW(key_, name.c_str());
}

std::vector<std::wstring> OpenedRegistryKey::valueNames() const { return valueNamesOf(key_); }

std::vector<std::wstring> OpenedRegistryKey::subkeyNames() const { return subkeyNamesOf(key_); }

bool OpenedRegistryKey::removeIfEmpty() {
    if (!key_) return removeRegistryKeyIfEmpty(place_);
    if (hasContent(key_)) return false;
    // Closed before the deletion and set to null in one step, so the destructor does not close it
    // again.
    RegCloseKey(std::exchange(key_, nullptr));
    return deleteKey(place_);
}

std::optional<ServiceState> queryService(const std::wstring& name) {
    ServiceHandle manager(openManager());
    ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!service.get()) {
        // Taken at once, before another call can replace it. Only a service that does not exist
        // gives nullopt; any other failure, such as denied access, is thrown.
        const DWORD code = GetLastError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) return std::nullopt;
        failed(L"Cannot open the service '" + name + L"'", code);
    }
    DWORD needed = 0;
    // Meant to fail: with no buffer, the call only reports the bytes needed.
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    // The strings the structure points to lie in this same buffer, so they are copied into `state`
    // before it goes. The added structure size keeps the buffer large enough for the structure
    // itself even if `needed` stayed 0.
    std::vector<BYTE> buffer(needed + sizeof(QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed))
        failed(L"Cannot read the configuration of the service '" + name + L"'", GetLastError());
    ServiceState state;
    state.name = name;
    state.displayName = config->lpDisplayName ? config->lpDisplayName : L"";
    state.binaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    state.loadOrderGroup = config->lpLoadOrderGroup ? config->lpLoadOrderGroup : L"";
    state.account = config->lpServiceStartName ? config->lpServiceStartName : L"";
    state.dependencies = multiText(config->lpDependencies);
    state.serviceType = config->dwServiceType;
    state.startType = config->dwStartType;
    state.errorControl = config->dwErrorControl;
    // Anything but fully stopped counts as running, including paused or still starting.
    state.running = currentState(service.get()) != SERVICE_STOPPED;
    return state;
}

// Tries to create the service and, if the name is taken, changes the existing one to the same
// settings, so callers need not know which case applies.
void configureService(const ServiceState& state) {
    ServiceHandle manager(openManager());
    const std::wstring dependencies = multiTextBlock(state.dependencies);
    // Null stands for "not given": CreateServiceW then uses no group and the LocalSystem account,
    // while ChangeServiceConfigW leaves the present setting alone.
    const wchar_t* group = state.loadOrderGroup.empty() ? nullptr : state.loadOrderGroup.c_str();
    const wchar_t* account = state.account.empty() ? nullptr : state.account.c_str();
    ServiceHandle created(CreateServiceW(manager.get(), state.name.c_str(), state.displayName.c_str(),
                                         SERVICE_ALL_ACCESS, state.serviceType, state.startType, state.errorControl,
                                         state.binaryPath.c_str(), group, nullptr, dependencies.c_str(), account,
                                         nullptr));
    if (created.get()) return;
    const DWORD code = GetLastError();
    if (code != ERROR_SERVICE_EXISTS) failed(L"Service '" + state.name + L"' could not be installed", code);
    ServiceHandle existing(OpenServiceW(manager.get(), state.name.c_str(), SERVICE_ALL_ACCESS));
    // Either failure, of the open or of the change, ends in the same message with its own system
    // code.
    if (!existing.get() || !ChangeServiceConfigW(existing.get(), state.serviceType, state.startType, state.errorControl,
                                                 state.binaryPath.c_str(), group, nullptr, dependencies.c_str(),
                                                 account, nullptr, state.displayName.c_str()))
        failed(L"Service '" + state.name + L"' could not be configured", GetLastError());
}

void startService(const std::wstring& name, const std::wstring& arguments) {
    ServiceHandle manager(openManager());
    ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service.get()) failed(L"Service '" + name + L"' could not be opened", GetLastError());
    if (!StartServiceW(service.get(), 0, nullptr)) {
        const DWORD code = GetLastError();
        // A service already running is as good as one started here; the wait below covers both.
        if (code != ERROR_SERVICE_ALREADY_RUNNING)
            failed(L"Service '" + name +
                       L"' failed to start. Verify that you have sufficient privileges to start "
                       L"system services.",
                   code);
    }
    waitForState(service.get(), SERVICE_RUNNING, name);
}

void stopService(const std::wstring& name) {
    ServiceHandle manager(openManager());
    ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service.get()) {
        // A service that is gone needs no stopping.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
        failed(L"Service '" + name + L"' could not be opened", GetLastError());
    }
    SERVICE_STATUS status = {};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        const DWORD code = GetLastError();
        // A service that was not running passes on to the wait, which then returns at once.
        if (code != ERROR_SERVICE_NOT_ACTIVE) failed(L"Service '" + name + L"' could not be stopped", code);
    }
    // The stop request only begins the stopping; returning once it has finished lets callers go on
    // to delete the service or its files.
    waitForState(service.get(), SERVICE_STOPPED, name);
}

void deleteService(const std::wstring& name) {
    if (!queryService(name)) return;
    // Windows only marks a running service for deletion and keeps it until it stops, so it is
    // stopped first; if that fails, the exception leaves the service undeleted.
    stopService(name);
    ServiceHandle manager(openManager());
    ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service.get()) return;
    // A service already marked goes away once its last handles are closed, so that answer counts
    // as success.
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        failed(L"Service '" + name + L"' could not be deleted", GetLastError());
}

}  // namespace machine::msi
