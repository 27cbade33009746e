// The columns a text takes on a terminal and where the wizard breaks its lines: wide characters
// count two, combining marks none; lines break at blanks, between the characters of text
// written without blanks but not before closing or after opening punctuation, and cut a word
// longer than the line.
#include "installer/console/screen_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "installer/console/system_terminal.h"
#include "system/log.h"

namespace {

TEST(ScreenLinesTest, TextTakesTheColumnsATerminalGivesIt) {
    const struct {
        const char* text;
        std::size_t columns;
    } cases[] = {
        {"Quorl", 5},
        {"日本語", 6},                   // CJK ideographs: two each
        {"ようこそ。", 10},              // kana and the ideographic full stop
        {"Ａ１", 4},                     // full-width Latin letter and digit
        {"ｱｲ", 2},                       // half-width katakana: one each
        {"한국어", 6},                   // Hangul syllables
        {"e\xCC\x81t\xC3\xA9", 3},       // e with a combining acute, t, precomposed é
        {"a\xE2\x80\x8B" "b", 2},        // a zero-width space between
        {"\xFF" "a", 2},                 // a byte that starts no character: one column
    };
    for (const auto& c : cases) EXPECT_EQ(c.columns, displayColumns(std::string(c.text))) << c.text;
}

TEST(ScreenLinesTest, LinesBreakWhereTheLanguageAllows) {
    const struct {
        const char* name;
        std::size_t width;
        const char* text;
        const char* fitted;
    } cases[] = {
        {"at the last blank that fits", 11, "one two three four", "one two\nthree four"},
        {"a line that fits is kept", 18, "one two three four", "one two three four"},
        {"its own line feeds stay", 11, "one\ntwo three four", "one\ntwo three\nfour"},
        {"the blanks at a break go", 7, "one    two", "one\ntwo"},
        {"a word longer than the line is cut", 5, "abcdefghijkl", "abcde\nfghij\nkl"},
        {"a long word after a short one", 6, "ab cdefghijk", "ab\ncdefgh\nijk"},
        {"wide characters count two", 7, "日本語日本語", "日本語\n日本語"},
        {"marks take no column", 3, "e\xCC\x81" "e\xCC\x81" "e\xCC\x81 abc", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81\nabc"},
        {"no closing stop at a line's start", 6, "日本語。本", "日本\n語。本"},
        {"no closing bracket at a line's start", 6, "日本語）本", "日本\n語）本"},
        {"no opening bracket at a line's end", 6, "日本「語」", "日本\n「語」"},
        {"no small kana at a line's start", 6, "アイウッ", "アイ\nウッ"},
        {"Latin words in Japanese stay whole", 7, "製品Quorlを", "製品\nQuorlを"},
        {"Hangul breaks at blanks", 9, "설치 마법사", "설치\n마법사"},
        {"continued lines keep the indentation", 10, "   one two three", "   one two\n   three"},
        {"a blank past the end breaks there", 6, "abcdef ghi", "abcdef\nghi"},
        {"a list entry goes on under its text", 22, " 1. [*] Quorl control panel", " 1. [*] Quorl control\n        panel"},
        {"so does an entry without a mark", 12, "12) Quorl control", "12) Quorl\n    control"},
        {"a number alone is no entry", 10, "17 is the one", "17 is the\none"},
    };
    for (const auto& c : cases) {
        LineWrapper wrapper(c.width);
        EXPECT_EQ(c.fitted, wrapper.fit(c.text)) << c.name;
    }
}

TEST(ScreenLinesTest, APieceContinuesTheLineThePieceBeforeLeft) {
    LineWrapper wrapper(12);
    EXPECT_EQ("Question: ", wrapper.fit("Question: "));
    // The blank at the end of the first piece is where the line breaks.
    EXPECT_EQ("\nanswer", wrapper.fit("answer"));
    EXPECT_EQ(" more", wrapper.fit(" more"));
    EXPECT_EQ("\nwords", wrapper.fit(" words"));
    // After the user's Enter the next piece starts a line of its own.
    wrapper.lineStarted();
    EXPECT_EQ("twelve chars", wrapper.fit("twelve chars"));
}

TEST(ScreenLinesTest, TheLogsLinesFitTheWizardsScreenWhileItIsShown) {
    const std::string warning =
        "Warning: the checking script of the component comes over an unencrypted connection without a checksum";
    const auto shownOnTheConsole = [&] {
        testing::internal::CaptureStdout();
        LogLine(0) << warning;
        return testing::internal::GetCapturedStdout();
    };
    {
        SystemTerminal terminal(false);
        const std::string shown = shownOnTheConsole();
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(displayColumns(line), kScreenLineColumns) << shown;
        EXPECT_GT(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    }
    // Outside the wizard a script reads the lines as they are.
    EXPECT_EQ(shownOnTheConsole(), warning + "\n");
    resetLogState();
}

}  // namespace
