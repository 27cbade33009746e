// Work that may need more stack than the thread it is asked on has.
#pragma once

#include <cstddef>
#include <functional>

// Runs `work` on a thread of its own whose stack reserves `reservation` bytes, waits for it to
// end, and raises again what it raised. Untouched stack takes no memory: only the room reserved
// is large. Raises the system error when no such thread can be made.
void runOnOwnStack(std::size_t reservation, const std::function<void()>& work);

// Runs `work` here while the calling thread's stack has `needed` bytes left, and otherwise as
// runOnOwnStack does with `reservation`: work that nests itself deeply moves to a new stack only
// when the one it runs on is nearly used up. Once it runs deep on the main thread, the stack it
// nests into is faulted in huge pages where the host gives them (machine::runInHugeStackPages).
void runWithStackRoom(std::size_t needed, std::size_t reservation, const std::function<void()>& work);
