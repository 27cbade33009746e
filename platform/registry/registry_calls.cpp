// The registry calls over the registry store: handles, views and Windows result codes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/win_registry.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/registry/registry_store.h"

using regstore::Hive;
using regstore::Key;
using regstore::sameName;

namespace {

// What a handle stands for: a key of a hive by its stored path (after the view's redirection)
// and the view it was opened in, which subkeys named through it keep unless a call asks for
// another one.
struct OpenKey {
    Hive hive = Hive::LocalMachine;
    std::vector<std::wstring> path;
    REGSAM access = 0;
    bool predefined = false;
    bool view32 = false;
};

// Shared, so that a call through a handle takes its key without copying the key's path.
using SharedKey = std::shared_ptr<const OpenKey>;

std::mutex handlesMutex;
std::map<ULONG_PTR, SharedKey> openKeys;
ULONG_PTR nextHandle = 0x1000;

bool isPredefined(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_USERS ||
           key == HKEY_CURRENT_CONFIG;
}

// Asks the machine's configuration only for a predefined key: most calls name an open handle.
std::optional<OpenKey> predefinedKey(HKEY key) {
    if (!isPredefined(key)) return std::nullopt;
    const REGSAM all = KEY_ALL_ACCESS;
    // A process sees its own registry by default: the 32-bit one for a 32-bit process.
    const regstore::ViewSettings views = regstore::viewSettings();
    const bool view32 = views.machineIs64Bit && views.processIs32Bit;
    if (key == HKEY_LOCAL_MACHINE) return OpenKey{Hive::LocalMachine, {}, all, true, view32};
    if (key == HKEY_CLASSES_ROOT) return OpenKey{Hive::LocalMachine, {L"SOFTWARE", L"Classes"}, all, true, view32};
    if (key == HKEY_CURRENT_USER) return OpenKey{Hive::CurrentUser, {}, all, true, view32};
    if (key == HKEY_USERS) return OpenKey{Hive::Users, {}, all, true, view32};
    return OpenKey{Hive::CurrentConfig, {}, all, true, view32};
}

// The key a handle stands for; ERROR_INVALID_HANDLE for a handle that is not open.
LONG lookUpHandle(HKEY key, SharedKey& found) {
    if (auto predefined = predefinedKey(key)) {
        found = std::make_shared<const OpenKey>(std::move(*predefined));
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(handlesMutex);
    auto place = openKeys.find(reinterpret_cast<ULONG_PTR>(key));
    if (place == openKeys.end()) return ERROR_INVALID_HANDLE;
    found = place->second;
    return ERROR_SUCCESS;
}

// The same, as a copy the caller may change.
LONG lookUpHandle(HKEY key, OpenKey& found) {
    if (auto predefined = predefinedKey(key)) {
        found = std::move(*predefined);
        return ERROR_SUCCESS;
    }
    SharedKey shared;
    const LONG status = lookUpHandle(key, shared);
    if (status == ERROR_SUCCESS) found = *shared;
    return status;
}

HKEY newHandle(OpenKey key) {
    std::lock_guard<std::mutex> lock(handlesMutex);
    const ULONG_PTR value = nextHandle;
    nextHandle += 4;
    key.predefined = false;
    openKeys.emplace(value, std::make_shared<const OpenKey>(std::move(key)));
    return reinterpret_cast<HKEY>(value);
}

// ---- views --------------------------------------------------------------------------------------

// Whether a call through `base` asking for `desired` uses the redirected 32-bit registry.
bool wantsView32(const OpenKey& base, REGSAM desired) {
    if (!regstore::machineIs64Bit()) return false;
    if (desired & KEY_WOW64_64KEY) return false;
    if (desired & KEY_WOW64_32KEY) return true;
    return base.view32;
}

const wchar_t kWow64Node[] = L"Wow6432Node";

// Inserts Wow6432Node after `position` unless the path already goes through it there.
void insertWow64Node(std::vector<std::wstring>& path, size_t position) {
    if (path.size() > position && sameName(path[position], kWow64Node)) return;
    path.insert(path.begin() + static_cast<std::ptrdiff_t>(position), kWow64Node);
}

// The stored path of a key of HKLM seen through a 32-bit view.
std::vector<std::wstring> redirected(Hive hive, std::vector<std::wstring> path, bool view32) {
    if (hive != Hive::LocalMachine || !view32) return path;
    if (path.empty() || !sameName(path[0], L"SOFTWARE")) return path;
    if (path.size() >= 2 && sameName(path[1], L"Classes"))
        insertWow64Node(path, 2);
    else
        insertWow64Node(path, 1);
    return path;
}

// ---- names ----------------------------------------------------------------------------------------

// Splits a subkey at "\": null or empty gives no component, a trailing "\" is allowed, a
// leading one or an empty component gives ERROR_BAD_PATHNAME. The parts point into `subKey`.
LONG splitSubKey(LPCWSTR subKey, std::vector<std::wstring_view>& parts) {
    parts.clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    const std::wstring_view text(subKey);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(L'\\', start), text.size());
        if (end == start) return ERROR_BAD_PATHNAME;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

LONG splitSubKey(LPCWSTR subKey, std::vector<std::wstring>& parts) {
    std::vector<std::wstring_view> views;
    const LONG result = splitSubKey(subKey, views);
    parts.assign(views.begin(), views.end());
    return result;
}

bool fitsKeyNameLimit(std::wstring_view name) { return name.size() <= ZO_REG_MAX_KEY_NAME; }

// Names the store can keep and print: not too long, no control characters, Unicode characters.
bool isValidKeyName(const std::wstring& name) {
    if (!fitsKeyNameLimit(name)) return false;
    return std::all_of(name.begin(), name.end(), [](wchar_t wc) {
        const auto c = static_cast<char32_t>(wc);
        return c >= 0x20 && c != 0x7F && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    });
}

std::wstring valueNameOf(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

// The same for a look-up, without copying the name.
std::wstring_view valueNameView(LPCWSTR name) { return name ? std::wstring_view(name) : std::wstring_view(); }

// ---- guarded access to the store ----------------------------------------------------------------

// Turns failures of the store into result codes: the calls never throw.
template <typename Body>
LONG guarded(Body body) {
    try {
        return body();
    } catch (const regstore::HiveFormatError& failure) {
        machine::noteDamagedStore(failure.what());
        return ERROR_BADDB;
    } catch (const regstore::HiveIoError& failure) {
        machine::noteDamagedStore(std::string("The registry store failed: ") + failure.what() + ".");
        return ERROR_REGISTRY_IO_FAILED;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// An empty key stands in for a predefined key whose store path does not exist yet (HKCR on a
// fresh machine).
const Key& emptyKey() {
    static const Key empty;
    return empty;
}

// Runs `read` on the key of an open handle; ERROR_KEY_DELETED when it is gone.
template <typename Read>
LONG readOpenKey(const OpenKey& open, Read read) {
    LONG result = ERROR_SUCCESS;
    regstore::readHive(open.hive, [&](const Key& root) {
        const Key* key = const_cast<Key&>(root).find(open.path);
        if (!key && open.predefined) key = &emptyKey();
        result = key ? read(*key) : ERROR_KEY_DELETED;
    });
    return result;
}

// Finds the key of `path` in `root`, making a predefined key's missing path; sets `made` when
// it made one (the hive then changed even if the call fails).
Key* keyForUpdate(Key& root, const OpenKey& open, bool& made) {
    Key* key = root.find(open.path);
    if (key || !open.predefined) return key;
    key = &root;
    for (const std::wstring& name : open.path) key = &key->addSubkey(name);
    made = true;
    return key;
}

// Runs `update` on the key of an open handle and saves the hive when it reports a change; it
// tells `changes` what it changed.
template <typename Update>
LONG updateOpenKey(const OpenKey& open, Update update) {
    LONG result = ERROR_SUCCESS;
    regstore::updateHive(open.hive, [&](Key& root, regstore::HiveChanges& changes) {
        bool made = false;
        Key* key = keyForUpdate(root, open, made);
        if (!key) {
            result = ERROR_KEY_DELETED;
            return false;
        }
        if (made) changes.keyMade(open.path);
        bool changed = false;
        result = update(*key, changed, changes);
        return made || (result == ERROR_SUCCESS && changed);
    });
    return result;
}

bool allows(const OpenKey& open, REGSAM right) { return (open.access & right) == right; }

// The open key behind `key`, when it was opened with `right`: 6 for a bad handle, 5 without it.
LONG openWithRight(HKEY key, REGSAM right, SharedKey& open) {
    LONG status = lookUpHandle(key, open);
    if (status != ERROR_SUCCESS) return status;
    return allows(*open, right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The parts are moved: each call splits its subkey afresh.
std::vector<std::wstring> joined(const std::vector<std::wstring>& base, std::vector<std::wstring>& more) {
    std::vector<std::wstring> path;
    path.reserve(base.size() + more.size());
    path = base;
    path.insert(path.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return path;
}

// The key a subkey of an open handle names in the view of `desired`.
LONG targetOf(HKEY key, LPCWSTR subKey, REGSAM desired, OpenKey& target) {
    LONG result = lookUpHandle(key, target);
    if (result != ERROR_SUCCESS) return result;
    std::vector<std::wstring_view> parts;
    result = splitSubKey(subKey, parts);
    if (result != ERROR_SUCCESS) return result;
    if (!std::all_of(parts.begin(), parts.end(), fitsKeyNameLimit)) return ERROR_INVALID_PARAMETER;
    if (!parts.empty()) {
        target.view32 = wantsView32(target, desired);
        target.path.reserve(target.path.size() + parts.size() + 1);  // room for Wow6432Node
        target.path.insert(target.path.end(), parts.begin(), parts.end());
        target.path = redirected(target.hive, std::move(target.path), target.view32);
        target.predefined = false;
    }
    target.access = desired & ~static_cast<REGSAM>(KEY_WOW64_RES);
    return ERROR_SUCCESS;
}

void copyName(const std::wstring& name, LPWSTR buffer) {
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
}

// Copies value data as RegQueryValueExW and RegEnumValueW do.
LONG copyData(const regstore::Value& value, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (type) *type = value.type;
    if (!size) return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(value.data.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::copy(value.data.begin(), value.data.end(), data);
    *size = needed;
    return ERROR_SUCCESS;
}

// Whether the key is a hive root or one of the hives loaded under HKLM and HKU.
bool isProtectedKey(Hive hive, const std::vector<std::wstring>& path) {
    return path.empty() || (path.size() == 1 && (hive == Hive::LocalMachine || hive == Hive::Users));
}

// Removes the key at `path`: ERROR_FILE_NOT_FOUND when absent, ERROR_ACCESS_DENIED for a
// protected key or (unless `withSubkeys`) a key that has subkeys.
LONG removeKey(Hive hive, const std::vector<std::wstring>& path, bool withSubkeys) {
    if (isProtectedKey(hive, path)) return ERROR_ACCESS_DENIED;
    LONG result = ERROR_SUCCESS;
    regstore::updateHive(hive, [&](Key& root, regstore::HiveChanges& changes) {
        Key* parent = root.find(std::vector<std::wstring>(path.begin(), path.end() - 1));
        Key* key = parent ? parent->findSubkey(path.back()) : nullptr;
        if (!key) {
            result = ERROR_FILE_NOT_FOUND;
        } else if (!withSubkeys && !key->subkeys.empty()) {
            result = ERROR_ACCESS_DENIED;
        } else {
            parent->removeSubkey(path.back());
            changes.keyRemoved(path);
        }
        return result == ERROR_SUCCESS;
    });
    return result;
}

// ---- one value in one call --------------------------------------------------------------------

// The RRF_RT_ flag that accepts a value type; 0 for a type no flag names.
DWORD acceptingFlagOf(DWORD type) {
    switch (type) {
        case REG_NONE: return RRF_RT_REG_NONE;
        case REG_SZ: return RRF_RT_REG_SZ;
        case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY: return RRF_RT_REG_BINARY;
        case REG_DWORD: return RRF_RT_REG_DWORD;
        case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
        case REG_QWORD: return RRF_RT_REG_QWORD;
        default: return 0;
    }
}

// Whether the RRF_RT_ flags accept data of that type and size: REG_BINARY data taken for a
// number must have the number's size.
LONG acceptedType(DWORD flags, DWORD type, size_t size) {
    const DWORD accepted = flags & RRF_RT_ANY;
    if (accepted == RRF_RT_ANY) return ERROR_SUCCESS;
    if (!(accepted & acceptingFlagOf(type))) return ERROR_UNSUPPORTED_TYPE;
    if (type == REG_BINARY && accepted == RRF_RT_DWORD && size != sizeof(DWORD)) return ERROR_DATATYPE_MISMATCH;
    if (type == REG_BINARY && accepted == RRF_RT_QWORD && size != sizeof(ULONGLONG)) return ERROR_DATATYPE_MISMATCH;
    return ERROR_SUCCESS;
}

// String data as whole characters that end in a terminator (two for REG_MULTI_SZ): a value may
// have been stored without them, and a reader of a string relies on them.
void endInTerminators(DWORD type, std::vector<BYTE>& data) {
    data.resize(data.size() / sizeof(WCHAR) * sizeof(WCHAR));
    const size_t wanted = type == REG_MULTI_SZ ? 2 : 1;
    size_t present = 0;
    for (size_t end = data.size(); present < wanted && end >= sizeof(WCHAR); end -= sizeof(WCHAR)) {
        WCHAR character;
        std::memcpy(&character, data.data() + end - sizeof(WCHAR), sizeof character);
        if (character != L'\0') break;
        ++present;
    }
    data.resize(data.size() + (wanted - present) * sizeof(WCHAR), 0);
}

// REG_EXPAND_SZ data with the environment's variables expanded, as REG_SZ data.
LONG expand(std::vector<BYTE>& data) {
    std::wstring text(data.size() / sizeof(WCHAR), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
    text.resize(std::min(text.find(L'\0'), text.size()));
    std::wstring expanded(text.size() + 1, L'\0');
    for (;;) {
        const DWORD needed =
            ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (needed == 0) return static_cast<LONG>(GetLastError());
        const bool fits = needed <= expanded.size();
        expanded.resize(needed);
        if (fits) break;  // else the environment may change again before the next expansion
    }
    data.resize(expanded.size() * sizeof(WCHAR));
    std::memcpy(data.data(), expanded.data(), data.size());
    return ERROR_SUCCESS;
}

// The type and data of a value as RegGetValueW returns them.
LONG returnedValue(DWORD flags, DWORD& type, std::vector<BYTE>& data) {
    if (type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
        if (const LONG expanded = expand(data); expanded != ERROR_SUCCESS) return expanded;
        type = REG_SZ;
    }
    if (regstore::isStringType(type)) endInTerminators(type, data);
    return acceptedType(flags, type, data.size());
}

// The access that opens a subkey in the view RRF_SUBKEY_* asks for.
REGSAM subkeyView(DWORD flags) {
    if (flags & RRF_SUBKEY_WOW6464KEY) return KEY_WOW64_64KEY;
    if (flags & RRF_SUBKEY_WOW6432KEY) return KEY_WOW64_32KEY;
    return 0;
}

// The key a subkey of a predefined key names, as targetOf tells, kept from the last call of
// this thread: a reader asks for many values of one key in a row, and making the key's path
// costs more than reading the value. It follows only the configuration (the views).
LONG predefinedTarget(HKEY key, LPCWSTR subKey, REGSAM desired, const OpenKey*& target) {
    struct Resolved {
        bool made = false;
        HKEY key = nullptr;
        std::wstring subKey;
        REGSAM desired = 0;
        std::uint64_t configChanges = 0;
        OpenKey target;
    };
    thread_local Resolved last;
    const std::uint64_t changes = machine::configChanges();  // before resolving: a change meanwhile resolves again
    if (!last.made || last.key != key || last.desired != desired || last.configChanges != changes ||
        last.subKey != subKey) {
        last.made = false;
        const LONG status = targetOf(key, subKey, desired, last.target);
        if (status != ERROR_SUCCESS) return status;
        last.key = key;
        last.subKey = subKey;
        last.desired = desired;
        last.configChanges = changes;
        last.made = true;
    }
    target = &last.target;
    return ERROR_SUCCESS;
}

// The value of `valueName` of key\subKey, as it is stored.
LONG storedValue(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, DWORD& type, std::vector<BYTE>& data) {
    const bool named = subKey && *subKey;
    OpenKey opened;
    const OpenKey* target = &opened;
    LONG status = ERROR_SUCCESS;
    if (!named)
        status = lookUpHandle(key, opened);
    else if (isPredefined(key))
        status = predefinedTarget(key, subKey, KEY_QUERY_VALUE | subkeyView(flags), target);
    else
        status = targetOf(key, subKey, KEY_QUERY_VALUE | subkeyView(flags), opened);
    if (status != ERROR_SUCCESS) return status;
    if (!allows(*target, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    status = readOpenKey(*target, [&](const Key& found) -> LONG {
        const regstore::Value* value = found.findValue(valueNameView(valueName));
        if (!value) return ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
        return ERROR_SUCCESS;
    });
    // A subkey that names no key is absent, as opening it tells.
    return named && status == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : status;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        OpenKey target;
        LONG status = targetOf(key, subKey, desired, target);
        if (status != ERROR_SUCCESS) return status;
        if (target.predefined) {
            *result = key;
            return ERROR_SUCCESS;
        }
        status = readOpenKey(target, [](const Key&) { return ERROR_SUCCESS; });
        if (status == ERROR_KEY_DELETED) return ERROR_FILE_NOT_FOUND;
        if (status == ERROR_SUCCESS) *result = newHandle(target);
        return status;
    });
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                               const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
    if (!result || reserved != 0) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        OpenKey base;
        LONG status = lookUpHandle(key, base);
        if (status != ERROR_SUCCESS) return status;
        std::vector<std::wstring> parts;
        status = splitSubKey(subKey, parts);
        if (status != ERROR_SUCCESS) return status;
        if (!std::all_of(parts.begin(), parts.end(), isValidKeyName)) return ERROR_INVALID_PARAMETER;
        // HKEY_LOCAL_MACHINE and HKEY_USERS hold only the hives loaded into them.
        const bool rootOfHives = base.hive == Hive::LocalMachine || base.hive == Hive::Users;
        OpenKey target = base;
        target.view32 = wantsView32(base, desired);
        target.path = redirected(base.hive, joined(base.path, parts), target.view32);
        target.access = desired & ~static_cast<REGSAM>(KEY_WOW64_RES);
        target.predefined = false;
        if (target.path.size() > ZO_REG_MAX_KEY_DEPTH) return ERROR_FILENAME_EXCED_RANGE;
        bool created = false;
        regstore::updateHive(base.hive, [&](Key& root, regstore::HiveChanges& changes) {
            bool madeBase = false;
            if (!keyForUpdate(root, base, madeBase)) {
                status = ERROR_KEY_DELETED;
                return false;
            }
            if (madeBase) changes.keyMade(base.path);
            if (root.find(target.path)) return madeBase;
            if (rootOfHives && !root.findSubkey(target.path.front())) {
                status = ERROR_ACCESS_DENIED;
                return madeBase;
            }
            Key* walk = &root;
            for (const std::wstring& name : target.path) walk = &walk->addSubkey(name);
            changes.keyMade(target.path);
            created = true;
            return true;
        });
        if (status != ERROR_SUCCESS) return status;
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *result = newHandle(target);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (isPredefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(handlesMutex);
    return openKeys.erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD size) {
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        SharedKey open;
        if (LONG status = openWithRight(key, KEY_QUERY_VALUE, open); status != ERROR_SUCCESS) return status;
        return readOpenKey(*open, [&](const Key& found) -> LONG {
            const regstore::Value* value = found.findValue(valueNameView(valueName));
            if (!value) return ERROR_FILE_NOT_FOUND;
            return copyData(*value, type, data, size);
        });
    });
}

LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                            LPDWORD size) {
    const DWORD accepted = flags & RRF_RT_ANY;
    const bool expandedAsUnexpanded =
        (flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND) && accepted != RRF_RT_ANY;
    if (!accepted || (flags & RRF_WOW64_MASK) == RRF_WOW64_MASK || expandedAsUnexpanded || (data && !size))
        return ERROR_INVALID_PARAMETER;
    const DWORD capacity = data ? *size : 0;
    const LONG result = guarded([&]() -> LONG {
        regstore::Value value;
        LONG status = storedValue(key, subKey, valueName, flags, value.type, value.data);
        if (status == ERROR_SUCCESS) status = returnedValue(flags, value.type, value.data);
        if (status != ERROR_SUCCESS) return status;
        return copyData(value, type, static_cast<LPBYTE>(data), size);
    });
    if (result != ERROR_SUCCESS && data && (flags & RRF_ZEROONFAILURE)) std::memset(data, 0, capacity);
    return result;
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    if (reserved != 0 || (!data && size > 0)) return ERROR_INVALID_PARAMETER;
    const std::wstring name = valueNameOf(valueName);
    if (name.size() > ZO_REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        SharedKey open;
        if (LONG status = openWithRight(key, KEY_SET_VALUE, open); status != ERROR_SUCCESS) return status;
        return updateOpenKey(*open, [&](Key& found, bool& changed, regstore::HiveChanges& changes) -> LONG {
            found.setValue(name, type, std::vector<BYTE>(data, data + size));
            changes.valueSet(open->path, *found.findValue(name));
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return guarded([&]() -> LONG {
        SharedKey open;
        if (LONG status = openWithRight(key, KEY_SET_VALUE, open); status != ERROR_SUCCESS) return status;
        return updateOpenKey(*open, [&](Key& found, bool& changed, regstore::HiveChanges& changes) -> LONG {
            const std::wstring name = valueNameOf(valueName);
            changed = found.removeValue(name);
            if (changed) changes.valueRemoved(open->path, name);
            return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    });
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved) {
    if (!subKey || reserved != 0) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        OpenKey target;
        LONG status = targetOf(key, subKey, desired, target);
        if (status != ERROR_SUCCESS) return status;
        if (target.predefined) return ERROR_ACCESS_DENIED;
        return removeKey(target.hive, target.path, false);
    });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteKeyExW(key, subKey, 0, 0); }

LSTATUS WINAPI RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    return guarded([&]() -> LONG {
        OpenKey target;
        LONG status = targetOf(key, subKey, 0, target);
        if (status != ERROR_SUCCESS) return status;
        if (subKey && *subKey) return removeKey(target.hive, target.path, true);
        if (isProtectedKey(target.hive, target.path)) return ERROR_ACCESS_DENIED;
        return updateOpenKey(target, [](Key& found, bool& changed, regstore::HiveChanges& changes) -> LONG {
            changed = !found.values().empty() || !found.subkeys.empty();
            if (changed) changes.needsWholeFile();
            found.clearValues();
            found.subkeys.clear();
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                             LPDWORD classSize, LPFILETIME lastWriteTime) {
    if (!name || !nameSize || reserved) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        SharedKey open;
        if (LONG status = openWithRight(key, KEY_ENUMERATE_SUB_KEYS, open); status != ERROR_SUCCESS) return status;
        return readOpenKey(*open, [&](const Key& found) -> LONG {
            if (index >= found.subkeys.size()) return ERROR_NO_MORE_ITEMS;
            const std::wstring& subkeyName = found.subkeys[index]->name;
            if (subkeyName.size() + 1 > *nameSize) return ERROR_MORE_DATA;
            copyName(subkeyName, name);
            *nameSize = static_cast<DWORD>(subkeyName.size());
            if (keyClass && classSize && *classSize > 0) keyClass[0] = L'\0';
            if (classSize) *classSize = 0;
            if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                             LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameSize || reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        SharedKey open;
        if (LONG status = openWithRight(key, KEY_QUERY_VALUE, open); status != ERROR_SUCCESS) return status;
        return readOpenKey(*open, [&](const Key& found) -> LONG {
            if (index >= found.values().size()) return ERROR_NO_MORE_ITEMS;
            const regstore::Value& value = found.values()[index];
            if (value.name.size() + 1 > *valueNameSize) return ERROR_MORE_DATA;
            const LONG copied = copyData(value, type, data, dataSize);
            if (copied != ERROR_SUCCESS) return copied;
            copyName(value.name, valueName);
            *valueNameSize = static_cast<DWORD>(value.name.size());
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                                LPFILETIME lastWriteTime) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> LONG {
        SharedKey open;
        if (LONG status = openWithRight(key, KEY_QUERY_VALUE, open); status != ERROR_SUCCESS) return status;
        return readOpenKey(*open, [&](const Key& found) -> LONG {
            DWORD longestSubkey = 0, longestName = 0, longestData = 0;
            for (const auto& subkey : found.subkeys)
                longestSubkey = std::max(longestSubkey, static_cast<DWORD>(subkey->name.size()));
            for (const regstore::Value& value : found.values()) {
                longestName = std::max(longestName, static_cast<DWORD>(value.name.size()));
                longestData = std::max(longestData, static_cast<DWORD>(value.data.size()));
            }
            if (keyClass && classSize && *classSize > 0) keyClass[0] = L'\0';
            if (classSize) *classSize = 0;
            if (subKeys) *subKeys = static_cast<DWORD>(found.subkeys.size());
            if (maxSubKeyLength) *maxSubKeyLength = longestSubkey;
            if (maxClassLength) *maxClassLength = 0;
            if (values) *values = static_cast<DWORD>(found.values().size());
            if (maxValueNameLength) *maxValueNameLength = longestName;
            if (maxValueLength) *maxValueLength = longestData;
            if (securityDescriptorSize) *securityDescriptorSize = 0;
            if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
            return ERROR_SUCCESS;
        });
    });
}
