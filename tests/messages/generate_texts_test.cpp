// The build step that compiles the message files into the program: malformed input stops the
// build with the file, the line and the reason, before any table is written.
#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/files.h"

namespace {

namespace bp = boost::process;

// Runs the Python generator as a child process on one small console file and judges it by its exit
// code, its standard error and the table it writes or leaves alone. A test writes its input to
// `console()`, calls `generate()` and then looks at `errors_` and `output()`. All paths lie in a
// temporary directory that belongs to one test, and `errors_` holds the last run only.
const std::filesystem::path kGenerator = std::filesystem::path(ZOLVANE_SOURCE_DIR) / "messages/generate_texts.py";

class GenerateTextsTest : public ::testing::Test {
protected:
    // Creates "texts" but not "out", so a table found there can only come from the generator.
    void SetUp() override {
        directory_ =
            std::filesystem::temp_directory_path() / ("zolvane-generate-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(directory_ / "texts");
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs the generator for the language xx_YY; its exit code, standard error in `errors_`.
    int generate() {
        const auto errorFile = directory_ / "errors";
        std::filesystem::remove(errorFile);  // the redirection writes over it without truncating
        // Waits for the child to end, so the error file is complete when it is read. The arguments
        // are passed one by one, without a shell, so blanks in a path do no harm.
        const int exitCode = bp::system(bp::search_path("python3"), kGenerator.string(), "--texts",
                                        (directory_ / "texts").string(), "--out", (directory_ / "out").string(),
                                        "xx_YY", bp::std_out > bp::null, bp::std_err > errorFile.string());
        errors_ = testsupport::readFile(errorFile);
        return exitCode;
    }

    std::filesystem::path console() const { return directory_ / "texts/xx_YY/console.txt"; }
    std::filesystem::path output() const { return directory_ / "out/texts_xx_YY.cpp"; }

    std::filesystem::path directory_;
    std::string errors_;
};

TEST_F(GenerateTextsTest, RefusesMalformedInputNamingFileLineAndReason) {
    struct Case {
        std::string content;
        int line;
        std::string reason;
    };
    // In the UTF-8 case "a", the blank and the quote come first, so 0xC3 is the fourth byte; it
    // opens a two-byte character that 0x28 cannot continue. The byte-order mark is a literal of
    // its own because "\xBF" followed directly by "a" would be read as one longer hex escape.
    const Case cases[] = {
        {"a \"one\"\n  \"two\" three\n", 2, "text after the closing quote"},
        {"a \"no end\n", 1, "no closing quote"},
        {"a \"ends in a backslash\\\"\n", 1, "no closing quote"},
        {"a \"tab\\t\"\n", 1, "unknown escape \\t"},
        {"# comment\n  \"piece\"\n", 2, "continuation without an entry above it"},
        {"a \"one\"\n\n  \"piece after a blank line\"\n", 3, "continuation without an entry above it"},
        {"bad-key \"text\"\n", 1, "expected: key \"text\", or an indented \"piece\""},
        {"a  \"two blanks\"\n", 1, "expected: key \"text\", or an indented \"piece\""},
        {"a \"x\"\nb \"carriage\"\r\n", 2, "carriage return (lines end with a line feed only)"},
        {"a \"\xC3\x28\"\n", 1, "not UTF-8 (byte 4)"},
        {"\xEF\xBB\xBF"
         "a \"x\"\n",
         1, "byte-order mark"},
        {"a \"bell\x07\"\n", 1, "control character U+0007 in a text"},
        {"# only a comment\n", 1, "no entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        testsupport::writeFile(console(), c.content);
        EXPECT_EQ(generate(), 1);
        // Compares the whole of standard error, so a stack trace or a second message fails too.
        EXPECT_EQ(errors_, console().string() + ":" + std::to_string(c.line) + ": " + c.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(output()));
    }
}

TEST_F(GenerateTextsTest, AcceptsARawTabAndLeavesAnUnchangedTableUntouched) {
    testsupport::writeFile(console(), "a \"one\ttab, \"\n    \"two pieces\"\n");
    ASSERT_EQ(generate(), 0) << errors_;
    const auto written = std::filesystem::last_write_time(output());
    // Sets the file's time back by an hour. A second run that rewrote the table would give it the
    // current time, and the difference shows however coarse the file system's clock is.
    std::filesystem::last_write_time(output(), written - std::chrono::hours(1));
    ASSERT_EQ(generate(), 0) << errors_;
    EXPECT_EQ(std::filesystem::last_write_time(output()), written - std::chrono::hours(1));
}

}  // namespace
