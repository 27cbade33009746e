// Fuzz target: arbitrary text as a catalogue file of the update source.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/catalog_fuzz_entries.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runCatalogueInput(data, size);
    return 0;
}
