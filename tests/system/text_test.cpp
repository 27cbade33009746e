/*
 * Converts text between wide and narrow strings in UTF-8 and in the ANSI code page, and checks
 * both directions against fixed bytes or against the Windows functions themselves. The round-trip
 * suite names its code page on each call, while the other tests mostly use the default, which has
 * to behave as UTF-8. Input that cannot be converted must raise a vexception whose single frame
 * names the function that failed.
 */
#include "system/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/api/windows.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class TextCodePages : public MachineRootFixture {};

TEST_F(TextCodePages, EmptyTextConvertsToEmptyTextInEveryDirection) {
    EXPECT_EQ(cstr(L""), "");
    EXPECT_EQ(wstr(""), L"");
    // Even an unknown code page is never consulted for empty text.
    EXPECT_EQ(cstr(L"", 12345), "");
    EXPECT_EQ(wstr("", 12345), L"");
}

struct CodePageCase {
    UINT codePage;
    std::wstring wide;
    std::string narrow;
};

class TextRoundTrip : public MachineRootFixture, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(TextRoundTrip, ConvertsBothWaysWithTheGivenCodePage) {
    const CodePageCase& c = GetParam();
    EXPECT_EQ(cstr(c.wide, c.codePage), c.narrow);
    EXPECT_EQ(wstr(c.narrow, c.codePage), c.wide);
}

// The euro sign shows the difference between pages: three bytes in UTF-8, the single byte 0x80 in
// the ANSI page. The CP_ACP row therefore holds only while that page is 1252, which a test below
// checks.
INSTANTIATE_TEST_SUITE_P(Pages, TextRoundTrip,
                         ::testing::Values(CodePageCase{CP_UTF8, L"plain ascii", "plain ascii"},
                                           CodePageCase{CP_UTF8, L"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
                                           CodePageCase{CP_UTF8, L"\U0001F600", "\xf0\x9f\x98\x80"},
                                           CodePageCase{CP_ACP, L"caf\u00e9 \u20ac", "caf\xe9 \x80"},
                                           CodePageCase{1252, L"\u00fc\u00df", "\xfc\xdf"}));

// ASCII text in UTF-8 is copied without asking Windows: the copy must be what Windows answers.
TEST_F(TextCodePages, AsciiTextConvertsAsWindowsConvertsIt) {
    // The length 10 keeps the NUL and the six letters after it; without it the string would stop
    // at "nul". The fifth text puts 0x7f, the last ASCII value, beside the first character that
    // takes two bytes.
    const std::string texts[] = {"a", "SOFTWARE\\Zolvane\\Packages", std::string("nul\0inside", 10), "\x01\t\n\x7f",
                                 "edge \x7f\xc2\x80", "caf\xc3\xa9"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A UTF-8 text never has more wide units than bytes, so its size is room enough. The
        // resize then cuts to the count returned: "caf\xc3\xa9" has five bytes and gives four
        // characters.
        std::wstring windows(text.size(), L'\0');
        windows.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                                                    static_cast<int>(text.size()), windows.data(),
                                                                    static_cast<int>(windows.size()))));
        EXPECT_EQ(wstr(text), windows);
        std::string narrow(text.size(), '\0');
        narrow.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, windows.data(),
                                                                   static_cast<int>(windows.size()), narrow.data(),
                                                                   static_cast<int>(narrow.size()), nullptr, nullptr)));
        EXPECT_EQ(cstr(windows), narrow);
        EXPECT_EQ(narrow, text);
    }
}

TEST_F(TextCodePages, MachineAnsiCodePageIs1252) { EXPECT_EQ(GetACP(), 1252u); }

TEST_F(TextCodePages, InvalidUtf8RaisesVexceptionNamingWstr) {
    try {
        wstr("bad \xff\xfe bytes");
        // FAIL leaves the test by returning, not by throwing, so the handler below sees only what
        // wstr raised.
        FAIL() << "converted invalid UTF-8";
    } catch (const vexception& e) {
        EXPECT_EQ(e.text(), L"Maps a character string to a wide-character (Unicode) string failed");
        ASSERT_EQ(e.frames().size(), 1u);
        EXPECT_EQ(e.frames().front().function, "wstr");
    }
}

TEST_F(TextCodePages, UnpairedSurrogateRaisesVexceptionNamingCstr) {
    try {
        // The surrogate is appended through a cast because a string literal may not name a code
        // point in the surrogate range.
        cstr(std::wstring(L"bad ") + static_cast<wchar_t>(0xD800));
        FAIL() << "converted an unpaired surrogate";
    } catch (const vexception& e) {
        EXPECT_EQ(e.text(), L"Maps a wide-character (Unicode) string to a character stringz");
        ASSERT_EQ(e.frames().size(), 1u);
        EXPECT_EQ(e.frames().front().function, "cstr");
    }
}

// The byte 0xe9 alone is an incomplete sequence in UTF-8, so the expected letter can come only
// from reading the path in the ANSI page.
TEST_F(TextCodePages, AnsiPathsAreReadInTheAnsiCodePage) { EXPECT_EQ(ansiPathToWide("caf\xe9"), L"caf\u00e9"); }

}  // namespace
