// Fuzz target: arbitrary text as the `package` element of a build description.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/package_fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runPackageXmlInput(data, size);
    return 0;
}
