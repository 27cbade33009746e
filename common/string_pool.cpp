#include "common/string_pool.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kAlignment = 4;
// Each stored text is preceded by its hash, so handles hash without reading the text again.
constexpr std::size_t kHashBytes = sizeof(std::uint32_t);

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

const char* StringPool::intern(std::string_view text) {
    const std::uint32_t hash = hashText(text);
    // The web mode's threads intern too: one lock makes lookup and insertion a single step,
    // so two threads never store the same text twice.
    std::lock_guard<std::mutex> hold(mutex_);
    if ((stored_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slotFor(text, hash);
    if (slot.text) return slot.text;

    char* room = reserve(kHashBytes + text.size() + 1);
    std::memcpy(room, &hash, kHashBytes);
    char* copy = room + kHashBytes;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    slot = Slot{copy, hash, static_cast<std::uint32_t>(text.size())};
    ++stored_;
    return copy;
}

StringPool::Slot& StringPool::slotFor(std::string_view text, std::uint32_t hash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        Slot& slot = slots_[index];
        if (!slot.text) return slot;
        if (slot.hash == hash && slot.length == text.size() &&
            (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0))
            return slot;
    }
}

void StringPool::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() * 2), Slot{});
    for (const Slot& slot : old)
        if (slot.text) slotFor(std::string_view(slot.text, slot.length), slot.hash) = slot;
}

char* StringPool::reserve(std::size_t bytes) {
    std::size_t needed = alignUp(bytes);
    if (needed > kBlockSize) {
        // A text too long for a block gets a block of its own; the current block stays in use.
        blocks_.push_back(std::make_unique<char[]>(needed));
        return blocks_.back().get();
    }
    if (room_ < needed) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        position_ = blocks_.back().get();
        room_ = kBlockSize;
    }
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
