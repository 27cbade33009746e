// Fuzz target: arbitrary text as a whole XML document, through the XML binding.
// Built and run by scripts/fuzz.sh.
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/xml_fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runXmlDocumentInput(data, size);
    return 0;
}
