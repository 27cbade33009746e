// Threads of this process as kernel objects, so they can be waited on together with processes.
#include <thread>

#include "platform/host_errors.h"
#include "platform/process_objects.h"
#include "platform/win_process.h"

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                           LPDWORD threadId) {
    if (start == nullptr) return platform::fail<HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
    return platform::guarded<HANDLE>(nullptr, [&] {
        // The new thread's lambda holds its own reference to this completion, so a detached thread
        // can still record its exit code after the thread object is gone.
        auto completion = std::make_shared<machine::Completion>();
        std::thread([start, parameter, completion] { completion->finish(start(parameter)); }).detach();
        HANDLE handle = machine::registerHandle(std::make_shared<machine::ThreadObject>(completion));
        // The id is the handle value cut to 32 bits, not a separate number.
        if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle));
        return handle;
    });
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = machine::objectAs<machine::ThreadObject>(thread);
    // A null exitCode reports the same error as a handle that yields no thread object.
    if (!object || exitCode == nullptr) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    *exitCode = object->exitCode();
    return TRUE;
}
