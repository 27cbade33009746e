/*
 * Writes and reads files through StdioFile by Windows paths that are mapped into the test machine
 * root. The tests cover the life of the handle, from opening through an explicit close or the
 * destructor, and the error raised when opening fails. The translator is set up first because the
 * expected messages are compared word for word.
 */
#include "system/stdio_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "messages/messages.h"
#include "system/error.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class StdioFileTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setTranslator(&Messages::translate);
    }
};

// Returns the error by value so that a test can check its fields; an open that succeeds is closed
// at once and gives nullopt.
std::optional<error> openError(const std::string& path, const std::string& mode) {
    try {
        StdioFile file(path, mode);
    } catch (const error& failure) {
        return failure;
    }
    return std::nullopt;
}

TEST_F(StdioFileTest, WritesAndReadsThroughTheMachinePath) {
    StdioFile out("C:\\Windows\\TEMP\\note.txt", "wb");
    EXPECT_TRUE(out.isWriting());
    std::fputs("written", out.handle());
    out.close();
    EXPECT_EQ(out.handle(), nullptr);
    out.close();  // a second close does nothing

    // Other slashes and other case must still reach the file written above.
    StdioFile in("c:/windows/temp/NOTE.TXT", "rb");
    EXPECT_FALSE(in.isWriting());
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in.handle()), 7u);
    EXPECT_STREQ(buffer, "written");
}

TEST_F(StdioFileTest, AFailedOpenRaisesTheMessageOfItsDirection) {
    const struct {
        std::string mode;
        std::string message;
    } cases[] = {
        {"rb", "Failed to open the file C:\\missing\\f.txt: No such file or directory.\n"},
        {"wb", "Failed to open the file C:\\missing\\f.txt for writing: No such file or directory.\n"},
    };
    for (const auto& c : cases) {
        std::optional<error> failure = openError("C:\\missing\\f.txt", c.mode);
        ASSERT_TRUE(failure) << c.mode;
        EXPECT_EQ(failure->getClass(), 4);
        EXPECT_EQ(failure->getSupport(), 2);
        EXPECT_EQ(failure->text(), c.message);
    }
}

TEST_F(StdioFileTest, TheDestructorClosesAndFlushes) {
    {
        StdioFile out("C:\\Windows\\TEMP\\flushed.txt", "w");
        std::fputs("kept", out.handle());
    }
    // Reads through the host path after the block has ended, since buffered text is sure to be on
    // disk only once the file is closed.
    std::ifstream in(host("C:\\Windows\\TEMP\\flushed.txt"));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "kept");
}

}  // namespace
