#include "platform/machine/host_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "platform/machine/sanitized_build.h"

namespace machine {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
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
// How much freed memory at the heap's top stays with the process where its growth is filled: a
// page given back and taken again is filled again and, on a virtual machine, first touched again,
// as dear as the first time (a large description's text, freed once its packages are made, is
// followed by the packages' indexes).
constexpr std::size_t kKeptFreeTop = std::size_t{32} << 20;

// Where the heap of the main thread was filled to at the last look; null where its growth is
// left to fault page by page.
std::atomic<char*> heapFilledTo{nullptr};

char* pageAlignedDown(char* address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
}

// Fills what the heap grew by since the last look, in one call rather than a fault for each
// page as its blocks are first written. The caller's errno stays as it was.
[[maybe_unused]] void fillGrownHeap() noexcept {  // used by operator new, below
    char* known = heapFilledTo.load(std::memory_order_relaxed);
    if (known == nullptr) return;
    char* end = static_cast<char*>(sbrk(0));
    // One thread fills a growth; a trim only moves the mark back.
    if (end == known || !heapFilledTo.compare_exchange_strong(known, end, std::memory_order_relaxed)) return;
    if (end < known) return;
    const int callersError = errno;
    char* start = pageAlignedDown(known);
    if (madvise(start, static_cast<std::size_t>(end - start), MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        heapFilledTo.store(nullptr, std::memory_order_relaxed);  // a kernel without it: pages fault as before
    errno = callersError;
}

}  // namespace

bool fillHeapGrowthAtOnce() {
    static std::once_flag once;
    static bool filling = false;
    std::call_once(once, [] {
        if (!growHeapAhead(kFilledGrowth)) return;
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeTop));
        heapFilledTo.store(static_cast<char*>(sbrk(0)), std::memory_order_relaxed);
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
