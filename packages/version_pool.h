// `VersionPool`: parsed versions shared by text. A few texts ("1.0", "2.3-1") stand in thousands
// of packages and requirements: each text is parsed once, and its Version lives for the whole run,
// as interned names do.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "system/version.h"

class VersionPool {
public:
    // The one pool of the process; made on first use and never destroyed (records held by static
    // objects may outlive any pool object). Safe to use from several threads.
    static VersionPool& instance();

    // The shared Version of `text`, valid for the whole run; raises the Version error for a text
    // it rejects, storing nothing.
    const Version* intern(std::string_view text);

    VersionPool(const VersionPool&) = delete;
    VersionPool& operator=(const VersionPool&) = delete;

private:
    VersionPool() = default;

    std::mutex mutex_;
    // By the version text.
    std::unordered_map<std::string_view, std::unique_ptr<const Version>> versions_;
};
