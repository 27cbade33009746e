#include "platform/machine/host_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/machine/host_memory.h"

namespace machine {

namespace {

// The kernel keeps a gap (1 MB by default) between a stack and the mapping below it, which the
// stack's limits as the C library reports them do not count: the marked stack stays above it.
constexpr std::uintptr_t kGapKept = std::uintptr_t{2} << 20;
// The most stack marked: where the stack may grow without a limit, its mapping is not grown by
// more than this at once.
constexpr std::uintptr_t kMarkedAtMost = std::uintptr_t{8} << 20;

// The 2 MB boundary below which the main thread's stack is marked for huge pages; none before the
// first deep call, kNotMarked where it could not be. Read and written by the main thread only.
constexpr std::uintptr_t kNoneYet = 0;
constexpr std::uintptr_t kNotMarked = 1;
std::uintptr_t markedBelow = kNoneYet;

bool onMainThread() {
    thread_local const bool main = getpid() == gettid();
    return main;
}

std::uintptr_t pageSize() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

// Writes a byte near `target`, below the caller's frame, with the stack pointer moved down to it
// first: the stack's mapping grows down to a page written at the stack pointer on every kernel
// (and under every memory checker), where a write far below it may be taken for a fault.
[[gnu::noinline]] void reachDownTo(std::uintptr_t target) {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    auto* reached = static_cast<volatile char*>(__builtin_alloca(here - target));
    reached[0] = 0;
}

// Marks the stack [low, high) below the 2 MB boundary under `here` for huge pages, keeping
// `needed` bytes free below the marked part; answers the boundary, or kNotMarked.
std::uintptr_t markStackBelow(std::uintptr_t here, std::uintptr_t low, std::uintptr_t high, std::size_t needed) {
    if (!hostGivesHugePages()) return kNotMarked;
    const std::uintptr_t boundary = here & ~(kHugePage - 1);
    const std::uintptr_t page = pageSize();
    const std::uintptr_t floor = low + std::max<std::uintptr_t>(needed, kGapKept) + page;
    const std::uintptr_t lowest = std::max((floor + kHugePage - 1) & ~(kHugePage - 1), boundary - kMarkedAtMost);
    if (lowest >= boundary) return kNotMarked;
    // The page just below the marked part is written, so that every 2 MB of that part lies whole
    // in the stack's mapping, unwritten: its first fault then takes a huge page.
    const std::uintptr_t mapped = lowest - page;
    reachDownTo(mapped + page / 2);
    if (madvise(reinterpret_cast<void*>(mapped), high - mapped, MADV_HUGEPAGE) != 0) return kNotMarked;
    return boundary;
}

// Runs `work` with the stack from `here` down to `boundary` skipped.
[[gnu::noinline]] void runBelow(std::uintptr_t here, std::uintptr_t boundary, const std::function<void()>& work) {
    void* skipped = __builtin_alloca(here - boundary);
    asm volatile("" : : "r"(skipped) : "memory");  // kept, though never written
    work();
}

}  // namespace

void runInHugeStackPages(std::uintptr_t low, std::uintptr_t high, std::size_t needed,
                         const std::function<void()>& work) {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here >= high || high - here < kDeepStack || !onMainThread()) return work();
    if (markedBelow == kNoneYet) markedBelow = markStackBelow(here, low, high, needed);
    if (markedBelow == kNotMarked || here <= markedBelow) return work();
    runBelow(here, markedBelow, work);
}

}  // namespace machine
