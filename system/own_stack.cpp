/*
 * Runs work either on the calling thread or on a new thread with a larger stack, depending on the
 * room left. The caller blocks while the new thread works, so both share one job record on the
 * caller's stack, through which an exception travels back.
 */
#include "system/own_stack.h"

#include <exception>

#include "platform/api/windows.h"
#include "platform/machine/host_stack.h"
#include "system/exception_frame.h"
#include "system/handle_owners.h"
#include "system/vexception.h"

namespace {

struct OwnStackWork {
    const std::function<void()>* work;
    std::exception_ptr raised;
};

DWORD WINAPI runOwnStackWork(LPVOID parameter) {
    auto* job = static_cast<OwnStackWork*>(parameter);
    // An exception must not leave a thread's entry function, or the process would terminate; it is
    // stored for the caller to rethrow.
    try {
        (*job->work)();
    } catch (...) {
        job->raised = std::current_exception();
    }
    return 0;
}

}  // namespace

void runOnOwnStack(std::size_t reservation, const std::function<void()>& work) {
    OwnStackWork job{&work, nullptr};
    // Without the flag, the size would be the memory committed at once, not the address space
    // reserved.
    const KernelHandle thread(
        CreateThread(nullptr, reservation, runOwnStackWork, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) throwOsError(L"Create thread", GetLastError(), frameOf("runOnOwnStack", __LINE__));
    WaitForSingleObject(thread.get(), INFINITE);
    if (job.raised) std::rethrow_exception(job.raised);
}

void runWithStackRoom(std::size_t needed, std::size_t reservation, const std::function<void()>& work) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    // The frame's own address: a local variable may stand on a sanitizer's stack beside it.
    const auto here = reinterpret_cast<ULONG_PTR>(__builtin_frame_address(0));
    // The stack grows down towards low, so here - low is what remains: with low 0x10000, here
    // 0x50000 and needed 0x40000, exactly enough is left and the work stays. The first test keeps
    // the unsigned subtraction from wrapping.
    if (here > low && here - low >= needed)
        machine::runInHugeStackPages(low, high, needed, work);
    else
        runOnOwnStack(reservation, work);
}
