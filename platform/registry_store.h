// The registry store of the emulated machine: one text file per hive under <root>/registry/,
// read under a shared lock and replaced (temporary file and rename) under an exclusive one, so
// that several processes may use the registry at once. Used by the registry calls only.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace regstore {

// Raised when a hive file cannot be understood; the calls answer ERROR_BADDB for it.
class HiveFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a hive file cannot be read or written; the calls answer ERROR_REGISTRY_IO_FAILED.
class HiveIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Hive { LocalMachine, CurrentUser, Users, CurrentConfig };

// True when machine.conf's native architecture is a 64-bit one (a 32-bit view exists).
bool machineIs64Bit();

// "HKEY_LOCAL_MACHINE" and so on.
const char* hiveName(Hive hive);

// Case-insensitive comparison of key and value names (upper-case folding, as the registry does).
bool sameName(const std::wstring& a, const std::wstring& b);
int compareNames(const std::wstring& a, const std::wstring& b);

struct Value {
    std::wstring name;  // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A key: its values in creation order, its subkeys in case-insensitive name order.
struct Key {
    std::wstring name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    // The subkey or value of that name (any case); null when absent.
    Key* findSubkey(const std::wstring& name) const;
    const Value* findValue(const std::wstring& name) const;
    // Returns the subkey of that name, adding it in name order when absent.
    Key& addSubkey(const std::wstring& name);
    // Removes the subkey or value of that name; false when absent.
    bool removeSubkey(const std::wstring& name);
    bool removeValue(const std::wstring& name);
    // Replaces the data of the value of that name (keeping its stored name) or appends a value.
    void setValue(const std::wstring& name, DWORD type, std::vector<BYTE> data);
    // The key at `path` below this one; null when a key on the way is absent.
    Key* find(const std::vector<std::wstring>& path);
};

// The text form of a hive and back. `parseHive` raises HiveFormatError.
std::string formatHive(const Key& root, Hive hive);
std::unique_ptr<Key> parseHive(const std::string& text);

// Runs `read` on the hive under the shared lock. Raises HiveIoError or HiveFormatError.
void readHive(Hive hive, const std::function<void(const Key&)>& read);
// Runs `update` on the hive under the exclusive lock and saves the hive when it returns true.
// Raises HiveIoError or HiveFormatError; a hive that cannot be parsed is never overwritten.
void updateHive(Hive hive, const std::function<bool(Key&)>& update);

}  // namespace regstore
