/*
 * Checks the conversions between wide text and Windows code pages that MultiByteToWideChar and
 * WideCharToMultiByte make. Checks on converted text go through toWide and toBytes, which ask for
 * the size first and convert second, so a failed conversion shows up as a text mismatch. Checks on
 * sizes, flags and error codes call the API directly. GetACP and CP_ACP depend on the machine's
 * ansi_code_page setting, so a second fixture changes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Passes the length explicitly, so no terminator is counted or added. Empty input also ends as
// "<failed>", because a length of 0 is an error to the API.
std::wstring toWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    int size = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size == 0) return L"<failed>";
    std::wstring wide(size, L'\0');
    // The second call must fill exactly the size the first one promised.
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size),
              size);
    return wide;
}

// Both calls get usedDefault, so the flag left behind is that of the real conversion. With CP_UTF8
// defaultChar must stay null, or the size call fails and the result is "<failed>".
std::string toBytes(UINT codePage, const std::wstring& wide, LPCSTR defaultChar = nullptr,
                    BOOL* usedDefault = nullptr) {
    int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, defaultChar,
                                   usedDefault);
    if (size == 0) return "<failed>";
    std::string bytes(size, '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, defaultChar,
                        usedDefault);
    return bytes;
}

}  // namespace

using CodePagesTest = MachineRootFixture;

TEST_F(CodePagesTest, Utf8RoundTripsEveryPlane) {
    // Between them these need UTF-8 sequences of one, two, three and four bytes.
    const std::wstring texts[] = {L"plain", L"Donn\u00e9es", L"\u20ac 100", L"\u4e2d\u6587", L"\U0001F600 smile"};
    for (const auto& text : texts) {
        std::string bytes = toBytes(CP_UTF8, text);
        EXPECT_EQ(toWide(CP_UTF8, bytes), text);
    }
    EXPECT_EQ(toBytes(CP_UTF8, L"\u20ac"), "\xE2\x82\xAC");
    EXPECT_EQ(toWide(CP_UTF8, "\xF0\x9F\x98\x80").size(), 1u);  // one wchar_t per code point
}

TEST_F(CodePagesTest, InvalidUtf8FailsWithFlagAndIsReplacedWithout) {
    // In order: a byte that never occurs in UTF-8, an overlong "/", the surrogate U+D800, a euro
    // sign cut off after two bytes, and 0x110000, one past the last code point.
    const std::string invalid[] = {"a\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"};
    for (const auto& bytes : invalid) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        EXPECT_NE(toWide(CP_UTF8, bytes).find(L'\uFFFD'), std::wstring::npos);
    }
}

TEST_F(CodePagesTest, Windows1252MapsItsHighControlRange) {
    // 0x81 has no character in this page and keeps its own number, U+0081; 0xe9 lies above the
    // special range and matches Latin-1.
    const std::pair<char, wchar_t> cases[] = {{'\x80', L'\u20ac'}, {'\x8a', L'\u0160'}, {'\x92', L'\u2019'},
                                              {'\x9f', L'\u0178'}, {'\x81', L'\u0081'}, {'\xe9', L'\u00e9'}};
    for (const auto& [byte, wide] : cases) {
        EXPECT_EQ(toWide(1252, std::string(1, byte)), std::wstring(1, wide)) << int(static_cast<unsigned char>(byte));
        EXPECT_EQ(toBytes(1252, std::wstring(1, wide)), std::string(1, byte));
    }
}

TEST_F(CodePagesTest, EveryWindows1252ByteRoundTrips) {
    std::string all;
    // A byte without a mapping, or two bytes sharing one, would come back changed.
    for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    EXPECT_EQ(toBytes(1252, toWide(1252, all)), all);
}

TEST_F(CodePagesTest, UnmappableCharacterBecomesTheDefaultAndIsReported) {
    BOOL used = FALSE;
    EXPECT_EQ(toBytes(1252, L"a\u0100b", nullptr, &used), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(toBytes(1252, L"a\u4e2d", "#", &used), "a#");
    EXPECT_TRUE(used);
    // The flag is still TRUE from the call before, so this shows that a clean conversion writes
    // FALSE.
    EXPECT_EQ(toBytes(1252, L"plain", nullptr, &used), "plain");
    EXPECT_FALSE(used);
    EXPECT_EQ(toBytes(20127, L"\u00e9"), "?");
    // Page 28591 is Latin-1: it holds U+00E9 as 0xE9 but has no euro sign.
    EXPECT_EQ(toBytes(28591, L"\u00e9\u20ac"), "\xE9?");
}

TEST_F(CodePagesTest, NullTerminatedInputCountsTheTerminator) {
    // Three letters and the terminator make 4; below, two bytes for U+00E9 and the terminator make
    // 3.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST_F(CodePagesTest, FailuresCarryTheirCodes) {
    wchar_t wide[2];
    char bytes[2];
    struct Case {
        int result;
        DWORD code;
    };
    // Clears the last error and reads it straight after the call, so each code belongs to its own
    // case.
    auto run = [](auto call) {
        SetLastError(0);
        int result = call();
        return Case{result, GetLastError()};
    };
    // Matched by index with the expected codes: two buffers one unit too short for "abc", code
    // page 1251, a default character given with CP_UTF8, and a length of 0.
    const Case cases[] = {
        run([&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2); }),
        run([&] { return WideCharToMultiByte(1252, 0, L"abc", 3, bytes, 2, nullptr, nullptr); }),
        run([&] { return MultiByteToWideChar(1251, 0, "abc", 3, nullptr, 0); }),
        run([&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, nullptr, 0, "?", nullptr); }),
        run([&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, nullptr, 0); }),
    };
    const DWORD expected[] = {ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER,
                              ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, 0) << i;
        EXPECT_EQ(cases[i].code, expected[i]) << i;
    }
}

TEST_F(CodePagesTest, AnsiPageIs1252ByDefault) {
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(toWide(CP_ACP, "\x80"), L"\u20ac");
}

// The same byte 0x80 that is a euro sign on the default machine becomes U+0080 here, since page
// 28591 maps each byte to the code point of its own number.
class Latin1MachineTest : public MachineRootFixture {
protected:
    std::map<std::string, std::string> machineSettings() const override { return {{"ansi_code_page", "28591"}}; }
};

TEST_F(Latin1MachineTest, AnsiPageComesFromTheMachine) {
    EXPECT_EQ(GetACP(), 28591u);
    EXPECT_EQ(toWide(CP_ACP, "\x80"), L"\u0080");
}
