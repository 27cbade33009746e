// The stack of this host's main thread. Each fresh 4 KB page of it costs a fault when first
// written, tens of microseconds on a virtual machine, and work that nests itself deeply (a ladder
// of conflicts nests its trials a thousand deep) writes hundreds of them one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace machine {

// How deep the main thread's stack must already be before runInHugeStackPages moves to huge
// pages: shallower work would pay for a 2 MB page to spare a few faults.
constexpr std::size_t kDeepStack = std::size_t{128} << 10;

// Runs `work` on the calling thread, whose stack spans [low, high). On the main thread, once its
// stack is kDeepStack deep, where the kernel gives transparent huge pages on request and at least
// `needed` bytes stay free below the next 2 MB boundary down: `work` runs from that boundary
// down, the stack below it marked for huge pages (once, for every later call), so that what it
// takes is faulted 2 MB at a time. The stack above the boundary is skipped, unwritten. Otherwise,
// and within the marked stack, `work` simply runs. Raises what `work` raises.
void runInHugeStackPages(std::uintptr_t low, std::uintptr_t high, std::size_t needed,
                         const std::function<void()>& work);

}  // namespace machine
