/*
 * Checks the message texts FormatMessageW gives for system codes, the ways it fails, how it fills
 * inserts, and the last-error value through which failures are told. Most tests go through one
 * helper that returns an empty string on failure, so the last error has to be read right after the
 * call.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/api/windows.h"

namespace {

// Inserts are ignored by default because no arguments are passed; a text with %1 would otherwise
// have nothing to fill it from.
std::wstring systemText(DWORD code, DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
    // The length leaves out the terminator, and 0 means failure, when the buffer's content must
    // not be read.
    return length ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

TEST(SystemMessagesTest, KnownCodesGiveTheWindowsTextWithItsLineEnd) {
    const std::pair<DWORD, const wchar_t*> cases[] = {
        {0, L"The operation completed successfully.\r\n"},
        {2, L"The system cannot find the file specified.\r\n"},
        {5, L"Access is denied.\r\n"},
        {1060, L"The specified service does not exist as an installed service.\r\n"},
        {1618,
         L"Another installation is already in progress.  Complete that installation before proceeding with "
         L"this install.\r\n"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(systemText(code), text) << code;
}

TEST(SystemMessagesTest, EveryCodeTheSystemMeetsHasAText) {
    const DWORD codes[] = {0,    1,    2,    3,    4,    5,    6,    8,    13,   14,   15,   16,   17,   18,   19,
                           21,   25,   26,   31,   32,   33,   36,   38,   50,   53,   64,   80,   87,   109,  111,
                           112,  122,  123,  126,  145,  161,  183,  203,  206,  234,  258,  259,  267,  288,  317,
                           995,  997,  1004, 1056, 1057, 1060, 1062, 1069, 1072, 1113, 1168, 1317, 1326, 1332, 1377,
                           1378, 1387, 1392, 1603, 1605, 1608, 1610, 1618, 1641, 1909, 2220, 2221, 2224, 2245, 3010};
    for (DWORD code : codes) {
        std::wstring text = systemText(code);
        // Two characters are the line end, so three is the least a real text can have. The
        // assertion stops the test before size() - 2 could wrap around on an empty text.
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), L"\r\n") << code;
    }
}

TEST(SystemMessagesTest, UnknownCodeFailsWith317) {
    // Cleared first, so the code found afterwards can only come from the failed call.
    SetLastError(0);
    EXPECT_EQ(systemText(987654), L"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

// The text for code 2 has 44 characters with its line end, far more than the 8 there is room for.
// The call fails rather than giving a shortened text.
TEST(SystemMessagesTest, ShortBufferFailsWith122) {
    wchar_t buffer[8];
    EXPECT_EQ(
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0, buffer, 8, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(SystemMessagesTest, AllocatedBufferHoldsTheTextUntilLocalFree) {
    LPWSTR text = nullptr;
    // With the allocating flag the buffer argument is the address of a pointer that the call fills
    // in, hence the cast. The caller owns the memory, and LocalFree answers null when it has
    // released it.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 3, 0,
                                  reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text, length), L"The system cannot find the path specified.\r\n");
    EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(SystemMessagesTest, InsertsStayUnderIgnoreInsertsAndAreFilledFromArguments) {
    EXPECT_EQ(systemText(193), L"%1 is not a valid Win32 application.\r\n");

    // The array flag makes the call read plain pointer-sized values instead of a va_list, so the
    // cast changes only the type the compiler sees.
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(L"setup.exe")};
    wchar_t buffer[128];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, 193, 0, buffer,
                                  128, reinterpret_cast<va_list*>(arguments));
    EXPECT_EQ(std::wstring(buffer, length), L"setup.exe is not a valid Win32 application.\r\n");
}

// Inserts are chosen by number, not by position: %2!d! prints the second argument as a decimal, %1
// the first as a string. %% gives one percent sign and %n a line end.
TEST(SystemMessagesTest, FormatFromStringAppliesEscapesAndNumberedInserts) {
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(L"x"), 42};
    wchar_t buffer[128];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, L"%2!d! of %1: 100%%%n",
                                  0, 0, buffer, 128, reinterpret_cast<va_list*>(arguments));
    EXPECT_EQ(std::wstring(buffer, length), L"42 of x: 100%\r\n");
}

TEST(LastErrorTest, EachThreadHasItsOwnLastError) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1, so the 0 expected below must have been read in the new thread, which begins
    // without an error whatever this one has set.
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    });
    // The join comes before both checks, so the other thread has already set its own error by the
    // time this thread's is found unchanged.
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}
