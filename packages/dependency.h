// Dependencies: the entries of a package's requires, provides, conflicts and obsoletes lists,
// and the block that holds a package's four lists.
// A named dependency ("foo", "foo = 1.0", "foo >= 2:1.5-3") or a file dependency (an absolute
// path with an optional MD5).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packages/creation_number.h"
#include "packages/md5_digest.h"
#include "packages/string_pool.h"

class LogLine;

class Package;
class Version;
class Dependency;

// A counted reference to a dependency, used as a shared pointer is. The count stands in the
// dependency itself: a reference takes 8 bytes where a shared pointer takes 16, and a dependency
// needs no count block beside it (both are held by the hundred thousand).
class DependencyPtr {
public:
    DependencyPtr() noexcept = default;
    DependencyPtr(std::nullptr_t) noexcept {}
    // Counts one more reference to `dependency` (a new one counts none), which goes with the last.
    explicit DependencyPtr(Dependency* dependency) noexcept;
    DependencyPtr(const DependencyPtr& other) noexcept;
    DependencyPtr(DependencyPtr&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }
    DependencyPtr& operator=(const DependencyPtr& other) noexcept {
        DependencyPtr(other).swap(*this);
        return *this;
    }
    DependencyPtr& operator=(DependencyPtr&& other) noexcept {
        DependencyPtr(std::move(other)).swap(*this);
        return *this;
    }
    ~DependencyPtr();

    Dependency* get() const noexcept { return held_; }
    Dependency& operator*() const noexcept { return *held_; }
    Dependency* operator->() const noexcept { return held_; }
    explicit operator bool() const noexcept { return held_ != nullptr; }
    void reset() noexcept { DependencyPtr().swap(*this); }
    void swap(DependencyPtr& other) noexcept { std::swap(held_, other.held_); }
    // The references counted to the dependency; 0 for an empty pointer.
    long use_count() const noexcept;

    bool operator==(const DependencyPtr& other) const noexcept { return held_ == other.held_; }
    bool operator==(std::nullptr_t) const noexcept { return held_ == nullptr; }

private:
    Dependency* held_ = nullptr;
};

using DependencyList = std::vector<DependencyPtr>;

// The resolvers of a requirement: one block holding its count, its room and the entries, 8 bytes
// in each dependency where a vector takes 24 (dependencies are held by the ten thousand, and only
// requirements have resolvers). Empty when no room was ever made. A list may also wait for its
// first read to be built (see Deferred): the repository resolves every requirement of tens of
// thousands of packages, and the resolver reads the lists of a few thousand of them.
class ResolverList {
public:
    // Builds the lists left to it on their first read, as they would have been built when they
    // were left. Counted by every list that waits for it: it goes with the last of them.
    class Deferred {
    public:
        Deferred(const Deferred&) = delete;
        Deferred& operator=(const Deferred&) = delete;
        // Fills `into` (empty) with the resolvers of `requirement`.
        virtual void resolve(const Dependency& requirement, ResolverList& into) = 0;
        void hold() { ++holders_; }
        void release() {
            if (--holders_ == 0) delete this;
        }

    protected:
        Deferred() = default;
        virtual ~Deferred() = default;

    private:
        std::size_t holders_ = 0;
    };

    ResolverList() = default;
    ~ResolverList() { clear(); }
    ResolverList(const ResolverList&) = delete;
    ResolverList& operator=(const ResolverList&) = delete;

    // The entries of a built list; empty for one still waiting (see settle).
    std::span<const DependencyPtr> items() const {
        const Block* held = block();
        return held ? std::span<const DependencyPtr>(held->entries(), held->size) : std::span<const DependencyPtr>();
    }
    std::size_t size() const { return block() ? block()->size : 0; }
    // Makes room for `count` entries in all (never less than held).
    void reserve(std::size_t count);
    void push_back(const DependencyPtr& resolver);
    // Drops every entry and the room, or the wait.
    void clear();

    // Drops every entry and leaves the list to `builder`, until the next settle or clear.
    void defer(Deferred& builder);
    bool isDeferred() const { return (word_ & kDeferredTag) != 0; }
    // Builds a waiting list of `requirement` (the dependency holding it); nothing otherwise.
    void settle(const Dependency& requirement) {
        if (isDeferred()) build(requirement);
    }

private:
    struct Block {
        std::uint32_t size;
        std::uint32_t room;
        DependencyPtr* entries() { return reinterpret_cast<DependencyPtr*>(this + 1); }
        const DependencyPtr* entries() const { return reinterpret_cast<const DependencyPtr*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(DependencyPtr) == 0);
    // The one word holds a block, or a builder marked by the low bit (both are aligned objects).
    static constexpr std::uintptr_t kDeferredTag = 1;

    Block* block() const { return isDeferred() ? nullptr : reinterpret_cast<Block*>(word_); }
    Deferred* builder() const { return reinterpret_cast<Deferred*>(word_ & ~kDeferredTag); }
    void build(const Dependency& requirement);

    std::uintptr_t word_ = 0;
};

// The entries of one dependency list, in order; valid until that package's lists next change.
// Converts to a DependencyList copy where a caller keeps one.
class DependencyRange {
public:
    using value_type = DependencyPtr;
    using const_iterator = const DependencyPtr*;
    using iterator = const_iterator;

    DependencyRange() = default;
    DependencyRange(const DependencyPtr* first, std::size_t size) : first_(first), size_(size) {}

    const DependencyPtr* begin() const { return first_; }
    const DependencyPtr* end() const { return first_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Unchecked, as a vector's.
    const DependencyPtr& operator[](std::size_t index) const { return first_[index]; }
    const DependencyPtr& front() const { return first_[0]; }
    const DependencyPtr& back() const { return first_[size_ - 1]; }
    operator DependencyList() const { return DependencyList(begin(), end()); }

private:
    const DependencyPtr* first_ = nullptr;
    std::size_t size_ = 0;
};

// The four lists of a package, one after the other in one block with their ends and room: 8 bytes
// in the package where four vectors take 96, and one allocation where there were up to four
// (packages are held by the ten thousand). Empty when no room was ever made.
class DependencyLists {
public:
    enum Kind : unsigned { kRequires, kProvides, kConflicts, kObsoletes };

    DependencyLists() = default;
    ~DependencyLists() { clear(); }
    DependencyLists(const DependencyLists&) = delete;
    DependencyLists& operator=(const DependencyLists&) = delete;

    // Asked on every step of the resolver: kept inline.
    DependencyRange of(Kind kind) const {
        if (!block_) return DependencyRange();
        const std::uint32_t begin = beginOf(kind);
        return DependencyRange(block_->entries() + begin, block_->ends[kind] - begin);
    }
    // Appends `entry` to the list `kind`; the entries of the later lists move up by one.
    void append(Kind kind, DependencyPtr entry);
    // Removes the entry at `index` of the list `kind` (which must hold it), keeping the order.
    void erase(Kind kind, std::size_t index);
    // Makes room for `count` more entries in all, so that appending them does not reallocate.
    void reserveMore(std::size_t count);
    // Gives back the room that no entry holds.
    void shrinkToFit();
    // Drops every entry and the room.
    void clear();

private:
    struct Block {
        // The end of each list: list k runs from the end of list k-1 (0 for the first).
        std::uint32_t ends[4];
        std::uint32_t room;
        std::uint32_t unused;
        DependencyPtr* entries() { return reinterpret_cast<DependencyPtr*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(DependencyPtr) == 0);

    std::size_t size() const { return block_ ? block_->ends[kObsoletes] : 0; }
    // Where the list `kind` starts in a block that exists.
    std::uint32_t beginOf(Kind kind) const { return kind == kRequires ? 0 : block_->ends[kind - 1]; }
    void growTo(std::size_t room);

    Block* block_ = nullptr;
};

// A dependency is a named one (DependencyLogical) or a file one (DependencyFile), and never
// another kind: the base asks its kind bit where a table of virtual functions would take 8 bytes
// in each of the hundreds of thousands.
class Dependency {
public:
    Dependency(const Dependency&) = delete;
    Dependency& operator=(const Dependency&) = delete;

    // The name of a named dependency; directory + base name of a file dependency.
    std::string getName() const;
    // True when the provided dependency `provided` satisfies this required one.
    bool isSatisfiedBy(const Dependency& provided) const;
    // Forwards to the plain-reference form; false for an empty pointer.
    bool isSatisfiedBy(const DependencyPtr& provided) const;
    // A value from the interned names: equal names give equal hashes, in every run.
    std::uint32_t hash() const;
    // True when `other` is of the same kind with the same name (or path).
    bool sameName(const Dependency& other) const;
    // Forwards to the plain-reference form; false for an empty pointer.
    bool sameName(const DependencyPtr& other) const;
    // Named: same name, relation and (absent or equal) version. File: same path.
    bool equals(const DependencyPtr& other) const;
    // A new dependency with the same owner, name or path, relation and its own copy of the version.
    DependencyPtr clone() const;
    // Named: name, then relation text and full version when it has a version. File: the path.
    void print(std::ostream& out) const;
    // Appends what print writes to `text`, without a text stream (the resolver's log lines name
    // requirements by the thousand).
    void appendPrinted(std::string& text) const;
    // True for a DependencyFile.
    bool isFile() const { return (countAndKind_.load(std::memory_order_relaxed) & kFileKind) != 0; }

    // Appends a provided dependency that satisfies this one.
    void addResolver(const DependencyPtr& resolver);
    // Makes room for `count` resolvers in all, so that adding them does not reallocate.
    void reserveResolvers(std::size_t count);
    // The resolver at `index`; an empty pointer when the index is past the end.
    DependencyPtr getResolver(std::size_t index) const;
    // The resolvers in the order added; valid until the next change of them. A deferred list is
    // built now.
    std::span<const DependencyPtr> getResolvers() const {
        resolvers_.settle(*this);
        return resolvers_.items();
    }
    // Forgets every resolver (the repository rebuilds them).
    void clearResolvers() { resolvers_.clear(); }
    // Forgets every resolver and leaves them to `builder`, which makes them on the first read.
    void deferResolvers(ResolverList::Deferred& builder) { resolvers_.defer(builder); }

    // True when an entry of the package's provides list satisfies this dependency, tried in
    // order; otherwise whether the package's self provide does.
    bool isSatisfiedByPackage(const Package& package) const;

    // The owner package (the master package for a dependency made without an owner).
    Package& getOwner() const { return *owner_; }

    // The package owning every dependency made without an owner: "dummy_masterpackage_for_dependency"
    // 1.2.3, type 'd'; made on first use, never destroyed, in no repository.
    static Package& masterPackage();

protected:
    // `owner` is the package that holds this dependency in one of its lists; null gives the
    // dependency master package.
    Dependency(Package* owner, bool file);
    // Only a DependencyPtr destroys a dependency, as its kind (see destroy).
    ~Dependency();

    // Four bits in which a kind keeps its small fields; zero at construction. Set while the
    // dependency is made only, before any reference is counted.
    std::uint16_t kindBits() const {
        return static_cast<std::uint16_t>(countAndKind_.load(std::memory_order_relaxed) & kKindMask);
    }
    void setKindBits(std::uint16_t bits) {
        const std::uint32_t count = countAndKind_.load(std::memory_order_relaxed) & ~kKindMask;
        countAndKind_.store(count | (bits & kKindMask), std::memory_order_relaxed);
    }

private:
    friend class DependencyPtr;
    static constexpr std::uint32_t kKindMask = 0xF;
    static constexpr std::uint32_t kFileKind = 0x10;
    // The count is kept above the kind's bits: 2^27 references outnumber any heap.
    static constexpr std::uint32_t kOneReference = kFileKind << 1;
    template <typename Call>
    decltype(auto) asItsKind(Call&& call) const;
    // Deletes `dependency` as the kind it is.
    static void destroy(Dependency* dependency) noexcept;
    void retain() const noexcept { countAndKind_.fetch_add(kOneReference, std::memory_order_relaxed); }
    // Counts one reference less; true when it was the last.
    bool releaseReference() const noexcept {
        return countAndKind_.fetch_sub(kOneReference, std::memory_order_acq_rel) < 2 * kOneReference;
    }
    long references() const noexcept {
        return static_cast<long>(countAndKind_.load(std::memory_order_relaxed) / kOneReference);
    }

    // Built on first read when deferred, from const readers too.
    mutable ResolverList resolvers_;
    Package* owner_;
    // Dependencies are held by the ten thousand and ordered by nothing: they keep no creation
    // number. The references counted (see DependencyPtr), the kind and the kind's bits share one
    // word of 32 bits, and a kind puts its first field in the rest of the last word.
    mutable std::atomic<std::uint32_t> countAndKind_{0};
};

inline DependencyPtr::DependencyPtr(Dependency* dependency) noexcept : held_(dependency) {
    if (held_) held_->retain();
}

inline DependencyPtr::DependencyPtr(const DependencyPtr& other) noexcept : held_(other.held_) {
    if (held_) held_->retain();
}

inline DependencyPtr::~DependencyPtr() {
    if (held_ && held_->releaseReference()) Dependency::destroy(held_);
}

inline long DependencyPtr::use_count() const noexcept { return held_ ? held_->references() : 0; }

// A dependency on a name, with an optional relation to a version. Its members of the same names
// as the base's answer as those do.
class DependencyLogical final : public Dependency {
public:
    // Relation codes.
    enum Relation : std::uint16_t { kNone = 0, kEqual = 1, kLess = 2, kLessEqual = 3, kGreaterEqual = 4, kGreater = 5 };

    // Parses `text` ("name" or "name relation version"). An empty text logs
    // "Error: empty data for dependency of package ..." at level 0 and raises an internal error;
    // a version text that Version rejects raises the Version error.
    DependencyLogical(std::string_view text, Package* owner);
    // A dependency with the given parts; `version` null exactly when `relation` is kNone.
    DependencyLogical(PooledString name, Relation relation, std::unique_ptr<Version> version, Package* owner);
    ~DependencyLogical();
    // The constructor from a text, held by a new pointer (the way packages make their
    // dependencies by the ten thousand).
    static DependencyPtr create(std::string_view text, Package* owner);

    // Storage from the pool of named dependencies.
    static void* operator new(std::size_t size);
    // Returns the storage to the pool.
    static void operator delete(void* storage) noexcept;

    std::string getName() const { return std::string(nameText()); }
    bool isSatisfiedBy(const Dependency& provided) const;
    using Dependency::isSatisfiedBy;
    std::uint32_t hash() const;
    bool sameName(const Dependency& other) const;
    using Dependency::sameName;
    bool equals(const DependencyPtr& other) const;
    DependencyPtr clone() const;
    // Raises an internal error when the dependency has a version but no relation.
    void print(std::ostream& out) const;
    void appendPrinted(std::string& text) const;

    PooledString getPooledName() const { return PooledString::atPlace(namePlace_); }
    Relation getRelation() const { return static_cast<Relation>(kindBits() & kRelationBits); }
    // The version; null when the dependency has no relation. Parsed versions are shared by every
    // dependency with the same version text and live for the whole run.
    const Version* getVersion() const { return version_; }

    // The text " = ", " < ", " <= ", " >= ", " > " of a relation; "" for kNone.
    static const char* relationText(Relation relation);

private:
    // The relation and the ownership of the version, in the kind's bits of the base.
    static constexpr std::uint16_t kRelationBits = 0x7;
    static constexpr std::uint16_t kOwnsVersion = 0x8;

    void parse(std::string_view text);
    void setRelation(Relation relation) {
        setKindBits(static_cast<std::uint16_t>((kindBits() & ~kRelationBits) | relation));
    }
    bool ownsVersion() const { return (kindBits() & kOwnsVersion) != 0; }
    const char* nameText() const { return StringPool::instance().textAt(namePlace_); }
    // Interns `name` as this dependency's name.
    void setName(std::string_view name) { namePlace_ = StringPool::instance().internPlace(name); }

    // The interned name's place (see StringPool::internPlace): 4 bytes, which stand in the
    // base's last word, where a handle would take 8 after it.
    std::uint32_t namePlace_ = 0;
    // The shared version of a parsed dependency, or the one given whole to the constructor, which
    // this dependency owns when ownsVersion() (a flag instead of an owning pointer: dependencies
    // are held by the ten thousand).
    const Version* version_ = nullptr;
};

// A dependency on a file: an absolute path, the file mode from the package cache file and an
// optional MD5 text. Objects come from a dedicated pool (made with `new`, held by DependencyPtr).
class DependencyFile : public Dependency {
public:
    using md5rep_t = Md5Digest;

    // Splits `path` at its last "/" (a path without "/" has an empty directory); `md5` empty
    // when none.
    DependencyFile(const std::string& path, std::int32_t mode, const std::string& md5, Package* owner);
    ~DependencyFile();

    std::string getName() const;
    // True for a file dependency with the same path; the MD5 plays no part.
    bool isSatisfiedBy(const Dependency& provided) const;
    using Dependency::isSatisfiedBy;
    std::uint32_t hash() const;
    bool sameName(const Dependency& other) const;
    using Dependency::sameName;
    bool equals(const DependencyPtr& other) const;
    DependencyPtr clone() const;
    void print(std::ostream& out) const;
    void appendPrinted(std::string& text) const;

    // The MD5 text as given, empty when none.
    std::string getMd5() const { return md5_.str(); }
    std::int32_t getMode() const { return mode_; }
    PooledString getDirectory() const { return directory_; }
    PooledString getBaseName() const { return baseName_; }

    // Storage from the dependency-file pool; a request of another size raises an internal error.
    static void* operator new(std::size_t size);
    // Returns the storage to the pool for the next file dependency.
    static void operator delete(void* storage) noexcept;

    // Objects per pool block. The last block's unused room lies in the heap for the whole run:
    // small blocks keep it small.
    static constexpr std::size_t kPoolBlockObjects = 2048;

private:
    // First: it fits in the rest of the base's last word.
    std::int32_t mode_;
    PooledString directory_;
    PooledString baseName_;
    PooledString md5_;
};

// True when `text` begins with "rpmlib(": such requirements are never stored and count as met.
bool isRpmlibDependency(std::string_view text);

// Writes `Dependency::print`.
std::ostream& operator<<(std::ostream& out, const Dependency& dependency);
// A log line takes the printed form (appendPrinted) when it reaches an output.
LogLine& operator<<(LogLine& line, const Dependency& dependency);
LogLine& operator<<(LogLine&& line, const Dependency& dependency);

// `dependency` as a named or as a file dependency, or null when it is of the other kind.
inline const DependencyLogical* asLogical(const Dependency& dependency) {
    return dependency.isFile() ? nullptr : static_cast<const DependencyLogical*>(&dependency);
}
inline const DependencyFile* asFile(const Dependency& dependency) {
    return dependency.isFile() ? static_cast<const DependencyFile*>(&dependency) : nullptr;
}
