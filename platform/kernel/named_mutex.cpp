// Mutexes of the emulated machine. A named mutex is one small file under <root>/kernel/mutexes/,
// mapped by every process that opens it (see mutex_shared_state.h). The mutex "exists" while
// some process has a handle open on it: each such process holds a shared lock on the file, so a
// creator that gets the file to itself knows it made a new mutex, and a process that dies stops
// counting at once. The creator's security travels with the mutex, and every later open is
// checked against it with the token of the opening thread.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// OpenSSL's own SHA-256 functions rather than EVP: no provider set-up, and linked into the
// release program, so that naming a mutex loads no OpenSSL library (deprecated in OpenSSL 3,
// still supported).
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/win_sync.h"
#include "platform/kernel/mutex_shared_state.h"
#include "platform/machine/handles.h"
#include "platform/machine/hex_text.h"
#include "platform/machine/host_descriptor.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/security/security_store.h"
#include "platform/security/security_tokens.h"

namespace machine {

namespace {

namespace fs = std::filesystem;

// Escaped names longer than this are replaced by their digest, to stay within a file name.
constexpr std::size_t kLongestEscapedName = 160;

// Every mapping of this process by file identity, kept for the life of the process: a thread
// that owns a mutex is listed by the host at the mutex's address until it releases it.
struct ProcessMutexes {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<MutexMemory>> mapped;
};

ProcessMutexes& processMutexes() {
    static auto* instance = new ProcessMutexes;  // outlives static destructors of other objects
    return *instance;
}

int openOrFail(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) throw platform::Win32Failure{platform::win32FromErrno(errno)};
    return fd;
}

// Serialises creation and opening across the processes of the machine while held.
class CreationGuard {
public:
    explicit CreationGuard(const fs::path& directory) : fd_(openOrFail(directory / ".guard", O_CREAT)) {
        while (flock(fd_.get(), LOCK_EX) != 0)
            if (errno != EINTR) throw platform::Win32Failure{platform::win32FromErrno(errno)};
    }

private:
    platform::HostDescriptor fd_;  // closing it drops the lock
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, text.data(), text.size()) != 1 ||
        SHA256_Final(digest, &context) != 1)
        throw platform::Win32Failure{ERROR_NOT_ENOUGH_MEMORY};
    return platform::hexOfBytes(digest, sizeof digest);
}
#pragma GCC diagnostic pop

// Keeps letters, digits, "_", "-" and "." and writes every other byte as "%XX", so that no name
// can leave the directory or collide with another (names are case-sensitive, as is the host).
std::string escapedName(const std::string& utf8) {
    std::string escaped;
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            platform::appendHexDigits(escaped, c, 2, platform::HexLetters::upper);
        }
    }
    return escaped.size() <= kLongestEscapedName ? escaped : "sha256-" + sha256Hex(utf8);
}

bool hasPrefix(const std::wstring& name, const std::wstring& prefix) {
    return name.size() >= prefix.size() && platform::equalsNoCase(name.substr(0, prefix.size()), prefix);
}

// "Global\x" lives in the machine's name space; "Local\x" and a plain "x" in the session's.
std::string mutexFileName(const std::wstring& name) {
    if (name.size() > MAX_PATH) throw platform::Win32Failure{ERROR_FILENAME_EXCED_RANGE};
    std::string space = "session";
    std::wstring rest = name;
    if (hasPrefix(name, L"Global\\")) {
        space = "global";
        rest = name.substr(7);
    } else if (hasPrefix(name, L"Local\\")) {
        rest = name.substr(6);
    }
    if (rest.empty()) throw platform::Win32Failure{ERROR_INVALID_NAME};
    return space + "-" + escapedName(platform::toUtf8(rest));
}

fs::path mutexDirectory() {
    fs::path directory = root() / "kernel" / "mutexes";
    fs::create_directories(directory);
    return directory;
}

// Takes the file for this process alone when no other process has it open.
bool tryExclusive(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) throw platform::Win32Failure{platform::win32FromErrno(errno)};
    }
}

void holdShared(int fd) {
    while (flock(fd, LOCK_SH) != 0)
        if (errno != EINTR) throw platform::Win32Failure{platform::win32FromErrno(errno)};
}

// The generic rights of a mutex in its specific ones.
const GENERIC_MAPPING kMutexMapping = {STANDARD_RIGHTS_READ | MUTEX_MODIFY_STATE, STANDARD_RIGHTS_WRITE,
                                       STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTEX_ALL_ACCESS};

void placeSecurity(MutexSecurityBytes& bytes, const secstore::Sid& owner, bool nullDacl,
                   const std::vector<secstore::Ace>& dacl) {
    std::vector<BYTE> acl = secstore::aclBytes(dacl);
    if (acl.size() > MutexSecurityBytes::kAclCapacity) throw platform::Win32Failure{ERROR_NOT_ENOUGH_MEMORY};
    bytes = MutexSecurityBytes{};
    std::memcpy(bytes.owner, owner.data(), owner.size());
    bytes.nullDacl = nullDacl ? 1 : 0;
    std::memcpy(bytes.acl, acl.data(), acl.size());
}

// The security a new mutex takes: the owner and DACL the descriptor gives, the rest from the
// token of the creating thread. Raises Win32Failure for a malformed descriptor.
MutexSecurityBytes securityOfNewMutex(const SECURITY_ATTRIBUTES* attributes) {
    auto token = secstore::effectiveToken();
    secstore::Sid owner = token->owner;
    bool nullDacl = false;
    std::vector<secstore::Ace> dacl = secstore::defaultObjectDacl(*token);
    PSECURITY_DESCRIPTOR descriptor = attributes ? attributes->lpSecurityDescriptor : nullptr;
    if (descriptor != nullptr) {
        if (!IsValidSecurityDescriptor(descriptor)) throw platform::Win32Failure{ERROR_INVALID_SECURITY_DESCR};
        PSID given = nullptr;
        PACL acl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        if (GetSecurityDescriptorOwner(descriptor, &given, &defaulted) && given != nullptr) {
            if (!secstore::isValidSid(given)) throw platform::Win32Failure{ERROR_INVALID_SID};
            owner = secstore::sidAt(given);
        }
        if (GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present) {
            if (acl != nullptr && !IsValidAcl(acl)) throw platform::Win32Failure{ERROR_INVALID_ACL};
            nullDacl = acl == nullptr;
            dacl = acl ? secstore::acesOf(acl) : std::vector<secstore::Ace>{};
        }
    }
    MutexSecurityBytes bytes;
    placeSecurity(bytes, owner, nullDacl, dacl);
    return bytes;
}

// Raises Win32Failure{5} unless the calling thread's token is granted `desired` on the mutex.
void requireMutexAccess(const MutexSecurityBytes& security, DWORD desired) {
    secstore::Sid owner;
    if (secstore::isValidSid(security.owner, sizeof security.owner)) owner = secstore::sidAt(security.owner);
    auto* acl = reinterpret_cast<PACL>(const_cast<std::uint8_t*>(security.acl));
    std::vector<secstore::Ace> dacl;
    if (!security.nullDacl && IsValidAcl(acl)) dacl = secstore::acesOf(acl);
    if (!secstore::accessGranted(*secstore::effectiveToken(), owner, security.nullDacl != 0, dacl, desired,
                                 kMutexMapping))
        throw platform::Win32Failure{ERROR_ACCESS_DENIED};
}

struct OpenedMutex {
    std::shared_ptr<MutexMemory> memory;
    bool existed = false;
};

// What an open asks for: with `create`, a mutex of `newSecurity` is made when no process has one
// of that name open; an existing one must grant `desired` to the calling thread.
struct OpenRequest {
    bool create = false;
    const MutexSecurityBytes* newSecurity = nullptr;
    DWORD desired = MUTEX_ALL_ACCESS;
};

// Opens the named mutex `fileName` for one more handle of this process. Raises Win32Failure{2}
// when none exists and `request` does not create, Win32Failure{5} when an existing one refuses.
OpenedMutex openNamed(const std::string& fileName, const OpenRequest& request) {
    const bool create = request.create;
    auto& table = processMutexes();
    std::lock_guard processLock(table.lock);
    const fs::path directory = mutexDirectory();
    CreationGuard guard(directory);

    const fs::path file = directory / fileName;
    platform::HostDescriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666));
    if (!fd)
        throw platform::Win32Failure{errno == ENOENT ? DWORD{ERROR_FILE_NOT_FOUND} : platform::win32FromErrno(errno)};
    if (create) fchmod(fd.get(), 0666);  // every account of the machine may open it; best effort
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) throw platform::Win32Failure{platform::win32FromErrno(errno)};

    const auto key = std::make_pair(status.st_dev, status.st_ino);
    auto found = table.mapped.find(key);
    std::shared_ptr<MutexMemory> memory = found == table.mapped.end() ? nullptr : found->second;

    OpenedMutex opened;
    if (memory && memory->openHandles > 0) {
        opened.existed = true;
        requireMutexAccess(memory->security(), request.desired);
    } else {
        const int probe = memory ? memory->fd() : fd.get();
        opened.existed = !tryExclusive(probe);
        if (!opened.existed && !create) {
            flock(probe, LOCK_UN);
            throw platform::Win32Failure{ERROR_FILE_NOT_FOUND};
        }
        if (!memory) {
            memory.reset(
                MutexMemory::mapFile(std::move(fd), static_cast<std::uintmax_t>(status.st_size), !opened.existed));
            table.mapped[key] = memory;
        }
        if (opened.existed)
            requireMutexAccess(memory->security(), request.desired);
        else
            memory->security() = *request.newSecurity;
        holdShared(memory->fd());
    }
    ++memory->openHandles;
    opened.memory = std::move(memory);
    return opened;
}

OpenedMutex openUnnamed() {
    std::shared_ptr<MutexMemory> memory(MutexMemory::anonymous());
    std::lock_guard processLock(processMutexes().lock);
    ++memory->openHandles;
    return OpenedMutex{std::move(memory), false};
}

// One handle's view of a mutex (duplicates of the handle share it).
class MutexObject : public KernelObject {
public:
    explicit MutexObject(std::shared_ptr<MutexMemory> memory) : memory_(std::move(memory)) {}

    DWORD wait(DWORD milliseconds) override { return memory_->take(milliseconds); }
    BOOL release() { return memory_->release(); }
    void undoSatisfiedWait() override { release(); }

    // Closing does not release an ownership, as on Windows. The last handle of the process
    // stops counting it among the processes that have the mutex open.
    void lastHandleClosed() override {
        std::lock_guard processLock(processMutexes().lock);
        if (--memory_->openHandles == 0 && memory_->fd() >= 0) flock(memory_->fd(), LOCK_UN);
    }

private:
    std::shared_ptr<MutexMemory> memory_;
};

bool isGiven(LPCWSTR name) { return name != nullptr && *name != L'\0'; }

}  // namespace

}  // namespace machine

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
    return platform::guarded<HANDLE>(nullptr, [&]() -> HANDLE {
        machine::OpenedMutex opened;
        if (machine::isGiven(name)) {
            const machine::MutexSecurityBytes security = machine::securityOfNewMutex(attributes);
            opened = machine::openNamed(machine::mutexFileName(name), {true, &security, MUTEX_ALL_ACCESS});
        } else {
            opened = machine::openUnnamed();
        }
        if (initialOwner && !opened.existed) opened.memory->take(0);
        HANDLE handle = machine::registerHandle(std::make_shared<machine::MutexObject>(opened.memory));
        SetLastError(opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    });
}

HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    if (!machine::isGiven(name)) return platform::fail<HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
    return platform::guarded<HANDLE>(nullptr, [&]() -> HANDLE {
        machine::OpenedMutex opened = machine::openNamed(machine::mutexFileName(name), {false, nullptr, desiredAccess});
        return machine::registerHandle(std::make_shared<machine::MutexObject>(opened.memory));
    });
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
    auto object = machine::objectAs<machine::MutexObject>(mutex);
    if (!object) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    return object->release();
}
