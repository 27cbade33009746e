// The memory of this host's process. On a virtual machine each fresh 4 KB page costs a trip to
// the hypervisor; a run that loads a large build touches tens of megabytes, and its page faults
// can take longer than the work itself.
#pragma once

#include <cstddef>

namespace machine {

// The size of a transparent huge page on this host's processors.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Lets the heap of the main thread grow in transparent huge pages where the kernel gives them on
// request: big blocks come from the heap rather than from their own mappings, the heap grows
// once by a large reserve (address space only: pages count once touched), and the reserve is
// marked for huge pages; allocations go on from its first 2 MB boundary, so that its first huge
// page is one too. Memory freed stays with the process up to the reserve. Changes nothing
// where the kernel gives no huge pages, or where another allocator stands in for glibc's. Safe more
// than once; call it early, before other threads. True when the kernel took the request for huge
// pages over the whole reserve.
bool keepHeapInHugePages();

// Where the heap is not kept in huge pages: big blocks come from the heap all the same, so that an
// array that grows reuses what the heap freed rather than fresh mappings, and the heap grows half
// a megabyte ahead of its blocks, each growth filled in one call rather than by a fault for each
// 4 KB page as it is first written (blocks made through new look at the heap's growth); once the
// heap passes 2 MB, a helper thread writes each growth first while the program goes on. Memory
// freed at its top stays with the process rather than being written again. Changes nothing where
// another allocator stands in for glibc's. Safe more than once; call it early, before other
// threads. True when the heap's growth is filled so.
bool fillHeapGrowthAtOnce();

// The heap as this host serves a program best: kept in huge pages where the kernel gives them,
// its growth filled at once elsewhere. Safe more than once; call it early, before other threads
// (a program that links platform/start has it called before its static objects are made).
void arrangeHeap();

// Whether the kernel of this host gives transparent huge pages to a mapping of this process that
// asks for them (not where they are turned off for the process, as prctl(PR_SET_THP_DISABLE) does).
bool hostGivesHugePages();

}  // namespace machine
