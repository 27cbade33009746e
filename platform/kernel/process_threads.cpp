// Threads of this process as kernel objects, so they can be waited on together with processes.
#include <pthread.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "platform/api/win_process.h"
#include "platform/kernel/process_objects.h"
#include "platform/machine/host_errors.h"

namespace {

struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    std::shared_ptr<DWORD> exitCode;
};

void* runThreadStart(void* raw) {
    std::unique_ptr<ThreadStart> thread(static_cast<ThreadStart*>(raw));
    try {
        *thread->exitCode = thread->start(thread->parameter);
    } catch (...) {
        std::terminate();  // as an unhandled exception ends a Windows process
    }
    return nullptr;
}

// Starts `thread` on a host thread whose stack reserves `stackSize` bytes (0: the host's
// default); false when the host has no room for it.
bool startHostThread(std::unique_ptr<ThreadStart> thread, SIZE_T stackSize, pthread_t& started) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool sized =
        stackSize == 0 || pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN)) == 0;
    bool made = sized && pthread_create(&started, &attributes, runThreadStart, thread.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (made) thread.release();  // the thread owns it now
    return made;
}

}  // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD, LPDWORD threadId) {
    if (start == nullptr) return platform::fail<HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
    return platform::guarded<HANDLE>(nullptr, [&]() -> HANDLE {
        auto completion = std::make_shared<machine::Completion>();
        auto exitCode = std::make_shared<DWORD>(0);
        pthread_t worker;
        if (!startHostThread(std::make_unique<ThreadStart>(ThreadStart{start, parameter, exitCode}), stackSize, worker))
            return platform::fail<HANDLE>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
        // The handle is signalled once the thread has really ended, as on Windows: only then has
        // the host given up what the thread held, so a mutex it still owned is abandoned by then.
        std::thread([worker, exitCode, completion] {
            pthread_join(worker, nullptr);
            completion->finish(*exitCode);
        }).detach();
        HANDLE handle = machine::registerHandle(std::make_shared<machine::ThreadObject>(completion));
        if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle));
        return handle;
    });
}

void WINAPI GetCurrentThreadStackLimits(ULONG_PTR* lowLimit, ULONG_PTR* highLimit) {
    // Asked once per thread: the host finds the main thread's stack by reading its memory map.
    thread_local const std::pair<ULONG_PTR, ULONG_PTR> limits = [] {
        pthread_attr_t attributes;
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &low, &size);
            pthread_attr_destroy(&attributes);
        }
        const auto lowest = reinterpret_cast<ULONG_PTR>(low);
        return std::make_pair(lowest, lowest + size);
    }();
    *lowLimit = limits.first;
    *highLimit = limits.second;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = machine::objectAs<machine::ThreadObject>(thread);
    if (!object || exitCode == nullptr) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    *exitCode = object->exitCode();
    return TRUE;
}
