// The registry store of the emulated machine: one text file per hive under <root>/registry/,
// read under a shared lock and changed under an exclusive one, so that several processes may use
// the registry at once. A change appends its lines to the file (a value set or removed, a key made
// or removed) with one write; now and then, and for the changes lines cannot say, the file is
// written whole (temporary file and rename). Each process keeps the last tree it parsed of each
// hive and parses a file again only when its text changed. Used by the registry calls only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/win_registry.h"
#include "platform/api/win_types.h"

namespace regstore {

// True for the value types that hold wide text.
inline bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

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

// The settings of machine.conf the registry's views follow. Every call asks for them: they are
// read again only when the configuration changed.
struct ViewSettings {
    bool machineIs64Bit = true;   // the native architecture is a 64-bit one (a 32-bit view exists)
    bool processIs32Bit = false;  // the process sees the 32-bit view by default
};
ViewSettings viewSettings();

// True when machine.conf's native architecture is a 64-bit one (a 32-bit view exists).
inline bool machineIs64Bit() { return viewSettings().machineIs64Bit; }

// "HKEY_LOCAL_MACHINE" and so on.
const char* hiveName(Hive hive);

// Case-insensitive comparison of key and value names (upper-case folding, as the registry does).
bool sameName(std::wstring_view a, std::wstring_view b);
int compareNames(std::wstring_view a, std::wstring_view b);
// A hash of a name folded to upper case: names sameName takes for one hash alike.
std::uint64_t foldedNameHash(std::wstring_view name);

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
    const Value* findValue(std::wstring_view name) const;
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
    // Gives back the room that the values and their lines, grown one by one, hold unused: for
    // a key read whole, which the process keeps and few changes follow.
    void compact();

private:
    // The place of the first value of each name in values_, filed by the name folded to upper
    // case: made by the first look-up in a key of many values (a key may hold tens of thousands),
    // dropped when a removal moves the values. Open addressing over 4-byte slots (place + 1, 0
    // for a free slot), at most three quarters full: a map kept a node and a folded copy of the
    // name for each value, many times the room of the value itself.
    bool placesMade() const;
    const Value* placedValue(std::wstring_view name) const;
    // Files values_[place] unless a value of its name is filed already, growing the slots first
    // when they would be too full.
    void placeValue(std::size_t place) const;
    void refileValues(std::size_t slots) const;
    void forgetPlaces();

    std::vector<Value> values_;
    mutable std::string lines_;  // the form of values_ in a hive file, when linesCurrent_
    mutable bool linesCurrent_ = true;
    mutable std::vector<std::uint32_t> places_;  // empty while not made
};

// One value as a line of a hive file, appended to `out`.
void appendValueLine(std::string& out, const Value& value);

// The text form of a hive and back. `parseHive` raises HiveFormatError. Sections are applied in
// their order: a later section of a key sets values in place of those of its names, a line
// "name"=- removes a value, a line -[path] removes a key with its subkeys; a value named twice
// in one section is malformed. With `previous` (the tree of an earlier text of the same hive),
// keys whose lines did not change, or only gained lines at their end, take their values from it
// instead of parsing them again; `previous` is left with some of its values taken.
std::string formatHive(const Key& root, Hive hive);

// Where a hive text ends: the section that lines appended without a "[path]" line go on with.
struct SectionEnd {
    bool open = true;                 // false: the text ends after a removed key
    std::vector<std::wstring> path;   // of the section's key; empty: the hive's root
    std::vector<std::wstring> named;  // the values the section named
};

// With `end`, also tells where the text ends.
std::unique_ptr<Key> parseHive(std::string_view text, Key* previous = nullptr, SectionEnd* end = nullptr);
// Reads `more`, lines appended to a text that ended at `end` and was read into `root`, into
// `root`, and moves `end` to where `more` ends. Raises HiveFormatError; `root` may be half changed.
void parseMoreHive(std::string_view more, Key& root, SectionEnd& end);
// Where the text formatHive makes of `root` ends (its last key in the order of the text).
SectionEnd endOfFormattedHive(const Key& root);

// The changes of one update of a hive, as the lines that say them when appended to its file.
// Each is told after it was made to the tree, with the path of its key from the hive's root.
class HiveChanges {
public:
    // The last section of the file, when this process appended it and the file has not changed
    // since: values not yet named there are added to it without a new "[path]" line.
    struct OpenSection {
        std::vector<std::wstring> path;
        std::vector<std::wstring> names;  // the values named in it
    };

    explicit HiveChanges(std::optional<OpenSection> last = std::nullopt) : open_(std::move(last)) {}

    void keyMade(const std::vector<std::wstring>& path);
    void keyRemoved(const std::vector<std::wstring>& path);
    void valueSet(const std::vector<std::wstring>& path, const Value& value);
    void valueRemoved(const std::vector<std::wstring>& path, const std::wstring& name);
    // A change lines cannot say (a key emptied of values and subkeys): the file is written whole.
    void needsWholeFile() { whole_ = true; }

    bool wholeFile() const { return whole_; }
    const std::string& lines() const { return lines_; }
    const std::optional<OpenSection>& lastSection() const { return open_; }
    // Hands the last section over, leaving none.
    std::optional<OpenSection> takeLastSection() { return std::exchange(open_, std::nullopt); }

private:
    void openSection(const std::vector<std::wstring>& path, const std::wstring& name);

    std::optional<OpenSection> open_;
    std::string lines_;
    bool whole_ = false;
};

// Holds the registry's exclusive lock while it lives and keeps the lines of the changes this
// process makes meanwhile, appending them to each hive's file in one write when it ends: a run of
// many changes costs one lock and one write per hive instead of one each. Other processes wait
// for the registry meanwhile, so no program this process waits for may use it. While one is
// alive, every thread of the process works on the trees held, without locking again; one made
// inside another joins it. Raises HiveIoError when the lock cannot be taken.
class HeldRegistry {
public:
    HeldRegistry();
    // Appends what is still pending; a failure is not raised (release() raises it), the hive's
    // file then staying as it was and being read again by the next call.
    ~HeldRegistry();
    HeldRegistry(const HeldRegistry&) = delete;
    HeldRegistry& operator=(const HeldRegistry&) = delete;

    // Ends the holding now, appending what is pending (the outermost one only). Raises HiveIoError;
    // the hive's file then stays as it was.
    void release();
    // Ends the holding now, dropping every change not yet appended (those of an outer holding
    // too): the hives are read again from their files.
    void abandon();

private:
    bool held_ = true;
};

// Runs `read` on the hive under the shared lock. Raises HiveIoError or HiveFormatError.
// Calls of the store from several threads take turns; `read` must not call the store.
void readHive(Hive hive, const std::function<void(const Key&)>& read);
// Runs `update` on the hive under the exclusive lock and saves the hive when it returns true:
// `update` tells `changes` each change it made. `update` must leave the tree unchanged when it
// returns false, and must not call the store. Raises HiveIoError or HiveFormatError; a hive that
// cannot be parsed is never overwritten.
void updateHive(Hive hive, const std::function<bool(Key& root, HiveChanges& changes)>& update);

}  // namespace regstore
