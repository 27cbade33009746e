// Fuzz target: URLs of arbitrary parts through the source locations and the password masking.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/source_url_fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runSourceUrlInput(data, size);
    return 0;
}
