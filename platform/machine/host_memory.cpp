#include "platform/machine/host_memory.h"

#include <linux/futex.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/machine/sanitized_build.h"

namespace machine {

namespace {

// Address space only; a run that loads a large build touches a few tens of megabytes.
constexpr std::size_t kHeapReserve = std::size_t{128} << 20;
// Blocks up to this size come from the heap, and so from its huge pages.
constexpr std::size_t kLargestHeapBlock = std::size_t{32} << 20;
// The most glibc's rounding of a block and the header of the chunk after it reach past its end.
constexpr std::size_t kTopHeader = 32;

char* alignedUp(char* address) {
    auto value = reinterpret_cast<std::uintptr_t>(address);
    return reinterpret_cast<char*>((value + kHugePage - 1) & ~(kHugePage - 1));
}

char* alignedDown(char* address) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(kHugePage - 1));
}

// Big blocks (up to kLargestHeapBlock) come from the heap, and each growth of the heap adds
// `ahead` beyond what its blocks need; a trim leaves that much in place. False, and the heap left
// alone, where another allocator stands in for glibc's (the sanitizers').
bool growHeapAhead(std::size_t ahead) {
    if (mallopt(M_TOP_PAD, static_cast<int>(ahead)) != 1) return false;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
    return true;
}

bool reserveHeapInHugePages() {
    if (!growHeapAhead(kHeapReserve)) return false;
    char* start = static_cast<char*>(sbrk(0));
    // A block larger than the free top of the heap makes the heap grow, by the reserve as well.
    // It reaches up to the next 2 MB boundary and is kept: allocations go on from the boundary,
    // in huge pages, and glibc's header of the new top lands just below it. A 4 KB page touched
    // inside a 2 MB range keeps that whole range in 4 KB pages. The block is address space only.
    char* topStart = start - mallinfo2().keepcost;
    char* boundary = alignedUp(start + 2 * kTopHeader);
    const std::size_t size = static_cast<std::size_t>(boundary - topStart) - 2 * kTopHeader;
    char* block = static_cast<char*>(malloc(size));
    char* end = static_cast<char*>(sbrk(0));
    // Where the heap could not grow in place, glibc maps its memory elsewhere: nothing to mark.
    if (block == nullptr || end <= start) return false;
    char* first = alignedUp(block + size + kTopHeader);
    char* last = alignedDown(end);
    return first < last && madvise(first, static_cast<std::size_t>(last - first), MADV_HUGEPAGE) == 0;
}

// How far ahead of its blocks the heap grows where its growth is filled at once.
constexpr std::size_t kFilledGrowth = std::size_t{512} << 10;

// Where the heap of the main thread ended when its growth began to be filled.
std::atomic<char*> heapStart{nullptr};
// Where the heap of the main thread was filled to at the last look; null where its growth is
// left to fault page by page.
std::atomic<char*> heapFilledTo{nullptr};

char* pageAlignedDown(char* address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
}

// ---- The first writer of a large run's heap ----------------------------------------------------
//
// On a virtual machine the first write to a fresh page costs some microseconds whoever makes it,
// even once the kernel has filled the page in (the hypervisor backs it then), and two threads make
// such writes side by side. Once a run's heap has grown past what a small run needs (a large
// build being loaded), a helper thread writes each further growth first, while the program goes
// on with the blocks it has, and the heap grows further ahead so that the helper keeps ahead of
// the program. The helper's write is an atomic compare-and-exchange of a zero byte with zero,
// which changes nothing: a byte the program has written meanwhile keeps its value. The heap never
// shrinks (trimming is off), so the helper never writes past its end. A small run starts no thread.

constexpr std::size_t kLargeRunHeap = std::size_t{2} << 20;
constexpr std::size_t kLargeRunGrowth = std::size_t{2} << 20;

// The end of the heap the helper is to write up to, and the word it waits on for a newer one.
std::atomic<char*> firstWriteGoal{nullptr};
std::atomic<unsigned> firstWriteSignal{0};
// Whether the run has grown large: the helper started, or was tried once.
std::atomic<bool> largeRun{false};
std::atomic<bool> firstWriterRuns{false};

// The helper's pages a stretch at a time: the kernel fills a stretch in one call, sparing a fault
// for each page, and the writes that follow pay only the hypervisor's part. A stretch is short so
// that the program's own growth of the heap, which waits for the call, never waits long.
constexpr std::size_t kFirstWriteStretch = std::size_t{256} << 10;

void writeFirst(char* from, char* to) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (char* stretch = from; stretch < to; stretch += kFirstWriteStretch) {
        char* stretchEnd = stretch + std::min(kFirstWriteStretch, static_cast<std::size_t>(to - stretch));
        // A kernel without the call leaves the writes below to fault each page.
        char* stretchPage = pageAlignedDown(stretch);
        madvise(stretchPage, static_cast<std::size_t>(stretchEnd - stretchPage), MADV_POPULATE_WRITE);
        for (char* at = stretch; at < stretchEnd; at += page) {
            unsigned char unchanged = 0;
            __atomic_compare_exchange_n(reinterpret_cast<unsigned char*>(at), &unchanged, static_cast<unsigned char>(0),
                                        false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
        }
    }
}

[[noreturn]] void writeGrowthsFirst(char* done) {
    for (;;) {
        const unsigned seen = firstWriteSignal.load(std::memory_order_acquire);
        char* goal = firstWriteGoal.load(std::memory_order_acquire);
        if (goal > done) {
            writeFirst(done, goal);
            done = goal;
            continue;
        }
        ::syscall(SYS_futex, &firstWriteSignal, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
}

// Starts the helper at the heap's end `heapEnd` once the heap has grown large; without a thread to
// spare, growths go on being filled by their callers.
void startFirstWriterOnceLarge(char* heapEnd) {
    if (heapEnd - heapStart.load(std::memory_order_relaxed) <= static_cast<std::ptrdiff_t>(kLargeRunHeap) ||
        largeRun.exchange(true, std::memory_order_relaxed))
        return;
    firstWriteGoal.store(heapEnd, std::memory_order_relaxed);
    try {
        std::thread(writeGrowthsFirst, heapEnd).detach();
    } catch (const std::system_error&) {
        return;
    }
    firstWriterRuns.store(true, std::memory_order_release);
    mallopt(M_TOP_PAD, static_cast<int>(kLargeRunGrowth));
}

// Hands the helper the heap's new end.
void writeFirstUpTo(char* end) {
    firstWriteGoal.store(end, std::memory_order_release);
    firstWriteSignal.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, &firstWriteSignal, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Has what the heap grew by since the last look filled in one call rather than a fault for each
// page as its blocks are first written, or, in a large run, written first by the helper. The
// caller's errno stays as it was.
[[maybe_unused]] void fillGrownHeap() noexcept {  // used by operator new, below
    char* known = heapFilledTo.load(std::memory_order_relaxed);
    if (known == nullptr) return;
    char* end = static_cast<char*>(sbrk(0));
    // One thread fills a growth.
    if (end == known || !heapFilledTo.compare_exchange_strong(known, end, std::memory_order_relaxed)) return;
    if (end < known) return;
    const int callersError = errno;
    if (firstWriterRuns.load(std::memory_order_acquire)) {
        writeFirstUpTo(end);
    } else {
        char* start = pageAlignedDown(known);
        if (madvise(start, static_cast<std::size_t>(end - start), MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
            heapFilledTo.store(nullptr, std::memory_order_relaxed);  // a kernel without it: pages fault as before
        else
            startFirstWriterOnceLarge(pageAlignedDown(end));
    }
    errno = callersError;
}

}  // namespace

bool fillHeapGrowthAtOnce() {
    static std::once_flag once;
    static bool filling = false;
    std::call_once(once, [] {
        if (!growHeapAhead(kFilledGrowth)) return;
        // Memory freed at the heap's top stays with the process: a page given back and taken
        // again is first written again, as dear as the first time (a large description's text,
        // freed once its packages are made, is followed by the packages' indexes).
        mallopt(M_TRIM_THRESHOLD, -1);
        char* end = static_cast<char*>(sbrk(0));
        heapStart.store(end, std::memory_order_relaxed);
        heapFilledTo.store(end, std::memory_order_relaxed);
        filling = true;
    });
    return filling;
}

bool hostGivesHugePages() {
    // Turned off for this process (and inherited by it): the kernel ignores the request.
    if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1) return false;
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

bool keepHeapInHugePages() {
    static std::once_flag once;
    static bool asked = false;
    std::call_once(once, [] { asked = hostGivesHugePages() && reserveHeapInHugePages(); });
    return asked;
}

void arrangeHeap() {
    if (!keepHeapInHugePages()) fillHeapGrowthAtOnce();
}

}  // namespace machine

#if !ZOLVANE_SANITIZED_BUILD
// Every block this program allocates through new: glibc's, and the heap's growth filled where
// fillHeapGrowthAtOnce asked for it. The sanitizers bring allocators of their own.
void* operator new(std::size_t size) {
    if (size == 0) size = 1;
    void* block;
    while ((block = std::malloc(size)) == nullptr) {
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
    machine::fillGrownHeap();
    return block;
}
#endif
