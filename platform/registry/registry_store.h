// The registry store of the emulated machine: one text file per hive under <root>/registry/,
// read under a shared lock and replaced (temporary file and rename) under an exclusive one, so
// that several processes may use the registry at once. Each process keeps the last tree it
// parsed of each hive and parses a file again only when its text changed. Used by the
// registry calls only.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/win_types.h"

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

// A key: its values in creation order, its subkeys in case-insensitive name order. It keeps
// its values' lines in the hive file's form as well, so that saving a hive copies the text of
// the keys that did not change and reading one parses only the lines that did.
class Key {
public:
    std::wstring name;
    std::vector<std::unique_ptr<Key>> subkeys;

    Key() = default;
    // Frees the subkeys level by level, so that no depth of tree can exhaust the stack.
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::vector<Value>& values() const { return values_; }
    // The values as lines of a hive file ("name"=TYPE:data, each ending in a line break).
    const std::string& valueLines() const;

    // The subkey or value of that name (any case); null when absent.
    Key* findSubkey(const std::wstring& name) const;
    const Value* findValue(const std::wstring& name) const;
    // Returns the subkey of that name, adding it in name order when absent.
    Key& addSubkey(const std::wstring& name);
    // Removes the subkey or value of that name; false when absent.
    bool removeSubkey(const std::wstring& name);
    bool removeValue(const std::wstring& name);
    void clearValues();
    // Replaces the data of the value of that name (keeping its stored name) or appends a value.
    void setValue(const std::wstring& name, DWORD type, std::vector<BYTE> data);
    // Appends a value without looking for another of its name (the caller checks that).
    void appendValue(Value value);
    // Takes the values of `other`, which is left without values.
    void takeValues(Key& other);
    // The key at `path` below this one; null when a key on the way is absent.
    Key* find(const std::vector<std::wstring>& path);

private:
    std::vector<Value> values_;
    mutable std::string lines_;  // the form of values_ in a hive file, when linesCurrent_
    mutable bool linesCurrent_ = true;
};

// One value as a line of a hive file, appended to `out`.
void appendValueLine(std::string& out, const Value& value);

// The text form of a hive and back. `parseHive` raises HiveFormatError. With `previous` (the
// tree of an earlier text of the same hive), keys whose lines did not change, or only gained
// lines at their end, take their values from it instead of parsing them again; `previous`
// is left with some of its values taken.
std::string formatHive(const Key& root, Hive hive);
std::unique_ptr<Key> parseHive(const std::string& text, Key* previous = nullptr);

// Runs `read` on the hive under the shared lock. Raises HiveIoError or HiveFormatError.
// Calls of the store from several threads take turns; `read` must not call the store.
void readHive(Hive hive, const std::function<void(const Key&)>& read);
// Runs `update` on the hive under the exclusive lock and saves the hive when it returns true;
// `update` must leave the tree unchanged when it returns false, and must not call the store.
// Raises HiveIoError or HiveFormatError; a hive that cannot be parsed is never overwritten.
void updateHive(Hive hive, const std::function<bool(Key&)>& update);

}  // namespace regstore
