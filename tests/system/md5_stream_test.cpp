/*
 * Checks that feeding MD5 piece by piece gives the same digest as md5Hex over the joined text,
 * wherever the cuts fall, and that reading the digest midway leaves the stream usable.
 */
#include "system/md5_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/md5.h"

namespace {

std::string digestOfPieces(const std::vector<std::string>& pieces) {
    Md5Stream digest;
    for (const auto& piece : pieces) digest.update(piece.data(), piece.size());
    return digest.hex();
}

TEST(Md5Stream, PiecesGiveTheDigestOfTheirConcatenation) {
    std::string longText;
    // 253 has no common factor with MD5's 64-byte block, so no two blocks of this text are alike
    // and a repeated or swapped one changes the digest.
    for (int i = 0; i < 3000; ++i) longText += static_cast<char>(i % 253);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"a", "", "bc"},
        {"message ", "digest"},
        {std::string("\0", 1), std::string("\xff", 1)},
        {longText.substr(0, 63), longText.substr(63, 1), longText.substr(64)},  // across blocks
    };
    for (const auto& pieces : cases) {
        std::string whole;
        for (const auto& piece : pieces) whole += piece;
        EXPECT_EQ(digestOfPieces(pieces), md5Hex(whole)) << whole.size() << " bytes";
    }
    EXPECT_EQ(digestOfPieces({"ab", "c"}), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Stream, HexLeavesTheDigestRunning) {
    Md5Stream digest;
    digest.update("message ", 8);
    EXPECT_EQ(digest.hex(), md5Hex("message "));
    // A second call shows that hex() does not pad or finalise the running state itself.
    EXPECT_EQ(digest.hex(), md5Hex("message "));
    digest.update("digest", 6);
    EXPECT_EQ(digest.hex(), "f96b697d7cb7938d525a2f31aaf161d0");
}

}  // namespace
