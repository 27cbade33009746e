/*
 * Checks how HostOutputFile opens, appends, reports its position and fails. Each write is read
 * back through the file's path while the object is still open, so text held in a buffer would show
 * as missing. Failures are told by a false result with the reason in errno.
 */
#include "platform/machine/host_output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class HostOutputFileTest : public MachineRootFixture {
protected:
    std::filesystem::path path() const { return root_ / "out.log"; }
};

struct OpeningCase {
    const char* rule;
    bool truncate;
    // Appending starts at 12, the length of "earlier run\n"; truncating starts at 0.
    std::int64_t positionAfterOpening;
    std::string text;  // the file after "mine\n" is written
};

// GoogleTest finds this overload by its name and prints the rule for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.rule; }

class HostOutputFileOpeningTest : public HostOutputFileTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(HostOutputFileOpeningTest, OpeningEmptiesOrKeepsTheTextAndPositionFollowsTheWrites) {
    const OpeningCase c = GetParam();
    writeFile(path(), "earlier run\n");
    platform::HostOutputFile file;
    ASSERT_TRUE(file.open(path(), c.truncate));
    EXPECT_EQ(file.position(), c.positionAfterOpening);
    ASSERT_TRUE(file.write("mine\n"));
    EXPECT_EQ(readFile(path()), c.text) << "written through at once, nothing held back";
    // After the write the position equals the file's length: 12 + 5 = 17 when appending, 5 when
    // truncated.
    EXPECT_EQ(file.position(), static_cast<std::int64_t>(c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostOutputFileOpeningTest,
    ::testing::Values(OpeningCase{"appending keeps the text and starts at its end", false, 12, "earlier run\nmine\n"},
                      OpeningCase{"truncating drops the text and starts at 0", true, 0, "mine\n"}));

TEST_F(HostOutputFileTest, AppendingWritesLandAfterWhatAnotherWriterAdded) {
    platform::HostOutputFile file;
    ASSERT_TRUE(file.open(path(), false));
    ASSERT_TRUE(file.write("first\n"));
    std::ofstream(path(), std::ios::binary | std::ios::app) << "another process\n";
    ASSERT_TRUE(file.write("second\n"));
    EXPECT_EQ(readFile(path()), "first\nanother process\nsecond\n");
    // The position counts the other writer's bytes too: 6 + 16 + 7 = 29. Adding up only this
    // object's own writes would give 13.
    EXPECT_EQ(file.position(), 29);
}

TEST_F(HostOutputFileTest, FailuresAreAnsweredWithTheHostsReason) {
    platform::HostOutputFile file;
    EXPECT_FALSE(file.open(root_ / "missing" / "out.log", false));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file.isOpen());
    // After the failed open the object holds no file, so a write gives EBADF and the position is
    // -1.
    EXPECT_FALSE(file.write("lost\n"));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file.position(), -1);

    // /dev/full opens normally and then fails each write with ENOSPC, as a full disk would.
    ASSERT_TRUE(file.open("/dev/full", false));
    EXPECT_FALSE(file.write("lost\n"));
    EXPECT_EQ(errno, ENOSPC);
    file.close();
    EXPECT_FALSE(file.isOpen());
}

}  // namespace
