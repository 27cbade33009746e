/*
 * Checks how CommandLineToArgvW divides a command line into arguments, with the quoting and
 * backslash rules in one table. The split helper makes the call, copies the result into strings
 * and frees the array, so the tests compare plain lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/windows.h"

namespace {

std::vector<std::wstring> split(const std::wstring& line) {
    int count = -1;
    LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
    EXPECT_NE(arguments, nullptr);
    if (arguments == nullptr) return {};
    // The strings are copied before LocalFree, because they lie in the same allocation as the
    // pointer array.
    std::vector<std::wstring> result(arguments, arguments + count);
    EXPECT_EQ(arguments[count], nullptr);
    LocalFree(arguments);
    return result;
}

TEST(CommandLineToArgvTest, ArgumentsFollowTheWindowsParsingRules) {
    // Before a quote, each pair of backslashes becomes one: two and a quote give "a\" and end the
    // quoted part. Quotes inside a word only protect spaces, so ab"c d"e is one argument.
    const std::vector<std::pair<std::wstring, std::vector<std::wstring>>> cases = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"prog   a\t\tb  ", {L"prog", L"a", L"b"}},
        {L"\"C:\\Program Files\\x.exe\" -v", {L"C:\\Program Files\\x.exe", L"-v"}},
        {L"\"C:\\dir\\\"rest x", {L"C:\\dir\\", L"rest", L"x"}},  // program name: no escapes
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p a\\\\b", {L"p", L"a\\\\b"}},          // backslashes alone are literal
        {L"p a\\\"b", {L"p", L"a\"b"}},            // odd count: literal quote
        {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},  // even count: quote closes
        {L"p \"a\"\"b c\"", {L"p", L"a\"b c"}},    // doubled quote inside quotes
        {L"p \"\"", {L"p", L""}},                  // empty quoted argument
        {L"p ab\"c d\"e", {L"p", L"abc de"}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(split(line), expected) << std::string(line.begin(), line.end());
}

TEST(CommandLineToArgvTest, EmptyLineNamesTheProgramItself) {
    // An empty line gives one argument, not none. Its text depends on the running test program, so
    // only its presence is checked.
    auto arguments = split(L"");
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_FALSE(arguments[0].empty());
}

TEST(CommandLineToArgvTest, MissingCountIsRefused) {
    SetLastError(0);
    EXPECT_EQ(CommandLineToArgvW(L"a b", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
