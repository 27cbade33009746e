// The system's cryptographic generator is the host kernel's (getrandom): as unpredictable as a
// user-space generator seeded from it, without loading one.
#include <sys/random.h>

#include <cerrno>

#include "platform/api/win_bcrypt.h"

NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags) {
    if (algorithm != nullptr || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (buffer == nullptr && size > 0))
        return STATUS_INVALID_PARAMETER;
    while (size > 0) {
        const ssize_t got = ::getrandom(buffer, size, 0);
        if (got < 0 && errno == EINTR) continue;  // a signal before the pool gave anything
        if (got <= 0) return STATUS_UNSUCCESSFUL;
        buffer += got;
        size -= static_cast<ULONG>(got);
    }
    return STATUS_SUCCESS;
}
