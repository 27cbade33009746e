/*
 * Picks the token that a process or the current thread acts under and reads its variable-sized
 * information into a block the caller owns.
 */
#include "system/access_token.h"

#include "system/vexception.h"

AccessToken AccessToken::ofProcess(HANDLE process, DWORD access) {
    HANDLE token = nullptr;
    // Only the pseudo-handle from GetCurrentProcess leads to the thread token; a real handle gets
    // the process token.
    if (process != GetCurrentProcess()) {
        if (!OpenProcessToken(process, access, &token)) throwWin32Error("Unable to open process token", GetLastError());
        return AccessToken(token);
    }
    // An impersonating thread is judged by the token of the user it acts for.
    if (OpenThreadToken(GetCurrentThread(), access, FALSE, &token)) return AccessToken(token);
    // ERROR_NO_TOKEN just means the thread is not impersonating. Other errors must raise, since
    // falling back would judge by the wrong user.
    if (GetLastError() != ERROR_NO_TOKEN) throwWin32Error("Unable to open a thread token", GetLastError());
    if (!OpenProcessToken(process, access, &token)) throwWin32Error("Unable to open a process token", GetLastError());
    return AccessToken(token);
}

HeapPtr<void> AccessToken::information(TOKEN_INFORMATION_CLASS kind) const {
    DWORD size = 0;
    if (!GetTokenInformation(handle_.get(), kind, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        throwWin32Error("Unable to get token information", GetLastError());
    // malloc(0) may return null, which would pass for a failed allocation.
    HeapPtr<void> buffer(std::malloc(size ? size : 1));
    if (!buffer) throwWin32Error("Unable to allocate (%d) bytes", 0, static_cast<int>(size));
    if (!GetTokenInformation(handle_.get(), kind, buffer.get(), size, &size))
        throwWin32Error("Unable to get token information", GetLastError());
    return buffer;
}
