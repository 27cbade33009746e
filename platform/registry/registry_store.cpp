#include "platform/registry/registry_store.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "platform/api/win_registry.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/store_watch.h"
#include "platform/machine/wide_text.h"

namespace regstore {

namespace fs = std::filesystem;

const char* hiveName(Hive hive) {
    switch (hive) {
        case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
        case Hive::CurrentUser: return "HKEY_CURRENT_USER";
        case Hive::Users: return "HKEY_USERS";
        case Hive::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    }
    return "HKEY_UNKNOWN";
}

ViewSettings viewSettings() {
    static std::mutex mutex;
    static std::uint64_t readAt = 0;
    static std::optional<ViewSettings> kept;
    std::lock_guard<std::mutex> guard(mutex);
    const std::uint64_t changes = machine::configChanges();  // before reading: a change meanwhile reads again
    if (!kept || changes != readAt) {
        const std::string architecture = machine::config("native_architecture", "x64");
        ViewSettings settings;
        settings.machineIs64Bit = architecture != "x86" && architecture != "i386" && architecture != "0";
        settings.processIs32Bit = machine::config("process_bitness", "64") == "32";
        kept = settings;
        readAt = changes;
    }
    return *kept;
}

// ---- names ------------------------------------------------------------------------------------

// Every registry call compares names many times over: raw characters, folding only those
// that differ.
int compareNames(std::wstring_view a, std::wstring_view b) {
    const size_t common = std::min(a.size(), b.size());
    const wchar_t* left = a.data();
    const wchar_t* right = b.data();
    for (size_t i = 0; i < common; ++i) {
        if (left[i] == right[i]) continue;
        const auto leftFolded = static_cast<char32_t>(platform::upperCase(left[i]));
        const auto rightFolded = static_cast<char32_t>(platform::upperCase(right[i]));
        if (leftFolded != rightFolded) return leftFolded < rightFolded ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
    const size_t size = a.size();
    if (size != b.size()) return false;
    const wchar_t* left = a.data();
    const wchar_t* right = b.data();
    for (size_t i = 0; i < size; ++i)
        if (left[i] != right[i] && platform::upperCase(left[i]) != platform::upperCase(right[i])) return false;
    return true;
}

std::uint64_t foldedNameHash(std::wstring_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (wchar_t c : name) hash = (hash ^ static_cast<std::uint32_t>(platform::upperCase(c))) * 0x100000001b3ULL;
    return hash;
}

// ---- the key tree -----------------------------------------------------------------------------

Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending = std::move(subkeys);
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        for (auto& subkey : key->subkeys) pending.push_back(std::move(subkey));
        key->subkeys.clear();
    }
}

Key* Key::findSubkey(const std::wstring& name) const {
    auto place = std::lower_bound(
        subkeys.begin(), subkeys.end(), name,
        [](const std::unique_ptr<Key>& key, const std::wstring& other) { return compareNames(key->name, other) < 0; });
    if (place != subkeys.end() && sameName((*place)->name, name)) return place->get();
    return nullptr;
}

const std::string& Key::valueLines() const {
    if (!linesCurrent_) {
        lines_.clear();
        for (const Value& value : values_) appendValueLine(lines_, value);
        linesCurrent_ = true;
    }
    return lines_;
}

namespace {

// Below this many values a walk is as quick as the look-up.
constexpr std::size_t kValuesWalked = 16;

// The slot hash of `name`: its folded hash with the high bits mixed into the low ones the
// slots are chosen by.
std::size_t slotHash(std::wstring_view name) {
    const std::uint64_t hash = foldedNameHash(name);
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

}  // namespace

bool Key::placesMade() const {
    if (values_.size() < kValuesWalked) return false;
    if (places_.empty()) refileValues(64);
    return true;
}

void Key::refileValues(std::size_t slots) const {
    while (slots * 3 < values_.size() * 4) slots *= 2;
    places_.assign(slots, 0);
    for (std::size_t place = 0; place < values_.size(); ++place) placeValue(place);
}

const Value* Key::placedValue(std::wstring_view name) const {
    const std::size_t mask = places_.size() - 1;
    for (std::size_t slot = slotHash(name) & mask; places_[slot] != 0; slot = (slot + 1) & mask) {
        const Value& value = values_[places_[slot] - 1];
        if (sameName(value.name, name)) return &value;
    }
    return nullptr;
}

void Key::placeValue(std::size_t place) const {
    // Counting every value, a name given twice included, keeps the slots from filling up.
    if (values_.size() * 4 > places_.size() * 3) return refileValues(places_.size() * 2);
    const std::wstring& name = values_[place].name;
    const std::size_t mask = places_.size() - 1;
    std::size_t slot = slotHash(name) & mask;
    for (; places_[slot] != 0; slot = (slot + 1) & mask)
        if (sameName(values_[places_[slot] - 1].name, name)) return;  // the first value keeps its place
    places_[slot] = static_cast<std::uint32_t>(place + 1);
}

void Key::forgetPlaces() { std::vector<std::uint32_t>().swap(places_); }

const Value* Key::findValue(std::wstring_view name) const {
    if (placesMade()) return placedValue(name);
    for (const Value& value : values_)
        if (sameName(value.name, name)) return &value;
    return nullptr;
}

Key& Key::addSubkey(const std::wstring& name) {
    auto place = std::lower_bound(
        subkeys.begin(), subkeys.end(), name,
        [](const std::unique_ptr<Key>& key, const std::wstring& other) { return compareNames(key->name, other) < 0; });
    if (place != subkeys.end() && sameName((*place)->name, name)) return **place;
    auto key = std::make_unique<Key>();
    key->name = name;
    return **subkeys.insert(place, std::move(key));
}

bool Key::removeSubkey(const std::wstring& name) {
    auto place = std::find_if(subkeys.begin(), subkeys.end(),
                              [&](const std::unique_ptr<Key>& key) { return sameName(key->name, name); });
    if (place == subkeys.end()) return false;
    subkeys.erase(place);
    return true;
}

bool Key::removeValue(const std::wstring& name) {
    auto place =
        std::find_if(values_.begin(), values_.end(), [&](const Value& value) { return sameName(value.name, name); });
    if (place == values_.end()) return false;
    values_.erase(place);
    linesCurrent_ = false;
    forgetPlaces();
    return true;
}

void Key::clearValues() {
    values_.clear();
    lines_.clear();
    linesCurrent_ = true;
    forgetPlaces();
}

void Key::setValue(const std::wstring& name, DWORD type, std::vector<BYTE> data) {
    if (const Value* found = findValue(name)) {
        Value& value = values_[static_cast<std::size_t>(found - values_.data())];
        value.type = type;
        value.data = std::move(data);
        linesCurrent_ = false;
        return;
    }
    appendValue(Value{name, type, std::move(data)});
}

void Key::appendValue(Value value) {
    values_.push_back(std::move(value));
    if (linesCurrent_) appendValueLine(lines_, values_.back());
    // A name already placed keeps its first value, which a walk would find too.
    if (!places_.empty()) placeValue(values_.size() - 1);
}

void Key::takeValues(Key& other) {
    values_ = std::move(other.values_);
    lines_ = std::move(other.lines_);
    linesCurrent_ = other.linesCurrent_;
    places_ = std::move(other.places_);
    other.clearValues();
}

void Key::compact() {
    values_.shrink_to_fit();
    lines_.shrink_to_fit();
}

Key* Key::find(const std::vector<std::wstring>& path) {
    Key* key = this;
    for (const std::wstring& name : path) {
        key = key->findSubkey(name);
        if (!key) return nullptr;
    }
    return key;
}

// ---- files and locks --------------------------------------------------------------------------------

namespace {

// The registry's directory, made by the first lock taken on a machine without it. Kept while the
// machine root stays: every call of the store names it. Call under `storeMutex`.
const fs::path& registryDirectory() {
    static std::uint64_t rootChanges = 0;
    static fs::path directory;
    const std::uint64_t changes = machine::rootChanges();  // before the root: a change meanwhile reads again
    if (directory.empty() || changes != rootChanges) {
        directory = machine::root() / "registry";
        rootChanges = changes;
    }
    return directory;
}

const std::string& hiveFileName(Hive hive) {
    static const std::string names[] = {std::string(hiveName(Hive::LocalMachine)) + ".reg",
                                        std::string(hiveName(Hive::CurrentUser)) + ".reg",
                                        std::string(hiveName(Hive::Users)) + ".reg",
                                        std::string(hiveName(Hive::CurrentConfig)) + ".reg"};
    return names[static_cast<int>(hive)];
}

// Used under the registry's lock, whose file is in the directory: it exists.
fs::path hiveFile(Hive hive) { return registryDirectory() / hiveFileName(hive); }

// Runs a file operation of the store; its failures are raised as HiveIoError.
template <class Operation>
decltype(auto) hiveIo(Operation&& operation) {
    return machine::translatingFailures(std::forward<Operation>(operation),
                                        [](const std::system_error& failure) { return HiveIoError(failure.what()); });
}

// One lock file for the whole registry: operations are short, and a call that crosses hives
// (none does today) could not deadlock.
class RegistryLock {
public:
    explicit RegistryLock(bool exclusive) : lock_(take(exclusive)) {}

private:
    static machine::StoreFileLock take(bool exclusive) {
        return hiveIo([&] {
            return machine::lockMakingDirectory(registryDirectory() / ".lock", exclusive);
        });
    }

    machine::StoreFileLock lock_;
};

// The keys a hive of a fresh machine has: HKEY_LOCAL_MACHINE and HKEY_USERS only hold the
// hives loaded into them, so these are the places where keys can be made.
std::unique_ptr<Key> freshHive(Hive hive) {
    auto root = std::make_unique<Key>();
    if (hive == Hive::LocalMachine) {
        for (const wchar_t* name : {L"HARDWARE", L"SAM", L"SECURITY", L"SYSTEM"}) root->addSubkey(name);
        Key& software = root->addSubkey(L"SOFTWARE");
        software.addSubkey(L"Classes");
        if (machineIs64Bit()) software.addSubkey(L"Wow6432Node");
    } else if (hive == Hive::Users) {
        root->addSubkey(L".DEFAULT");
    } else if (hive == Hive::CurrentUser) {
        root->addSubkey(L"Software").addSubkey(L"Classes");
    } else {
        root->addSubkey(L"Software");
        root->addSubkey(L"System");
    }
    return root;
}

// A hive that lacks a key every machine has (an empty or cut-off file) is damaged: reading on
// would answer "access denied" for keys that cannot be made there, hiding the cause.
void checkBaseKeys(const Key& root, Hive hive) {
    if (hive != Hive::LocalMachine && hive != Hive::Users) return;  // their base keys can be removed
    const std::unique_ptr<Key> fresh = freshHive(hive);
    for (const auto& base : fresh->subkeys)
        if (!root.findSubkey(base->name))
            throw HiveFormatError("it lacks the key " + platform::toUtf8(base->name) + " (an empty or cut-off file)");
}

// Ends the part of a hive file written whole; the changes appended later follow it.
constexpr std::string_view kJournalMark =
    "; Later changes follow as they were made: a [key] section again sets values of that key, "
    "\"name\"=- removes a value, -[key] removes a key with its subkeys.\n";

// The last hive this process read or wrote, with the text it was parsed from. A file whose text
// equals `text` holds exactly `root`: comparing the text is far cheaper than parsing it, and,
// unlike file times, cannot be fooled by two writes in one clock tick. The file stays open, so
// that the comparison needs neither the lock nor opening it again. Guarded by `storeMutex` (the
// flock alone does not order threads).
struct ParsedHive {
    std::string text;
    machine::OpenedStoreFile file;   // the file `text` was read from
    std::unique_ptr<Key> root;  // null: nothing cached
    bool fromFile = false;      // false: `root` is the fresh hive of a machine without the file
    machine::JournaledText journal;  // of `text`, without its `usable` view
    SectionEnd end;                  // where the usable part of `text` ends, unless endInSection
    // `text` ends in `lastSection`, which `end` does not say yet: most calls append to it, and
    // few read what others appended after it.
    bool endInSection = false;
    std::optional<HiveChanges::OpenSection> lastSection;  // when this process appended the last one
};

// Reads only what another process appended since `parsed.text`; false when the file changed
// otherwise (or what was appended cannot be read: the whole text is read again to tell why).
bool readAppended(ParsedHive& parsed, const machine::JournaledText& journal, Hive hive) {
    const std::string_view usable = journal.usable;
    if (!parsed.root || !parsed.fromFile || !parsed.journal.hasMark || parsed.journal.cutOff || !journal.hasMark ||
        journal.wholeBytes != parsed.journal.wholeBytes || usable.size() <= parsed.text.size() ||
        usable.compare(0, parsed.text.size(), parsed.text) != 0)
        return false;
    if (parsed.endInSection) {
        if (!parsed.lastSection) return false;
        parsed.end = SectionEnd{true, parsed.lastSection->path, parsed.lastSection->names};
        parsed.endInSection = false;
    }
    try {
        parseMoreHive(usable.substr(parsed.text.size()), *parsed.root, parsed.end);
        checkBaseKeys(*parsed.root, hive);
        return true;
    } catch (const HiveFormatError&) {
        parsed.root.reset();  // half changed
        return false;
    }
}

std::mutex storeMutex;
ParsedHive parsedHives[4];

// The exclusive lock a HeldRegistry took, the hives whose trees were found to be their files'
// since it was taken (no other process can change them now), and the lines of its changes not yet
// appended to each hive's file (which the trees and their texts hold already). Guarded by
// `storeMutex`.
struct Holding {
    int depth = 0;
    std::optional<RegistryLock> lock;
    bool current[4] = {};
    std::string pending[4];
};
Holding holding;
// Tells a hive file unchanged for the price of one read of the kernel's notes.
machine::StoreWatch hiveWatch;

ParsedHive& parsedHive(Hive hive) { return parsedHives[static_cast<int>(hive)]; }

// The tree of the hive when its file still holds the text it was parsed from; null otherwise.
// Call under `storeMutex`; the file lock is not needed.
Key* unchangedHive(Hive hive) {
    ParsedHive& parsed = parsedHive(hive);
    if (!parsed.root || !parsed.fromFile) return nullptr;
    const fs::path& directory = registryDirectory();
    if (hiveWatch.quiet(directory, hiveFileName(hive))) return parsed.root.get();
    if (!parsed.file.holds(directory / hiveFileName(hive), parsed.text)) return nullptr;
    hiveWatch.settle(hiveFileName(hive));
    return parsed.root.get();
}

// The current tree of the hive, read again only when its file changed. Call under both locks.
Key& currentHive(Hive hive) {
    if (Key* unchanged = unchangedHive(hive)) return *unchanged;
    const fs::path path = hiveFile(hive);
    ParsedHive& parsed = parsedHive(hive);
    // The notes taken before reading: what is read is what the file holds until a note names it.
    hiveWatch.quiet(path.parent_path(), hiveFileName(hive));
    // Kept between calls so that reading a hive allocates nothing while it does not change.
    static std::string text;
    if (!hiveIo([&] { return parsed.file.read(path, text); })) {
        parsed.root = freshHive(hive);
        parsed.text.clear();
        parsed.fromFile = false;
        return *parsed.root;
    }
    if (parsed.root && parsed.fromFile && parsed.text == text) {
        hiveWatch.settle(hiveFileName(hive));
        return *parsed.root;
    }
    machine::JournaledText journal = machine::journaledText(text, kJournalMark);
    if (!readAppended(parsed, journal, hive)) {
        // Without a tree if the text cannot be parsed: the earlier one loses values to the new one.
        const std::unique_ptr<Key> previous = std::move(parsed.root);
        try {
            parsed.endInSection = false;
            parsed.root = parseHive(journal.usable, previous.get(), &parsed.end);
            checkBaseKeys(*parsed.root, hive);
        } catch (const HiveFormatError& failure) {
            parsed.root.reset();
            throw HiveFormatError("The store file " + path.string() + " is damaged: " + failure.what() + ".");
        }
    }
    parsed.text.swap(text);
    journal.usable = {};
    parsed.journal = journal;
    parsed.lastSection.reset();
    parsed.fromFile = true;
    hiveWatch.settle(hiveFileName(hive));
    return *parsed.root;
}

// The tree of the hive while the registry is held: checked against its file once, it is the
// truth from then on (the file lacks the pending lines).
Key& heldHive(Hive hive) {
    ParsedHive& parsed = parsedHive(hive);
    bool& current = holding.current[static_cast<int>(hive)];
    if (current && parsed.root) return *parsed.root;
    Key& root = currentHive(hive);
    current = true;
    return root;
}

// Appends the lines pending for the hive to its file. Raises HiveIoError; the tree is dropped
// then, so that the next call reads the file as it is.
void appendPending(Hive hive) {
    std::string& pending = holding.pending[static_cast<int>(hive)];
    if (pending.empty()) return;
    try {
        hiveIo([&] { machine::appendStoreFile(hiveFile(hive), pending); });
    } catch (...) {
        parsedHive(hive).root.reset();
        pending.clear();
        throw;
    }
    pending.clear();
}

// Appends the changes to the hive's file (or keeps them for the end of the holding), or writes it
// whole when appending would not do.
void saveChanges(Hive hive, const Key& root, HiveChanges& changes) {
    ParsedHive& parsed = parsedHive(hive);
    const std::string& lines = changes.lines();
    std::string& pending = holding.pending[static_cast<int>(hive)];
    if (parsed.fromFile && !changes.wholeFile() && parsed.journal.takesAppend(lines.size())) {
        if (lines.empty()) {
            parsed.lastSection = changes.takeLastSection();
            return;
        }
        if (holding.depth > 0)
            pending += lines;
        else
            hiveIo([&] { machine::appendStoreFile(hiveFile(hive), lines); });
        parsed.text += lines;
        parsed.journal.journalBytes += lines.size();
        parsed.lastSection = changes.takeLastSection();
        parsed.endInSection = parsed.lastSection.has_value();
        if (!parsed.endInSection) {
            parsed.end = SectionEnd{};
            parsed.end.open = false;  // lines without a section of their own remove keys
        }
        return;
    }
    std::string text = formatHive(root, hive);
    text += kJournalMark;
    hiveIo([&] { machine::replaceStoreFile(hiveFile(hive), text); });
    pending.clear();  // the whole text holds them
    parsed.text = std::move(text);
    parsed.journal = machine::JournaledText{};
    parsed.journal.hasMark = true;
    parsed.journal.wholeBytes = parsed.text.size();
    parsed.end = endOfFormattedHive(root);
    parsed.endInSection = false;
    parsed.lastSection.reset();
    parsed.fromFile = true;
}

}  // namespace

HeldRegistry::HeldRegistry() {
    std::lock_guard<std::mutex> guard(storeMutex);
    if (holding.depth == 0) {
        holding.lock.emplace(true);
        std::fill(std::begin(holding.current), std::end(holding.current), false);
    }
    ++holding.depth;
}

HeldRegistry::~HeldRegistry() {
    try {
        release();
    } catch (const HiveIoError&) {  // the hive is read again from its file by the next call
    }
}

void HeldRegistry::release() {
    if (!held_) return;
    held_ = false;
    std::lock_guard<std::mutex> guard(storeMutex);
    if (--holding.depth > 0) return;
    std::optional<HiveIoError> failure;
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser, Hive::Users, Hive::CurrentConfig}) {
        try {
            appendPending(hive);
        } catch (const HiveIoError& error) {
            if (!failure) failure = error;
        }
    }
    holding.lock.reset();
    if (failure) throw *failure;
}

void HeldRegistry::abandon() {
    if (!held_) return;
    held_ = false;
    std::lock_guard<std::mutex> guard(storeMutex);
    for (int hive = 0; hive < 4; ++hive) {
        if (holding.pending[hive].empty()) continue;
        holding.pending[hive].clear();
        parsedHives[hive].root.reset();
    }
    if (--holding.depth == 0) holding.lock.reset();
}

void readHive(Hive hive, const std::function<void(const Key&)>& read) {
    std::lock_guard<std::mutex> guard(storeMutex);
    if (holding.depth > 0) {
        read(heldHive(hive));
        return;
    }
    if (const Key* unchanged = unchangedHive(hive)) {
        read(*unchanged);
        return;
    }
    RegistryLock lock(false);
    read(currentHive(hive));
}

void updateHive(Hive hive, const std::function<bool(Key&, HiveChanges&)>& update) {
    std::lock_guard<std::mutex> guard(storeMutex);
    std::optional<RegistryLock> lock;
    if (holding.depth == 0) lock.emplace(true);
    Key& root = holding.depth > 0 ? heldHive(hive) : currentHive(hive);
    ParsedHive& parsed = parsedHive(hive);
    try {
        // The open section is lent to the changes and comes back with them: copying its names
        // at every call would cost more than the change.
        HiveChanges changes(parsed.fromFile ? std::exchange(parsed.lastSection, std::nullopt) : std::nullopt);
        if (!update(root, changes)) {
            if (changes.lines().empty() && !changes.wholeFile()) parsed.lastSection = changes.takeLastSection();
            return;
        }
        saveChanges(hive, root, changes);
    } catch (...) {
        // The tree may be half changed and no longer what the file holds; the whole changes
        // made before this one while the registry is held still reach the file.
        try {
            appendPending(hive);
        } catch (const HiveIoError&) {  // the original failure is the one to tell
        }
        parsed.root.reset();
        throw;
    }
}

}  // namespace regstore
