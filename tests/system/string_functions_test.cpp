/*
 * Checks the text helpers for wide and narrow strings by fixed inputs and results, mostly at the
 * edges: empty text, text made up only of characters to be removed, and text that needs no change.
 */
#include "system/string_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WideStringFunctions, TrimsTrailingCharactersOfASet) {
    EXPECT_EQ(trimTrailingWide(L"text\r\n\r\n", L"\r\n"), L"text");
    EXPECT_EQ(trimTrailingWide(L"\r\n\n", L"\r\n"), L"");
    EXPECT_EQ(trimTrailingWide(L"a\nb", L"\r\n"), L"a\nb");
}

TEST(WideStringFunctions, SplitsAtAnyDelimiterDroppingEmptyPieces) {
    // Leading, doubled and trailing delimiters would each give an empty piece; none may appear.
    EXPECT_EQ(splitWide(L";;a;b,,c;", L";,"), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_TRUE(splitWide(L";;", L";").empty());
    EXPECT_EQ(concatWide(L"ab", L"cd"), L"abcd");
}

TEST(StringFunctions, EnsureTrailingCharAppendsOnlyWhenMissing) {
    EXPECT_EQ(ensureTrailingChar("C:", '\\'), "C:\\");
    EXPECT_EQ(ensureTrailingChar("C:\\", '\\'), "C:\\");
    EXPECT_EQ(ensureTrailingChar("", '/'), "/");
}

TEST(StringFunctions, TrimRemovesOnlyOuterWhiteSpace) {
    EXPECT_EQ(trim(" \t\f\v\r\n a b \n"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    // An array and not a pointer to a literal, because the text is changed where it lies.
    char buffer[] = "  in place \t";
    trimInPlace(buffer);
    EXPECT_STREQ(buffer, "in place");
    char blank[] = "   ";
    trimInPlace(blank);
    EXPECT_STREQ(blank, "");
    // Null must be accepted and ignored.
    trimInPlace(nullptr);
}

TEST(StringFunctions, CaseSuffixAndPrefixHelpers) {
    EXPECT_EQ(toLower("MiXeD-1"), "mixed-1");
    std::string text = "ABC";
    toLowerInPlace(text);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(endsWith("setup.msi", ".msi"));
    // The suffix is longer than the text, so the lengths must be compared before any position is
    // worked out.
    EXPECT_FALSE(endsWith("msi", "setup.msi"));
    EXPECT_TRUE(endsWith("x", ""));
    EXPECT_EQ(prefixBeforeDot("host.example.com"), "host");
    EXPECT_EQ(prefixBeforeDot("nodot"), "nodot");
}

TEST(StringFunctions, FormatTextFormatsLongTexts) {
    std::string longText(1000, 'x');
    EXPECT_EQ(formatText("%s-%d", longText.c_str(), 7), longText + "-7");
}

}  // namespace
