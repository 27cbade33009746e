#include "system/vmutex.h"

#include "system/exception_frame.h"
#include "system/security_descriptor.h"
#include "system/vexception.h"
#include "system/vsid.h"

bool VSyncObject::lock(DWORD timeout) {
    const DWORD result = waitForSingleObject(handle_.get(), timeout);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

DWORD VSyncObject::waitForSingleObject(HANDLE handle, DWORD timeout) {
    const DWORD deadline = GetTickCount() + timeout;  // wraps with the tick counter
    for (;;) {
        DWORD waitTime = INFINITE;
        if (timeout != INFINITE) {
            waitTime = deadline - GetTickCount();
            if (waitTime > timeout) waitTime = 0;  // the deadline has passed
        }
        const DWORD result = WaitForSingleObjectEx(handle, waitTime, TRUE);
        if (result == WAIT_IO_COMPLETION) continue;
        if (result == WAIT_FAILED)
            throwOsError(L"Wait for single object", GetLastError(),
                         frameOf("VSyncObject::waitForSingleObject", __LINE__));
        return result;
    }
}

// Every account may open the mutex: runs of the installer under other accounts (a service as
// LocalSystem, an administrator's console) share the machine-wide locks, and the creator's
// default security would keep them out. The system keeps its own copy of the descriptor.
VMutex::VMutex(bool initialOwner, const std::optional<std::wstring>& name) {
    DWORD code = ERROR_SUCCESS;
    {
        VSID everyone = VSID::everyone();
        SecurityDescriptor descriptor(ExplicitAccessList().grant(everyone.get(), GENERIC_ALL, true), false);
        handle_.reset(
            CreateMutexW(descriptor.attributes(), initialOwner ? TRUE : FALSE, name ? name->c_str() : nullptr));
        code = GetLastError();  // before freeing the descriptor can change it
    }
    if (handle_) return;
    const std::wstring context = name ? L"Create mutex with name '" + *name + L"'" : L"Create mutex";
    throwOsError(context, code, frameOf("VMutex::VMutex", __LINE__));
}

void VMutex::unlock() {
    if (ReleaseMutex(handle_.get())) return;
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_OWNER) return;  // not ours to release: nothing changed
    throwOsError(L"ReleaseMutex", code, frameOf("VMutex::unlock", __LINE__));
}
