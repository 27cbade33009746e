// The handle table behind every kernel object of the emulation (mutexes, events, processes,
// threads, pipes, files). Each object type derives from KernelObject and overrides what it
// supports; the Windows calls look the handle up here.
#pragma once

#include <memory>

#include "platform/api/win_handles.h"

namespace machine {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // Waits up to `milliseconds` (INFINITE for ever) for the object to be signalled; returns a
    // WAIT_* result and sets the last error on WAIT_FAILED. Objects that cannot be waited on
    // fail with ERROR_INVALID_HANDLE.
    virtual DWORD wait(DWORD milliseconds);
    // Reads or writes bytes (pipes and files); objects without data fail with 6.
    virtual BOOL read(void* buffer, DWORD size, DWORD* done);
    virtual BOOL write(const void* buffer, DWORD size, DWORD* done);
    // Gives back what a successful wait took (a mutex's ownership): a wait for all of several
    // objects that times out must leave none of them taken.
    virtual void undoSatisfiedWait() {}
    // Called when the last handle to the object is closed.
    virtual void lastHandleClosed() {}
};

// Registers an object and returns a new handle to it (never null, never INVALID_HANDLE_VALUE).
HANDLE registerHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> objectOf(HANDLE handle);
// A second handle to the same object (DuplicateHandle).
HANDLE duplicateHandle(HANDLE handle);
// Removes the handle; false when it was not open.
bool closeHandle(HANDLE handle);

// The object behind a handle as the given type, or null.
template <class T>
std::shared_ptr<T> objectAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(objectOf(handle));
}

}  // namespace machine
