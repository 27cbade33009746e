/*
 * Pins the exact text that hexOfBytes and appendHexDigits give.
 */
#include "platform/machine/hex_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformHexText, BytesGiveTwoDigitsEachHighNibbleFirstInTheAskedCase) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ("000fa0ff", platform::hexOfBytes(bytes, sizeof bytes));
    EXPECT_EQ("000FA0FF", platform::hexOfBytes(bytes, sizeof bytes, platform::HexLetters::upper));
    EXPECT_EQ("", platform::hexOfBytes(bytes, 0));
}

TEST(PlatformHexText, NumbersKeepTheirLeadingZerosAndOnlyTheAskedDigits) {
    // The digit count is exact: 0x7 with 2 digits is padded to "07", while 0x12345 with 4 loses
    // its top digit and gives "2345".
    const struct {
        std::uint64_t number;
        int digits;
        const char* text;
    } cases[] = {
        {0x7, 2, "07"}, {0x1f, 8, "0000001f"}, {0x12345, 4, "2345"}, {0xfedcba9876543210u, 16, "fedcba9876543210"}};
    for (const auto& wanted : cases) {
        // Text already present must survive, since the digits are appended.
        std::string text = "x";
        platform::appendHexDigits(text, wanted.number, wanted.digits);
        EXPECT_EQ(std::string("x") + wanted.text, text) << wanted.text;
    }
}

}  // namespace
