// Reports how the heap of a fresh process stands once prepared as the programs prepare it (in huge
// pages where the kernel gives them, its growth filled at once elsewhere), for the host memory
// test. Built without the sanitizers, whose allocators stand in for glibc's. Prints "name value"
// lines: whether the kernel gives huge pages, whether it took the request for them, whether the
// heap's growth is filled at once, whether a 16 MB block came from the heap, whether its mapping
// asks for huge pages, whether a first 1 MB block, made before it, lies in huge pages, whether
// the last page of a 4 MB block made through new comes into memory without being written (within
// a second), whether the heap keeps that block's memory once it is freed, whether small blocks
// written as soon as they are made keep what was written, and whether a block made with the
// static objects, before main, lies in the heap as arranged (in huge pages, or filled in).
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/host_memory.h"

namespace {

// The line starting with `field` of the mapping of /proc/self/smaps that holds `address`, "" if
// none does.
std::string fieldOfMappingHolding(const void* address, const std::string& field) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (line.rfind(field, 0) == 0) {
            if (inside) return line;
        } else if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= wanted && wanted < end;
        }
    }
    return "";
}

// The kilobytes of the mapping holding `address` that lie in huge pages.
long hugeKilobytesOfMappingHolding(const void* address) {
    std::istringstream line(fieldOfMappingHolding(address, "AnonHugePages:"));
    std::string name;
    long kilobytes = 0;
    line >> name >> kilobytes;
    return kilobytes;
}

// Whether the page holding `address` is in memory.
bool resident(const void* address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    unsigned char inMemory = 0;
    return mincore(start, page, &inMemory) == 0 && (inMemory & 1) != 0;
}

// Whether 32 MB of small blocks made through new, each written at once (while the heap's growth
// may still be written first by another thread), all read back as written.
bool smallBlocksKeepWhatIsWritten() {
    constexpr std::size_t kBlockSize = 200;
    std::vector<unsigned char*> blocks;
    for (std::size_t i = 0; i < (std::size_t{32} << 20) / kBlockSize; ++i) {
        blocks.push_back(new unsigned char[kBlockSize]);
        std::memset(blocks.back(), static_cast<int>(i % 251) + 1, kBlockSize);
    }
    bool kept = true;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (std::size_t at = 0; at < kBlockSize; ++at) kept = kept && blocks[i][at] == i % 251 + 1;
        delete[] blocks[i];
    }
    return kept;
}

// A block made while the program's static objects are made, as the C++ library's reserve for
// exceptions is, through new; never written.
struct StaticBlock {
    static constexpr std::size_t kSize = std::size_t{64} << 10;
    char* block = new char[kSize];
};
const StaticBlock staticBlock;

}  // namespace

int main() {
    const bool requestTaken = machine::keepHeapInHugePages();
    const bool growthFilled = !requestTaken && machine::fillHeapGrowthAtOnce();

    // The first block after the request: small, as most of a run's are.
    constexpr std::size_t kFirst = std::size_t{1} << 20;
    char* first = static_cast<char*>(std::malloc(kFirst));
    if (!first) return 1;
    std::memset(first, 1, kFirst);
    const bool firstInHugePages = hugeKilobytesOfMappingHolding(first + kFirst / 2) > 0;

    constexpr std::size_t kBlock = std::size_t{16} << 20;
    char* block = static_cast<char*>(std::malloc(kBlock));
    if (!block) return 1;
    std::memset(block, 1, kBlock);
    const bool fromHeap = static_cast<void*>(block + kBlock) <= sbrk(0);
    const std::string flags = fieldOfMappingHolding(block + kBlock / 2, "VmFlags:");

    constexpr std::size_t kNewBlock = std::size_t{4} << 20;
    auto* made = new char[kNewBlock];
    bool newBlockResident = resident(made + kNewBlock - 1);
    for (int wait = 0; !newBlockResident && wait < 100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        newBlockResident = resident(made + kNewBlock - 1);
    }
    void* const heapEnd = sbrk(0);
    delete[] made;
    const bool freedTopKept = sbrk(0) == heapEnd;
    const bool writesKept = smallBlocksKeepWhatIsWritten();
    // The middle of the block: glibc writes the headers at its ends.
    const char* staticMiddle = staticBlock.block + StaticBlock::kSize / 2;
    const bool staticBlockArranged =
        requestTaken ? hugeKilobytesOfMappingHolding(staticMiddle) > 0 : growthFilled && resident(staticMiddle);
    std::cout << "host_gives_huge_pages " << machine::hostGivesHugePages() << "\nrequest_taken " << requestTaken
              << "\ngrowth_filled " << growthFilled << "\nblock_from_heap " << fromHeap << "\nasks_for_huge_pages "
              << (flags.find(" hg") != std::string::npos) << "\nfirst_block_in_huge_pages " << firstInHugePages
              << "\nnew_block_resident " << newBlockResident << "\nfreed_top_kept " << freedTopKept << "\nwrites_kept "
              << writesKept << "\nstatic_block_arranged " << staticBlockArranged << "\n";
    std::free(block);
    std::free(first);
    return 0;
}
