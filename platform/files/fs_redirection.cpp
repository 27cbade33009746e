// The file-system redirection switch of 32-bit processes on a 64-bit Windows, per thread. The
// emulation shows every process the same system directory, so the switch only keeps its state
// and answers as Windows does: it exists in a redirected process and fails with 1 elsewhere.
#include <cstdint>

#include "platform/api/win_file_handles.h"
#include "platform/host_info/os_identity.h"
#include "platform/machine/host_errors.h"

namespace {

thread_local bool redirectionDisabled = false;

bool isRedirectedProcess() {
    auto identity = machine::osIdentity();
    return identity && identity->runsUnderWow64();
}

}  // namespace

BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* oldValue) {
    if (oldValue == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    if (!isRedirectedProcess()) return platform::fail(FALSE, ERROR_INVALID_FUNCTION);
    *oldValue = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(redirectionDisabled ? 1 : 0));
    redirectionDisabled = true;
    return TRUE;
}

BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID oldValue) {
    if (!isRedirectedProcess()) return platform::fail(FALSE, ERROR_INVALID_FUNCTION);
    redirectionDisabled = reinterpret_cast<std::uintptr_t>(oldValue) != 0;
    return TRUE;
}
