// Fuzz target: arbitrary command lines (words separated by NUL bytes) through the option parser
// and the password masking of the start banner. Built and run by scripts/fuzz.sh.
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runCommandLineInput(data, size);
    return 0;
}
