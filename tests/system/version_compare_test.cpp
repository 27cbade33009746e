/*
 * Feeds pairs of wide version texts to compareVersionStrings and expects -1, 0 or 1.
 */
#include "system/version_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CompareVersionStringsTest, NumbersCompareInTurn) {
    struct Case {
        std::wstring a, b;
        int result;
    };
    // An extra part ranks higher even when it is zero, so 1.2 is below 1.2.0, yet empty text and
    // letters count as 0.
    const Case cases[] = {
        {L"1.10", L"1.9", 1}, {L"1.9", L"1.10", -1},       {L"1.2", L"1.2.0", -1},     {L"1.2.0", L"1.2", 1},
        {L"2", L"2", 0},      {L"3.17.29", L"3.17.29", 0}, {L"3.17.29", L"3.17.3", 1}, {L"", L"0", 0},
        {L"x", L"0", 0},      {L"1.x", L"1.0", 0},         {L"10", L"9.9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareVersionStrings(c.a, c.b), c.result)
            << std::string(c.a.begin(), c.a.end()) << " vs " << std::string(c.b.begin(), c.b.end());
}

}  // namespace
