// Threads of this process as kernel objects, so they can be waited on together with processes.
#include <thread>

#include "platform/api/win_process.h"
#include "platform/kernel/process_objects.h"
#include "platform/machine/host_errors.h"

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                           LPDWORD threadId) {
    if (start == nullptr) return platform::fail<HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
    return platform::guarded<HANDLE>(nullptr, [&] {
        auto completion = std::make_shared<machine::Completion>();
        auto exitCode = std::make_shared<DWORD>(0);
        std::thread worker([start, parameter, exitCode] { *exitCode = start(parameter); });
        // The handle is signalled once the thread has really ended, as on Windows: only then has
        // the host given up what the thread held, so a mutex it still owned is abandoned by then.
        std::thread([worker = std::move(worker), exitCode, completion]() mutable {
            worker.join();
            completion->finish(*exitCode);
        }).detach();
        HANDLE handle = machine::registerHandle(std::make_shared<machine::ThreadObject>(completion));
        if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle));
        return handle;
    });
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = machine::objectAs<machine::ThreadObject>(thread);
    if (!object || exitCode == nullptr) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    *exitCode = object->exitCode();
    return TRUE;
}
