// Fuzz target: arbitrary text as a product and addon description.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/catalog_fuzz_entries.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runProductDescriptionInput(data, size);
    return 0;
}
