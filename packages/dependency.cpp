/*
 * Implements dependencies, either a name with an optional version relation or a file path, and
 * decides whether one satisfies another. A flag set at construction tells the two kinds apart;
 * calls on the base class go through asItsKind(), which casts to the concrete class and runs its
 * method. Objects live in pooled slots, one pool per concrete class. Resolvers sit in a one-word
 * list holding either a block of pointers or a tagged builder address, which must be settled
 * before entries are read or added. DependencyLists keeps its kinds in one block, split by running
 * end positions.
 */
#include "packages/dependency.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "packages/packages_error_places.h"
#include "packages/package.h"
#include "packages/version_pool.h"
#include "system/error.h"
#include "system/log.h"
#include "system/version.h"

namespace {

// `bits` must lie between 1 and 31: at 0 the right shift would be by the full 32 bits, which is
// undefined.
std::uint32_t rotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

bool isRelationCharacter(char c) { return c == '<' || c == '=' || c == '>'; }

bool isOneOf(DependencyLogical::Relation relation, std::initializer_list<DependencyLogical::Relation> relations) {
    for (DependencyLogical::Relation candidate : relations)
        if (relation == candidate) return true;
    return false;
}

// Expects one or two characters. In a longer token the first character alone decides, so "<="
// gives kLessEqual and "==" gives kEqual.
DependencyLogical::Relation relationOfToken(std::string_view token) {
    using R = DependencyLogical;
    if (token.size() == 1) {
        if (token[0] == '<') return R::kLess;
        if (token[0] == '>') return R::kGreater;
        return R::kEqual;
    }
    if (token[0] == '<') return R::kLessEqual;
    if (token[0] == '>') return R::kGreaterEqual;
    return R::kEqual;
}

// R against P: epochs first (a set, positive epoch on one side only decides), then version,
// then release when both releases are given.
int compareForSatisfaction(const Version& required, const Version& provided) {
    if (required.hasEpoch() && provided.hasEpoch()) {
        int c = required.compareEpoch(provided);
        if (c != 0) return c;
    } else if (required.hasEpoch() && required.epoch() > 0) {
        // A required 1:2.0 thus compares above a provided 9.0 without an epoch. An epoch of 0 on
        // one side only falls through to the versions, as if it were absent.
        return 1;
    } else if (provided.hasEpoch() && provided.epoch() > 0) {
        return -1;
    }
    int c = required.compareVersion(provided);
    // A release missing on either side is ignored: a required 2.0 compares equal to a provided
    // 2.0-5.
    if (c == 0 && !required.release().empty() && !provided.release().empty()) c = required.compareRelease(provided);
    return c;
}

// Whether the two version ranges overlap, where `c` is the order of the required version against
// the provided one. For ">= 2" against "= 3", c is negative and the requirement reaches upward, so
// they meet; "< 2" against "= 3" do not.
bool relationsAgree(int c, DependencyLogical::Relation r, DependencyLogical::Relation p) {
    using R = DependencyLogical;
    if (c < 0) return isOneOf(r, {R::kGreater, R::kGreaterEqual}) || isOneOf(p, {R::kLess, R::kLessEqual});
    if (c > 0) return isOneOf(r, {R::kLess, R::kLessEqual}) || isOneOf(p, {R::kGreater, R::kGreaterEqual});
    // At equal versions the ranges meet when both include that version or both run off to the same
    // side: "> 2" agrees with ">= 2" but not with "<= 2".
    const auto inclusive = {R::kEqual, R::kLessEqual, R::kGreaterEqual};
    const auto below = {R::kLess, R::kLessEqual};
    const auto above = {R::kGreater, R::kGreaterEqual};
    return (isOneOf(r, inclusive) && isOneOf(p, inclusive)) || (isOneOf(r, below) && isOneOf(p, below)) ||
           (isOneOf(r, above) && isOneOf(p, above));
}

// Dependencies are made by the ten thousand when a build description or a package cache is
// read: they come from blocks of room for many objects of one type. Storage of a destroyed object
// goes back on a free list, so a repository rebuilt again and again in the web mode does not grow
// without bound.
template <class Object>
class ObjectPool {
public:
    // Returns raw storage: the slot freed last if there is one, else the next unused slot of the
    // newest block.
    void* take() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (freeList_) {
            FreeSlot* slot = freeList_;
            freeList_ = slot->next;
            return slot;
        }
        if (nextInBlock_ == DependencyFile::kPoolBlockObjects) {
            // Left uninitialised: each slot is written by the object placed in it.
            blocks_.push_back(std::unique_ptr<Slot[]>(new Slot[DependencyFile::kPoolBlockObjects]));
            // Reset only once the block is in place: if the allocation throws, the count still
            // says full and the next call tries again.
            nextInBlock_ = 0;
        }
        return &blocks_.back()[nextInBlock_++];
    }

    // `storage` must come from take() of this same pool, with its object already destroyed: the
    // free list's link is written over its bytes.
    void give(void* storage) {
        std::lock_guard<std::mutex> hold(mutex_);
        freeList_ = new (storage) FreeSlot{freeList_};
    }

    static ObjectPool& instance() {
        // Never destroyed: dependencies held by static objects may outlive any pool object.
        static ObjectPool* pool = new ObjectPool();
        return *pool;
    }

private:
    struct alignas(Object) Slot {
        unsigned char bytes[sizeof(Object)];
    };
    struct FreeSlot {
        FreeSlot* next;
    };
    // A free slot's link lives inside the room of the object, which therefore must not be smaller
    // than the link.
    static_assert(sizeof(Slot) >= sizeof(FreeSlot));

    std::mutex mutex_;
    // Growing this vector moves only the owning pointers, so slots already handed out keep their
    // addresses.
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    // Starting at a full block makes the first take() allocate, with no separate test for an empty
    // `blocks_`.
    std::size_t nextInBlock_ = DependencyFile::kPoolBlockObjects;
    FreeSlot* freeList_ = nullptr;
};

// A null owner is shown as such, though the dependency itself would be filed under
// masterPackage().
std::string ownerIdentity(const Package* owner) {
    if (!owner) return "(none)";
    std::ostringstream text;
    text << "#" << owner->creationNumber() << " " << *owner;
    return text.str();
}

}  // namespace

// --- ResolverList ---

void ResolverList::reserve(std::size_t count) {
    Block* held = block();
    if (count <= (held ? held->room : 0)) return;
    // The block's header keeps size and room in 32 bits.
    if (count > UINT32_MAX) throw std::length_error("too many resolvers");
    const std::size_t size = this->size();
    auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + count * sizeof(DependencyPtr)));
    grown->size = static_cast<std::uint32_t>(size);
    grown->room = static_cast<std::uint32_t>(count);
    if (size != 0) std::uninitialized_move_n(held->entries(), size, grown->entries());
    // Destroys the moved-from pointers, frees the old block and zeroes the word, so the new
    // address can be stored only after it.
    clear();
    word_ = reinterpret_cast<std::uintptr_t>(grown);
}

void ResolverList::push_back(const DependencyPtr& resolver) {
    const std::size_t held = size();
    // Room doubles from 4 on (4, 8, 16), which keeps the cost of repeated appends low.
    if (held == (block() ? block()->room : 0)) reserve(std::max<std::size_t>(4, held * 2));
    new (block()->entries() + held) DependencyPtr(resolver);
    ++block()->size;
}

void ResolverList::clear() {
    if (isDeferred()) {
        Deferred* waited = builder();
        // Zeroed before the release, which may give up the builder's last hold: the list must not
        // point at it by then.
        word_ = 0;
        waited->release();
        return;
    }
    Block* held = block();
    if (!held) return;
    std::destroy_n(held->entries(), held->size);
    ::operator delete(held);
    word_ = 0;
}

void ResolverList::defer(Deferred& builder) {
    // Held before clear(): if the list already waits for this same builder, clear() releases it
    // and might otherwise drop the last hold.
    builder.hold();
    clear();
    // The tag shares the word with the address, so the builder's address must have that bit clear.
    word_ = reinterpret_cast<std::uintptr_t>(&builder) | kDeferredTag;
}

void ResolverList::build(const Dependency& requirement) {
    Deferred* waited = builder();
    // resolve() fills this list through the ordinary calls, so it must start out as an empty list
    // that is no longer deferred.
    word_ = 0;
    // Held until built: the list may have been its last holder.
    struct Release {
        Deferred* builder;
        // Runs when resolve() throws as well, so the hold is given back either way.
        ~Release() { builder->release(); }
    } release{waited};
    waited->resolve(requirement, *this);
}

// --- DependencyLists ---

void DependencyLists::append(Kind kind, DependencyPtr entry) {
    // Each kind's entries end at `ends[kind]`, where the next kind's begin. With ends 2 and 5 for
    // the first two kinds, appending to the first moves the entries from 2 on up one place, stores
    // the new one at 2 and leaves ends 3 and 6.
    const std::size_t held = size();
    if (held == (block_ ? block_->room : 0)) growTo(std::max<std::size_t>(4, held * 2));
    DependencyPtr* entries = block_->entries();
    // Lists are filled mostly in order: usually nothing follows the list appended to.
    new (entries + held) DependencyPtr();
    // The empty pointer just built past the last entry gives the move a live object to assign to;
    // the rest of the block's room is raw storage.
    std::move_backward(entries + block_->ends[kind], entries + held, entries + held + 1);
    entries[block_->ends[kind]] = std::move(entry);
    for (unsigned later = kind; later <= kObsoletes; ++later) ++block_->ends[later];
}

// `index` counts from the start of the kind and must be below that kind's number of entries; it is
// not checked.
void DependencyLists::erase(Kind kind, std::size_t index) {
    const std::size_t held = size();
    DependencyPtr* entries = block_->entries();
    const std::size_t at = beginOf(kind) + index;
    // Closes the gap by moving later entries down, across the kinds that follow, which leaves the
    // last place a spare to destroy. Order within each kind is kept.
    std::move(entries + at + 1, entries + held, entries + at);
    std::destroy_at(entries + held - 1);
    for (unsigned later = kind; later <= kObsoletes; ++later) --block_->ends[later];
}

void DependencyLists::reserveMore(std::size_t count) {
    // Asks for exactly the room needed, without doubling, so it suits one call ahead of a batch
    // rather than one before each append.
    const std::size_t wanted = size() + count;
    if (wanted > (block_ ? block_->room : 0)) growTo(wanted);
}

// A block cannot shrink in place: growTo() with the present size moves the entries into a smaller
// one, and an empty list gives up its block.
void DependencyLists::shrinkToFit() {
    const std::size_t held = size();
    if (held == 0)
        clear();
    else if (held < block_->room)
        growTo(held);
}

void DependencyLists::clear() {
    if (!block_) return;
    std::destroy_n(block_->entries(), size());
    ::operator delete(block_);
    block_ = nullptr;
}

// `room` may be less than the present room but not less than size(), since all entries are moved
// over.
void DependencyLists::growTo(std::size_t room) {
    if (room > UINT32_MAX) throw std::length_error("too many dependencies");
    auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + room * sizeof(DependencyPtr)));
    // The storage is raw, so the ends have to be set even when there is no old block to copy them
    // from.
    std::fill(std::begin(grown->ends), std::end(grown->ends), 0u);
    grown->room = static_cast<std::uint32_t>(room);
    grown->unused = 0;
    if (block_) {
        std::uninitialized_move_n(block_->entries(), size(), grown->entries());
        // Copied before clear(), which frees the block they are in.
        std::copy(std::begin(block_->ends), std::end(block_->ends), grown->ends);
        clear();
    }
    block_ = grown;
}

// --- Dependency ---

Dependency::Dependency(Package* owner, bool file)
    : owner_(owner ? owner : &masterPackage()), countAndKind_(file ? kFileKind : 0) {
    // Kept by none, but taken as before: the numbers of the packages, which the log shows, stay
    // those every run of the same input gave them.
    nextCreationNumber();
}

Dependency::~Dependency() = default;

// The concrete class has to be named in the delete, so that its destructor runs and its operator
// delete returns the slot to the right pool.
void Dependency::destroy(Dependency* dependency) noexcept {
    if (dependency->isFile())
        delete static_cast<DependencyFile*>(dependency);
    else
        delete static_cast<DependencyLogical*>(dependency);
}

// Calls `call` with this dependency as the kind it is.
template <typename Call>
decltype(auto) Dependency::asItsKind(Call&& call) const {
    // The cast relies on the flag each concrete constructor hands to the base. Both calls must
    // return the same type, as the result type is deduced from them.
    if (isFile()) return call(*static_cast<const DependencyFile*>(this));
    return call(*static_cast<const DependencyLogical*>(this));
}

// This and the forwarding methods below need each concrete class to define its own version: one
// left out would resolve to the base method again and recurse without end.
std::string Dependency::getName() const {
    return asItsKind([](const auto& dependency) { return dependency.getName(); });
}

bool Dependency::isSatisfiedBy(const Dependency& provided) const {
    return asItsKind([&](const auto& dependency) { return dependency.isSatisfiedBy(provided); });
}

std::uint32_t Dependency::hash() const {
    return asItsKind([](const auto& dependency) { return dependency.hash(); });
}

bool Dependency::sameName(const Dependency& other) const {
    return asItsKind([&](const auto& dependency) { return dependency.sameName(other); });
}

bool Dependency::equals(const DependencyPtr& other) const {
    return asItsKind([&](const auto& dependency) { return dependency.equals(other); });
}

DependencyPtr Dependency::clone() const {
    return asItsKind([](const auto& dependency) { return dependency.clone(); });
}

void Dependency::print(std::ostream& out) const {
    asItsKind([&](const auto& dependency) { dependency.print(out); });
}

void Dependency::appendPrinted(std::string& text) const {
    asItsKind([&](const auto& dependency) { dependency.appendPrinted(text); });
}

// A null pointer satisfies nothing and, in sameName() below, matches no name.
bool Dependency::isSatisfiedBy(const DependencyPtr& provided) const { return provided && isSatisfiedBy(*provided); }

bool Dependency::sameName(const DependencyPtr& other) const { return other && sameName(*other); }

void Dependency::addResolver(const DependencyPtr& resolver) {
    // A deferred list's word holds a builder, not a block, so it must be settled before anything
    // is appended.
    resolvers_.settle(*this);
    resolvers_.push_back(resolver);
}

void Dependency::reserveResolvers(std::size_t count) {
    resolvers_.settle(*this);
    resolvers_.reserve(count);
}

// An index past the end gives a null pointer instead of failing.
DependencyPtr Dependency::getResolver(std::size_t index) const {
    resolvers_.settle(*this);
    return index < resolvers_.size() ? resolvers_.items()[index] : DependencyPtr();
}

bool Dependency::isSatisfiedByPackage(const Package& package) const {
    for (const DependencyPtr& provided : package.getProvides())
        if (isSatisfiedBy(provided)) return true;
    // The package's own name and version count as a provide too, tried after the declared ones.
    return isSatisfiedBy(package.getSelfProvide());
}

// Stands in as owner for dependencies made with a null one. Made on first use and never destroyed,
// so references to it stay valid while static objects are torn down.
Package& Dependency::masterPackage() {
    static Package* master = [] {
        Package* package = new Package("dummy_masterpackage_for_dependency", "1.2.3");
        package->setType(Package::kTypeDummy);
        return package;
    }();
    return *master;
}

// --- DependencyLogical ---

// Made by the hundred thousand: a named dependency takes 32 bytes, its reference count included.
static_assert(sizeof(DependencyLogical) <= 32);

DependencyLogical::DependencyLogical(std::string_view text, Package* owner) : Dependency(owner, false) {
    if (text.empty()) {
        LogLine(0) << "Error: empty data for dependency of package " << ownerIdentity(owner);
        throw internalError(internal_errors::kDependencyWithoutText);
    }
    parse(text);
}

DependencyLogical::DependencyLogical(PooledString name, Relation relation, std::unique_ptr<Version> version,
                                     Package* owner)
    : Dependency(owner, false), version_(version.get()) {
    setName(name.view());
    // A relation and a version come together or not at all. A throw here still frees the version,
    // which the unique_ptr holds until release() below.
    if ((relation == kNone) != (version_ == nullptr)) throw ZO_INTERNAL_ERROR();
    setKindBits(static_cast<std::uint16_t>(relation | (version.release() != nullptr ? kOwnsVersion : 0)));
}

DependencyLogical::~DependencyLogical() {
    // Versions handed in through the constructor, as clone() does, belong to this object; those
    // set by parse() belong to the version pool.
    if (ownsVersion()) delete version_;
}

DependencyPtr DependencyLogical::create(std::string_view text, Package* owner) {
    return DependencyPtr(new DependencyLogical(text, owner));
}

void* DependencyLogical::operator new(std::size_t size) {
    // Slots have exactly this class's size, so a larger derived class must not be placed in them.
    if (size != sizeof(DependencyLogical)) throw std::bad_alloc();
    return ObjectPool<DependencyLogical>::instance().take();
}

void DependencyLogical::operator delete(void* storage) noexcept {
    if (storage) ObjectPool<DependencyLogical>::instance().give(storage);
}

// Splits the text from its right end. In "foo >= 1.2" the last space is at 6, the token runs from
// 4 to 5, the name ends at 2 and the version starts at 7. Text that does not fit this shape
// becomes a name as a whole, without a version.
void DependencyLogical::parse(std::string_view text) {
    std::size_t space = text.find_last_of(' ');
    if (space == std::string::npos || space == 0) {
        setName(text);
        return;
    }
    std::size_t tokenEnd = space - 1;
    while (tokenEnd > 0 && text[tokenEnd] == ' ') --tokenEnd;
    // Text such as "foo bar" ends up here and keeps its space as part of the name.
    if (!isRelationCharacter(text[tokenEnd])) {
        setName(text);
        return;
    }
    std::size_t tokenStart = tokenEnd;
    while (tokenStart > 1 && text[tokenStart - 1] != ' ') --tokenStart;
    // With the token at position 0 there is no room for a name, so the length is set to 0 and "=
    // 1" is kept whole as a name. So is "foo>= 1", whose token would be longer than two
    // characters.
    std::size_t tokenLength = tokenEnd >= 1 ? tokenEnd - tokenStart + 1 : 0;
    if (tokenLength == 0 || tokenLength > 2) {
        setName(text);
        return;
    }
    // Cannot wrap below zero: a token that got this far starts at 1 or later.
    std::size_t nameEnd = tokenStart - 1;
    while (nameEnd > 0 && text[nameEnd] == ' ') --nameEnd;
    try {
        setName(text.substr(0, nameEnd + 1));
    } catch (const std::bad_alloc&) {
        throw internalError(internal_errors::kDependencyNameNotStored);
    }
    const Version* version = VersionPool::instance().intern(text.substr(space + 1));
    setRelation(relationOfToken(text.substr(tokenStart, tokenLength)));
    version_ = version;
}

bool DependencyLogical::isSatisfiedBy(const Dependency& provided) const {
    const DependencyLogical* other = asLogical(provided);
    // Names are compared by their place in the string pool, not by their text.
    if (!other || other->namePlace_ != namePlace_) return false;
    // A side without a version places no limit: a provided "foo" satisfies a required "foo >= 2".
    if (!version_ || !other->version_) return true;
    // A shared version is equal to itself.
    int order = version_ == other->version_ ? 0 : compareForSatisfaction(*version_, *other->version_);
    return relationsAgree(order, getRelation(), other->getRelation());
}

// Only the name goes in, so dependencies that differ just in version or relation share a hash, and
// equal ones always do.
std::uint32_t DependencyLogical::hash() const { return rotateLeft(StringPool::storedHash(nameText()), 21) * 5u; }

bool DependencyLogical::sameName(const Dependency& other) const {
    const DependencyLogical* logical = asLogical(other);
    return logical && logical->namePlace_ == namePlace_;
}

// Stricter than isSatisfiedBy(): the relation must be the same, and the versions equal or both
// absent.
bool DependencyLogical::equals(const DependencyPtr& other) const {
    const DependencyLogical* logical = other ? asLogical(*other) : nullptr;
    if (!logical || logical->namePlace_ != namePlace_ || logical->getRelation() != getRelation()) return false;
    if (!version_ || !logical->version_) return !version_ && !logical->version_;
    // Pooled versions often match by address; a clone owns a copy elsewhere and needs the
    // comparison by value.
    return version_ == logical->version_ || *version_ == *logical->version_;
}

// The copy gets its own Version and the same owner; resolvers are not carried over.
DependencyPtr DependencyLogical::clone() const {
    std::unique_ptr<Version> version = version_ ? std::make_unique<Version>(*version_) : nullptr;
    return DependencyPtr(new DependencyLogical(getPooledName(), getRelation(), std::move(version), &getOwner()));
}

void DependencyLogical::print(std::ostream& out) const {
    out << nameText();
    if (!version_) return;
    if (getRelation() == kNone) throw internalError(internal_errors::kDependencyVersionWithoutRelation);
    out << relationText(getRelation()) << version_->toFullString();
}

// Gives the same text as print(), such as "foo >= 1.2"; a change to one must be made in the other.
void DependencyLogical::appendPrinted(std::string& text) const {
    text += nameText();
    if (!version_) return;
    if (getRelation() == kNone) throw internalError(internal_errors::kDependencyVersionWithoutRelation);
    text += relationText(getRelation());
    text += version_->toFullString();
}

const char* DependencyLogical::relationText(Relation relation) {
    switch (relation) {
        case kEqual: return " = ";
        case kLess: return " < ";
        case kLessEqual: return " <= ";
        case kGreaterEqual: return " >= ";
        case kGreater: return " > ";
        case kNone: break;
    }
    return "";
}

// --- DependencyFile ---

DependencyFile::DependencyFile(const std::string& path, std::int32_t mode, const std::string& md5, Package* owner)
    : Dependency(owner, true), mode_(mode), md5_(md5) {
    // Splits after the last slash: "/usr/bin/perl" becomes "/usr/bin/" and "perl", and a path
    // without a slash has an empty directory. The slash stays with the directory, so joining both
    // parts gives the path back.
    std::size_t slash = path.find_last_of('/');
    std::size_t split = slash == std::string::npos ? 0 : slash + 1;
    directory_.assign(std::string_view(path).substr(0, split));
    baseName_.assign(std::string_view(path).substr(split));
}

DependencyFile::~DependencyFile() = default;

std::string DependencyFile::getName() const { return directory_.str() + baseName_.str(); }

bool DependencyFile::isSatisfiedBy(const Dependency& provided) const { return sameName(provided); }

// Built from the two parts sameName() compares; mode and md5 are left out of both, so equal files
// hash alike.
std::uint32_t DependencyFile::hash() const {
    return rotateLeft(baseName_.hash(), 19) * 3u + rotateLeft(directory_.hash(), 21) * 5u;
}

bool DependencyFile::sameName(const Dependency& other) const {
    const DependencyFile* file = asFile(other);
    return file && file->directory_ == directory_ && file->baseName_ == baseName_;
}

bool DependencyFile::equals(const DependencyPtr& other) const { return sameName(other); }

DependencyPtr DependencyFile::clone() const {
    // The joined path is split again at the same slash, as the base name holds none.
    return DependencyPtr(new DependencyFile(getName(), mode_, md5_.str(), &getOwner()));
}

void DependencyFile::print(std::ostream& out) const { out << directory_ << baseName_; }

void DependencyFile::appendPrinted(std::string& text) const {
    text += directory_.view();
    text += baseName_.view();
}

void* DependencyFile::operator new(std::size_t size) {
    if (size != sizeof(DependencyFile)) throw internalError(internal_errors::kFileDependencyOfOtherSize);
    return ObjectPool<DependencyFile>::instance().take();
}

void DependencyFile::operator delete(void* storage) noexcept {
    if (storage) ObjectPool<DependencyFile>::instance().give(storage);
}

// --- Free functions ---

bool isRpmlibDependency(std::string_view text) { return text.substr(0, 7) == "rpmlib("; }

std::ostream& operator<<(std::ostream& out, const Dependency& dependency) {
    dependency.print(out);
    return out;
}

LogLine& operator<<(LogLine& line, const Dependency& dependency) {
    // Skips building the text for a line that will not be written.
    if (!line.reachesOutput()) return line;
    std::string text;
    dependency.appendPrinted(text);
    return line << text;
}

// Inside, `line` is an lvalue, so this calls the overload above. The returned reference to a
// temporary line lasts only until the end of the full expression.
LogLine& operator<<(LogLine&& line, const Dependency& dependency) { return line << dependency; }
