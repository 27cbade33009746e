#include "packages/version_pool.h"

#include <string>

#include "packages/string_pool.h"

VersionPool& VersionPool::instance() {
    static VersionPool* pool = new VersionPool();
    return *pool;
}

const Version* VersionPool::intern(std::string_view text) {
    // Looked up by the text itself: one hash and one lock per record.
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = versions_.find(text);
    if (found != versions_.end()) return found->second.get();
    auto version = std::make_unique<const Version>(std::string(text));
    // The key must outlive the caller's text: the interned copy lives for the whole run.
    std::string_view key(StringPool::instance().intern(text), text.size());
    return versions_.emplace(key, std::move(version)).first->second.get();
}
