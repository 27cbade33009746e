#include "platform/machine/checked_mark.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <string>

namespace machine {

namespace {

constexpr char kMarkAttribute[] = "user.zolvane.checked";

// The file and this program as the host tells them apart; empty when either cannot be looked at.
std::string identities(const std::filesystem::path& host) {
    struct stat program {
    }, file{};
    if (::stat("/proc/self/exe", &program) != 0 || ::lstat(host.c_str(), &file) != 0) return {};
    char text[192];
    const int length = std::snprintf(
        text, sizeof text, "%llx:%llx:%lld:%lld.%09ld %llx:%lld:%lld.%09ld",
        static_cast<unsigned long long>(program.st_dev), static_cast<unsigned long long>(program.st_ino),
        static_cast<long long>(program.st_size), static_cast<long long>(program.st_mtim.tv_sec),
        program.st_mtim.tv_nsec, static_cast<unsigned long long>(file.st_ino), static_cast<long long>(file.st_size),
        static_cast<long long>(file.st_mtim.tv_sec), file.st_mtim.tv_nsec);
    return length > 0 && static_cast<size_t>(length) < sizeof text ? std::string(text, static_cast<size_t>(length))
                                                                   : std::string();
}

}  // namespace

bool carriesCheckedMark(const std::filesystem::path& host) {
    const std::string expected = identities(host);
    if (expected.empty()) return false;
    char stored[192];
    const ssize_t length = ::lgetxattr(host.c_str(), kMarkAttribute, stored, sizeof stored);
    return length > 0 && std::string(stored, static_cast<size_t>(length)) == expected;
}

void markChecked(const std::filesystem::path& host) {
    const std::string identity = identities(host);
    // Setting an attribute leaves the bytes and their time as they are, so the mark stays current.
    if (!identity.empty()) ::lsetxattr(host.c_str(), kMarkAttribute, identity.data(), identity.size(), 0);
}

}  // namespace machine
