// The system's preferred random generator: the host kernel's source, read with getrandom.
#include <sys/random.h>

#include <cerrno>

#include "platform/api/win_bcrypt.h"

NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags) {
    if (hAlgorithm != nullptr) return STATUS_INVALID_HANDLE;
    // A null buffer passes when cbBuffer is 0; the loop then never runs and the call succeeds.
    if (dwFlags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (pbBuffer == nullptr && cbBuffer > 0))
        return STATUS_INVALID_PARAMETER;
    size_t left = cbBuffer;
    // getrandom may return fewer bytes than asked, so pointer and remainder advance until nothing
    // is left; a signal's EINTR just retries.
    while (left > 0) {
        const ssize_t got = ::getrandom(pbBuffer, left, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return STATUS_UNSUCCESSFUL;
        pbBuffer += got;
        left -= static_cast<size_t>(got);
    }
    return 0;  // STATUS_SUCCESS
}
