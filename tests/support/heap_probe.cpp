// Reports how the heap of a fresh process stands after keepHeapInHugePages, for the host memory
// test. Built without the sanitizers, whose allocators stand in for glibc's. Prints "name value"
// lines: whether the kernel gives huge pages, whether it took the request for them, whether a
// 16 MB block came from the heap, and whether its mapping asks for huge pages.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/machine/host_memory.h"

namespace {

// The "VmFlags:" line of the mapping of /proc/self/smaps that holds `address`, "" if none does.
std::string flagsOfMappingHolding(const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (line.rfind("VmFlags:", 0) == 0) {
            if (inside) return line;
        } else if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= wanted && wanted < end;
        }
    }
    return "";
}

}  // namespace

int main() {
    const bool requestTaken = machine::keepHeapInHugePages();

    constexpr std::size_t kBlock = std::size_t{16} << 20;
    char* block = static_cast<char*>(std::malloc(kBlock));
    if (!block) return 1;
    std::memset(block, 1, kBlock);
    const bool fromHeap = static_cast<void*>(block + kBlock) <= sbrk(0);
    const std::string flags = flagsOfMappingHolding(block + kBlock / 2);
    std::cout << "host_gives_huge_pages " << machine::hostGivesHugePages() << "\nrequest_taken " << requestTaken
              << "\nblock_from_heap " << fromHeap
              << "\nasks_for_huge_pages " << (flags.find(" hg") != std::string::npos) << "\n";
    std::free(block);
    return 0;
}
