// An open access token of a process or of the current thread, closed when the owner goes.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/api/windows.h"
#include "system/handle_owners.h"

// Memory of the C heap, released with free.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <class T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;

class AccessToken {
public:
    // The token that judges the current process's actions (the current thread's impersonation
    // token first, then the process token), or another process's token. Raises through
    // throwWin32Error "Unable to open a thread token" / "Unable to open a process token" (current
    // process) or "Unable to open process token" (another process) with GetLastError.
    static AccessToken ofProcess(HANDLE process, DWORD access);

    AccessToken(AccessToken&& other) noexcept = default;

    HANDLE get() const { return handle_.get(); }

    // One class of token information in a C-heap block (size query, then read). Raises
    // "Unable to get token information" with GetLastError.
    HeapPtr<void> information(TOKEN_INFORMATION_CLASS kind) const;

private:
    explicit AccessToken(HANDLE handle) : handle_(handle) {}
    KernelHandle handle_;
};
