// Fuzz target: arbitrary rc-file text through the line syntax and the rc keys.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runRcFileInput(data, size);
    return 0;
}
