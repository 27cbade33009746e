// Replays the committed seed corpora of the XML and command-interpreter fuzz targets through the
// same entry functions, so that an input that once failed keeps being checked by the normal run.
#include <gtest/gtest.h>

#include "tests/fuzz/command_interpreter_fuzz_entries.h"
#include "tests/fuzz/xml_fuzz_entries.h"
#include "tests/support/corpus_replay.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using SystemFuzzCorpusReplay = MachineRootFixture;

using testsupport::replayCorpus;

TEST_F(SystemFuzzCorpusReplay, XmlDocumentCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("xml_document", fuzz::runXmlDocumentInput), 0);
}

TEST_F(SystemFuzzCorpusReplay, CmdLineCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("cmd_line", fuzz::runCommandInterpreterInput), 0);
}

}  // namespace
