#include "common/string_pool.h"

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
    return stored_.size();
}

const char* StringPool::intern(std::string_view text) {
    // The web mode's threads intern too: one lock makes lookup and insertion a single step,
    // so two threads never store the same text twice.
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = stored_.find(text);
    if (found != stored_.end()) return found->data();

    char* slot = reserve(kHashBytes + text.size() + 1);
    std::uint32_t hash = hashText(text);
    std::memcpy(slot, &hash, kHashBytes);
    char* copy = slot + kHashBytes;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    stored_.insert(std::string_view(copy, text.size()));
    return copy;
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

PooledString::PooledString() : stored_(StringPool::instance().intern(std::string_view())) {}

PooledString::PooledString(std::string_view text) : stored_(StringPool::instance().intern(text)) {}

PooledString& PooledString::assign(std::string_view text) {
    stored_ = StringPool::instance().intern(text);
    return *this;
}

std::ostream& operator<<(std::ostream& out, const PooledString& text) { return out << text.view(); }
