// Fuzz target: arbitrary text as a store file of the machine (accounts, object security, a
// service, the Windows Installer products, machine.conf), read, written and read again.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/store_fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runMachineStoreInput(data, size);
    return 0;
}
