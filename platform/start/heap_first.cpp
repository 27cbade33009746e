// Linked into a program, arranges its heap (machine::arrangeHeap) before its static objects are
// made. They allocate over a hundred kilobytes before main (the C++ library's reserve for
// exceptions among them), which would otherwise lie below the arranged heap in 4 KB pages, each
// written first at the cost of a fault: some milliseconds a start on a virtual machine.
#include "platform/machine/host_memory.h"
#include "platform/machine/sanitized_build.h"

#if !ZOLVANE_SANITIZED_BUILD
namespace {

// The executable's pre-initialisation functions run once the C library is ready, before any
// static constructor of the program. The sanitizers set up their own allocators there.
[[gnu::section(".preinit_array"), gnu::used]] void (*const arrangeHeapFirst)() = &machine::arrangeHeap;

}  // namespace
#endif
