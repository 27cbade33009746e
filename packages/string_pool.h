// Interned texts: package names, architectures, dependency names and file paths are stored once
// per process, so that records hold a small handle and equal texts have equal handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The process-wide store of interned texts. Stored texts are never freed or changed, so the
// address of a stored text stays valid for the whole run. Safe to use from several threads.
class StringPool {
public:
    // The one pool of the process; made on first use and never destroyed.
    static StringPool& instance();

    // The stored copy of `text` (zero-terminated): the same address for every call with an
    // equal text, different addresses for different texts. Never returns null.
    const char* intern(std::string_view text);
    // The place of the stored copy of `text`: 32 bits where an address takes 64, equal exactly
    // for equal texts. textAt gives the stored copy.
    std::uint32_t internPlace(std::string_view text);
    // The stored text at `place` (one internPlace returned); reads without the lock.
    const char* textAt(std::uint32_t place) const;

    // The 32-bit FNV-1a hash of the text's bytes (the hash the pool files texts under).
    static std::uint32_t hashText(std::string_view text);

    // The hash of a text returned by `intern`, read from the pool without hashing again.
    static std::uint32_t storedHash(const char* stored);

    // The number of distinct texts stored so far.
    std::size_t size() const;

    // Room of one storage block; a longer text gets a block of its own.
    static constexpr std::size_t kBlockSize = 65536;

    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

private:
    StringPool() = default;

    // One stored text in the lookup table: its hash and its place, the number of its block in
    // the high 16 bits and its offset there in the low 16 (blocks are 64 KB), 8 bytes a slot where
    // an address and a length take 16. kFree marks a free slot (no text starts at an odd offset).
    static constexpr std::uint32_t kFree = UINT32_MAX;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = kFree;
    };

    // The slot where probing for a text of hash `hash` starts.
    std::size_t firstSlotOf(std::uint32_t hash) const;
    // The slot holding `text`, or the free slot where it belongs.
    Slot& slotFor(std::string_view text, std::uint32_t hash);
    void grow();
    // Room for `bytes` in the current block or a new one; `place` receives where it is.
    char* reserve(std::size_t bytes, std::uint32_t& place);

    mutable std::mutex mutex_;
    // Open addressing, at most two thirds full: a lookup hashes the text once and allocates
    // nothing.
    std::vector<Slot> slots_;
    std::size_t stored_ = 0;
    // The blocks by number, in tables of kBlocksPerTable made as needed. A table never moves,
    // so textAt reads a block's address while other threads add blocks.
    static constexpr std::size_t kBlocksPerTable = 256;
    std::unique_ptr<std::unique_ptr<char[]>[]> blockTables_[(0xFFFFu + 1) / kBlocksPerTable];
    std::size_t blockCount_ = 0;
    std::uint32_t currentBlock_ = 0;
    char* position_ = nullptr;
    std::size_t room_ = 0;
};

// A handle on one interned text. Copied freely; owns nothing. A default handle holds the stored
// empty text, never a null address.
class PooledString {
public:
    // The empty text.
    PooledString();
    // Interns `text`.
    PooledString(std::string_view text);
    PooledString(const std::string& text) : PooledString(std::string_view(text)) {}
    PooledString(const char* text) : PooledString(std::string_view(text ? text : "")) {}

    // Interns `text` and keeps the stored copy; returns this handle.
    PooledString& assign(std::string_view text);

    // The text as an owned string.
    std::string str() const { return std::string(stored_); }
    // The stored, zero-terminated text; valid for the whole run.
    const char* c_str() const { return stored_; }
    std::string_view view() const { return std::string_view(stored_); }
    bool empty() const { return stored_[0] == '\0'; }

    // The handle of the text stored at `place` (see StringPool::internPlace).
    static PooledString atPlace(std::uint32_t place) { return PooledString(StringPool::instance().textAt(place), 0); }

    // The handle whose handle() is `handle`, which another handle gave: the same as interning
    // its text, without hashing it again.
    static PooledString ofHandle(const char* handle) { return PooledString(handle, 0); }

    // The address of the stored text: equal exactly when the texts are equal.
    const char* handle() const { return stored_; }
    // The FNV-1a hash of the text: equal for equal texts, and the same in every run.
    std::uint32_t hash() const { return StringPool::storedHash(stored_); }

    // Handle comparisons: equality of texts, at the cost of comparing two addresses.
    bool operator==(const PooledString& other) const { return stored_ == other.stored_; }
    bool operator!=(const PooledString& other) const { return stored_ != other.stored_; }

private:
    // Keeps `stored`, a text the pool stored.
    PooledString(const char* stored, int) : stored_(stored) {}

    const char* stored_;
};

// Writes the text.
std::ostream& operator<<(std::ostream& out, const PooledString& text);

// Hashes on the text (through its stored hash), so unordered containers keyed by interned names
// iterate in the same order in every run.
template <>
struct std::hash<PooledString> {
    std::size_t operator()(const PooledString& text) const { return text.hash(); }
};
