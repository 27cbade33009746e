// Code page conversions and the environment block of the process.
#include <string>

#include "tests/conformance/conformance.h"

namespace {

class CodePageConformance : public conformance::ConformanceTest {};

TEST_F(CodePageConformance, Utf8ConvertsToWideAndBack) {
    const char utf8[] = "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // h, e acute, euro sign, a character beyond 16 bits
    // Wide text is UTF-16 where WCHAR has 16 bits (a surrogate pair for the last character) and
    // one unit per character where it has 32.
    const std::wstring expected =
        sizeof(WCHAR) == 2 ? std::wstring{L'h', 0x00E9, 0x20AC, static_cast<WCHAR>(0xD83D), static_cast<WCHAR>(0xDE00)}
                           : std::wstring{L'h', 0x00E9, 0x20AC, static_cast<WCHAR>(0x1F600)};
    // Six units with 16-bit WCHAR, where the last character takes two, and five with 32-bit.
    const int units = static_cast<int>(expected.size()) + 1;
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0), units) << "wide units with the terminator";
    WCHAR wide[8] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 8), units);
    EXPECT_TRUE(std::wstring(wide) == expected);
    char back[16] = {};
    // One, two, three and four bytes for the four characters, plus the terminator, make 11.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, sizeof back, nullptr, nullptr), 11);
    EXPECT_EQ(std::string(back), std::string(utf8));
}

TEST_F(CodePageConformance, InvalidUtf8FailsOnlyWhenAskedTo) {
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    const char invalid[] =
        "a\xFF"
        "b";
    // Clears any earlier error, so that the code checked below must come from this conversion.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, invalid, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    WCHAR wide[8] = {};
    // Without the flag the conversion goes on: "a", the replacement, "b" and the terminator are
    // four units.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, invalid, -1, wide, 8), 4);
    EXPECT_EQ(wide[1], static_cast<WCHAR>(0xFFFD)) << "the replacement character stands for the bad byte";
}

TEST_F(CodePageConformance, ShortBufferFailsWithInsufficientBuffer) {
    WCHAR wide[2];
    SetLastError(0);
    // Seven units are needed and two are offered. The result is zero, not the number of units that
    // would have fitted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[2];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abcdef", -1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(CodePageConformance, WesternPageMapsItsCharactersAndReplacesOthers) {
    // The last character, 0x4E2D, has no place in code page 1252; the accented letter and the euro
    // sign have one.
    const WCHAR text[] = {L'a', 0x00E9, 0x20AC, 0x4E2D, 0};
    char narrow[8] = {};
    BOOL usedDefault = FALSE;
    ASSERT_EQ(WideCharToMultiByte(1252, 0, text, -1, narrow, sizeof narrow, nullptr, &usedDefault), 5);
    // The question mark is the default character put in for 0x4E2D, which is also why usedDefault
    // is set.
    EXPECT_EQ(std::string(narrow), std::string("a\xE9\x80?"));
    EXPECT_TRUE(usedDefault);
    WCHAR wide[8] = {};
    ASSERT_EQ(MultiByteToWideChar(1252, 0, "a\xE9\x80", -1, wide, 8), 4);
    EXPECT_EQ(wide[1], static_cast<WCHAR>(0x00E9));
    EXPECT_EQ(wide[2], static_cast<WCHAR>(0x20AC));
}

TEST_F(CodePageConformance, Utf8RefusesTheDefaultCharacterArguments) {
    ZO_SKIP_UNDER_WINE("WideCharToMultiByte accepts them for UTF-8");
    // For UTF-8 the pointer to this flag must be null; passing it is the only thing wrong with the
    // call.
    BOOL usedDefault = FALSE;
    char narrow[8];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, narrow, sizeof narrow, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePageConformance, UnknownCodePageIsAnInvalidParameter) {
    WCHAR wide[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePageConformance, ExplicitLengthConvertsNoTerminator) {
    // The filler shows what the call leaves alone: had a terminator been written after the two
    // converted units, wide[2] would be zero.
    WCHAR wide[8] = {L'x', L'x', L'x', L'x'};
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 2, wide, 8), 2);
    EXPECT_EQ(wide[2], L'x');
}

class EnvironmentConformance : public conformance::ConformanceTest {
protected:
    // The environment belongs to the whole process, so the variable is removed after each test,
    // even one that an assertion ended early, lest the next test see it.
    void TearDown() override {
        SetEnvironmentVariableW(L"ZolvaneConformance", nullptr);
        ConformanceTest::TearDown();
    }
};

TEST_F(EnvironmentConformance, NamesAreCaseInsensitive) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformance", L"value"));
    WCHAR buffer[32];
    // The lookup uses another spelling than the one set; 5 is the length of "value" without its
    // terminator.
    EXPECT_EQ(GetEnvironmentVariableW(L"ZOLVANECONFORMANCE", buffer, 32), 5u);
    EXPECT_EQ(std::wstring(buffer), L"value");
}

TEST_F(EnvironmentConformance, SizesCountTheTerminatorOnlyWhenTheBufferIsShort) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformance", L"value"));
    WCHAR small[3];
    // "value" needs six units with its terminator. A result below the buffer size therefore means
    // the text was copied, a larger one how much room to provide.
    EXPECT_EQ(GetEnvironmentVariableW(L"ZolvaneConformance", small, 3), 6u);
    EXPECT_EQ(GetEnvironmentVariableW(L"ZolvaneConformance", nullptr, 0), 6u);
    WCHAR exact[6];
    EXPECT_EQ(GetEnvironmentVariableW(L"ZolvaneConformance", exact, 6), 5u);
}

TEST_F(EnvironmentConformance, RemovedVariableIsNotFound) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformance", L"value"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformance", nullptr));
    WCHAR buffer[32];
    SetLastError(0);
    // Zero is also the result for a variable with an empty value, so the error code has to tell
    // the two apart.
    EXPECT_EQ(GetEnvironmentVariableW(L"ZolvaneConformance", buffer, 32), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(EnvironmentConformance, ExpansionReplacesKnownNamesAndKeepsUnknownOnes) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformance", L"v"));
    WCHAR buffer[64];
    // The three parts cover a known name in another case, an unknown name and a percent sign
    // without a partner. They expand to 3, 17 and 5 characters, 26 with the terminator.
    const DWORD length = ExpandEnvironmentStringsW(L"[%zolvaneconformance%][%ZolvaneAbsent%][50%]", buffer, 64);
    EXPECT_EQ(std::wstring(buffer), L"[v][%ZolvaneAbsent%][50%]");
    EXPECT_EQ(length, 26u) << "the length with the terminator";
    WCHAR small[4];
    // The call is told of only two units, while "[v]" needs four with its terminator, and it
    // returns that need.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"[%zolvaneconformance%]", small, 2), 4u);
}

TEST_F(EnvironmentConformance, BlockListsTheVariablesAsNameEqualsValue) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformance", L"in block"));
    LPWSTR block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    bool found = false;
    // Entries follow one another, each with its terminator, and an empty string ends the block.
    // The comparison is exact, so the name must keep the case it was set with.
    for (LPWSTR entry = block; *entry != L'\0'; entry += std::wstring(entry).size() + 1)
        found = found || std::wstring(entry) == L"ZolvaneConformance=in block";
    FreeEnvironmentStringsW(block);
    EXPECT_TRUE(found);
}

}  // namespace
