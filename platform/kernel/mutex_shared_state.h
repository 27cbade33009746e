// The memory of one emulated mutex: what every process that opens it maps, and the operations of
// its owner. The host tells us when an owner dies: the owning thread keeps a robust
// process-shared lock for as long as it owns the mutex, and the host hands that lock to the next
// taker with "owner died" when the thread or its process ends without giving it back.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "platform/api/win_handles.h"
#include "platform/api/win_security.h"
#include "platform/machine/host_descriptor.h"

namespace machine {

// Who may open a named mutex, as its creator's descriptor (or token) said: the owner's SID and
// the DACL as an ACL, or no DACL at all (everyone may do everything).
struct MutexSecurityBytes {
    static constexpr std::size_t kAclCapacity = 1024;

    std::uint8_t owner[SECURITY_MAX_SID_SIZE];
    std::uint8_t nullDacl;
    alignas(4) std::uint8_t acl[kAclCapacity];  // an ACL; its AclSize says how much is used
};

// The shared part. `ownerToken` and `recursion` are written only by the thread that holds
// `ownership` (or by the initialiser, while no other process has the mutex open); `security` by
// the creator, before any other process may open the mutex.
struct SharedMutexState {
    std::uint32_t magic;
    std::uint32_t version;
    pthread_mutex_t ownership;
    std::atomic<std::uint64_t> ownerToken;  // the owning thread's token, 0 when free
    std::uint32_t recursion;                // takes not yet released by the owner
    MutexSecurityBytes security;
};

// A mapping of one mutex into this process: a file under kernel/ for a named mutex, anonymous
// memory for an unnamed one.
class MutexMemory {
public:
    // Maps `fd` (kept open, and closed with this object) as a mutex file of `size` bytes. With
    // `mayInitialise` (no other process has it open), a file that is not a valid mutex file is
    // made into a free mutex; without it such a file raises Win32Failure{6}. Raises Win32Failure
    // for a host failure.
    static MutexMemory* mapFile(platform::HostDescriptor fd, std::uintmax_t size, bool mayInitialise);
    // A free mutex of this process alone.
    static MutexMemory* anonymous();

    // Unmaps an unnamed mutex unless a thread still owns it (the host may still point into it).
    ~MutexMemory();
    MutexMemory(const MutexMemory&) = delete;
    MutexMemory& operator=(const MutexMemory&) = delete;

    // Takes one ownership for the calling thread within `milliseconds` (0 tries once, INFINITE
    // waits for ever): WAIT_OBJECT_0, WAIT_ABANDONED when the previous owner ended without
    // releasing (the caller owns it then), WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
    DWORD take(DWORD milliseconds);
    // Gives up one ownership of the calling thread; FALSE with 288 and no change when the calling
    // thread does not own the mutex.
    BOOL release();

    // The security its creator gave the mutex; written while no other process has it open.
    MutexSecurityBytes& security() { return state_->security; }

    // The mutex file's descriptor, -1 for an unnamed mutex.
    int fd() const { return fd_.get(); }
    // Handles of this process open on the mutex (kept by the process's mutex table).
    std::size_t openHandles = 0;

private:
    MutexMemory(SharedMutexState* state, platform::HostDescriptor fd) : state_(state), fd_(std::move(fd)) {}

    SharedMutexState* state_;
    platform::HostDescriptor fd_;
};

}  // namespace machine
