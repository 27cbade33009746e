/*
 * Checks that hexText writes bytes as lower-case hex pairs, and no bytes as "".
 */
#include "system/hex_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HexText, BytesGiveTwoLowerCaseDigitsEachHighNibbleFirst) {
    const unsigned char bytes[] = {0x00, 0x09, 0x5a, 0xf0, 0xff};
    EXPECT_EQ("00095af0ff", hexText(bytes, sizeof bytes));
    EXPECT_EQ("", hexText(bytes, 0));
}

}  // namespace
