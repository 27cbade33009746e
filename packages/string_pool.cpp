#include "packages/string_pool.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kAlignment = 4;
// Each stored text is preceded by its length and its hash, so handles hash without reading the
// text again and a lookup compares lengths before bytes.
constexpr std::size_t kHashBytes = sizeof(std::uint32_t);
constexpr std::size_t kPrefixBytes = 2 * sizeof(std::uint32_t);

std::uint32_t storedLength(const char* stored) {
    std::uint32_t length;
    std::memcpy(&length, stored - kPrefixBytes, sizeof length);
    return length;
}

std::size_t alignUp(std::size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

StringPool& StringPool::instance() {
    // Deliberately never destroyed: handles stay valid until the very end of the process,
    // static destructors of other objects included.
    static StringPool* pool = new StringPool();
    return *pool;
}

std::uint32_t StringPool::hashText(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

std::uint32_t StringPool::storedHash(const char* stored) {
    std::uint32_t hash;
    std::memcpy(&hash, stored - kHashBytes, kHashBytes);
    return hash;
}

std::size_t StringPool::size() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stored_;
}

const char* StringPool::intern(std::string_view text) { return textAt(internPlace(text)); }

std::uint32_t StringPool::internPlace(std::string_view text) {
    const std::uint32_t hash = hashText(text);
    if (text.size() > UINT32_MAX - kPrefixBytes - kAlignment) throw std::length_error("text too long to intern");
    // The web mode's threads intern too: one lock makes lookup and insertion a single step,
    // so two threads never store the same text twice.
    std::lock_guard<std::mutex> hold(mutex_);
    if ((stored_ + 1) * 3 > slots_.size() * 2) grow();
    Slot& slot = slotFor(text, hash);
    if (slot.place != kFree) return slot.place;

    std::uint32_t place = kFree;
    char* room = reserve(kPrefixBytes + text.size() + 1, place);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(room, &length, sizeof length);
    std::memcpy(room + sizeof length, &hash, kHashBytes);
    char* copy = room + kPrefixBytes;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    slot = Slot{hash, place};
    ++stored_;
    return place;
}

const char* StringPool::textAt(std::uint32_t place) const {
    const std::uint32_t block = place >> 16;
    return blockTables_[block / kBlocksPerTable][block % kBlocksPerTable].get() + (place & 0xFFFFu) + kPrefixBytes;
}

std::size_t StringPool::firstSlotOf(std::uint32_t hash) const {
    // The hash mixed, then scaled to the room: its high bits pick the slot.
    const std::uint32_t mixed = hash * 0x9e3779b9u;
    return static_cast<std::size_t>((static_cast<std::uint64_t>(mixed) * slots_.size()) >> 32);
}

StringPool::Slot& StringPool::slotFor(std::string_view text, std::uint32_t hash) {
    const std::size_t room = slots_.size();
    for (std::size_t index = firstSlotOf(hash);; index = index + 1 == room ? 0 : index + 1) {
        Slot& slot = slots_[index];
        if (slot.place == kFree) return slot;
        if (slot.hash != hash) continue;
        const char* stored = textAt(slot.place);
        if (storedLength(stored) == text.size() && (text.empty() || std::memcmp(stored, text.data(), text.size()) == 0))
            return slot;
    }
}

void StringPool::grow() {
    // Half as large again rather than twice: the table lives for the whole run, and so never
    // stands much more than half empty.
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() + old.size() / 2), Slot{});
    const std::size_t room = slots_.size();
    for (const Slot& slot : old) {
        if (slot.place == kFree) continue;
        // Stored texts are distinct: the first free slot is the place.
        std::size_t index = firstSlotOf(slot.hash);
        while (slots_[index].place != kFree) index = index + 1 == room ? 0 : index + 1;
        slots_[index] = slot;
    }
}

char* StringPool::reserve(std::size_t bytes, std::uint32_t& place) {
    const std::size_t needed = alignUp(bytes);
    // A text too long for a block gets a block of its own; the current block stays in use.
    const bool ownBlock = needed > kBlockSize;
    if (ownBlock || room_ < needed) {
        // A place names its block in 16 bits.
        if (blockCount_ > 0xFFFFu) throw std::length_error("string pool full");
        const auto block = static_cast<std::uint32_t>(blockCount_);
        auto& table = blockTables_[block / kBlocksPerTable];
        if (!table) table = std::make_unique<std::unique_ptr<char[]>[]>(kBlocksPerTable);
        char* start = (table[block % kBlocksPerTable] = std::make_unique<char[]>(ownBlock ? needed : kBlockSize)).get();
        ++blockCount_;
        if (ownBlock) {
            place = block << 16;
            return start;
        }
        currentBlock_ = block;
        position_ = start;
        room_ = kBlockSize;
    }
    place = currentBlock_ << 16 | static_cast<std::uint32_t>(kBlockSize - room_);
    char* slot = position_;
    position_ += needed;
    room_ -= needed;
    return slot;
}

namespace {

// Default handles are made by the hundred thousand (every record field starts empty): the stored
// empty text is looked up once.
const char* emptyText() {
    static const char* const stored = StringPool::instance().intern(std::string_view());
    return stored;
}

}  // namespace

PooledString::PooledString() : stored_(emptyText()) {}

PooledString::PooledString(std::string_view text) : stored_(StringPool::instance().intern(text)) {}

PooledString& PooledString::assign(std::string_view text) {
    stored_ = StringPool::instance().intern(text);
    return *this;
}

std::ostream& operator<<(std::ostream& out, const PooledString& text) { return out << text.view(); }
