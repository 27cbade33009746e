// Owners of kernel synchronisation objects: VSyncObject holds the handle and waits on it,
// VMutex is the (possibly named, machine-wide) mutex.
#pragma once

#include <optional>
#include <string>

#include "platform/api/windows.h"
#include "system/handle_owners.h"

class VSyncObject {
public:
    VSyncObject(const VSyncObject&) = delete;
    VSyncObject& operator=(const VSyncObject&) = delete;

    // Gives up one ownership of the object taken with `lock`.
    virtual void unlock() = 0;

    // Waits up to `timeout` ms (INFINITE for no limit). True when the calling thread now owns the
    // object, also when its previous owner ended without releasing it; false when the time ran out.
    // Raises as waitForSingleObject does.
    bool lock(DWORD timeout);

    // WaitForSingleObjectEx on `handle`, alertable, restarted after alerts without going past the
    // deadline: WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT. WAIT_FAILED raises the vosexception
    // of the last error ("Wait for single object").
    static DWORD waitForSingleObject(HANDLE handle, DWORD timeout);

    // The kernel handle (null when none).
    HANDLE handle() const { return handle_.get(); }

protected:
    VSyncObject() = default;
    // Closes the handle. Not virtual: the objects are not destroyed through this base.
    ~VSyncObject() = default;

    KernelHandle handle_;
};

class VMutex : public VSyncObject {
public:
    // Creates the mutex, or opens the existing one of that name (which ignores `initialOwner`);
    // no name makes a mutex of this process. A new mutex lets Everyone do everything, so processes
    // of every account may open it. Raises the vosexception of the system's code ("Create mutex
    // with name '<name>'" or "Create mutex"), or what building the descriptor raises; nothing is
    // left open then.
    VMutex(bool initialOwner, const std::optional<std::wstring>& name);
    // Closes the handle without releasing an ownership (the system abandons it if still owned
    // when the thread ends).
    ~VMutex() = default;

    // Releases one ownership; harmless when the calling thread does not own the mutex. Other
    // failures raise the vosexception of their code ("ReleaseMutex").
    void unlock() override;
};
