// Fuzz target: arbitrary command lines through the Windows splitting, its quoting and cmd.exe's reading.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/command_interpreter_fuzz_entries.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runCommandInterpreterInput(data, size);
    return 0;
}
