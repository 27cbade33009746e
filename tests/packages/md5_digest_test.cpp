/*
 * Tests reading a digest from text, printing it back, and computing one from a file. Failing texts
 * go through a helper that returns the error's message, so a test can compare it in full. The file
 * tests write through host(), which gives the real location of a machine path, and then pass the
 * machine path itself to getFileMd5.
 */
#include "packages/md5_digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "messages/messages.h"
#include "system/error.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Returns a marker text when parsing succeeds, so a missing error shows up as a readable mismatch
// in the caller's comparison.
std::string parseFailure(const std::string& text) {
    Md5Digest digest;
    try {
        digest.parse(text);
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 3);
        EXPECT_EQ(failure.getAgain(), 1);
        EXPECT_EQ(failure.getState(), 1);
        EXPECT_EQ(failure.getSupport(), 3);
        return failure.text();
    }
    return "no error";
}

TEST(Md5Digest, ParsesHexadecimalDigitsInEitherCaseAndPrintsLowerCase) {
    const struct {
        std::string text;
        std::string printed;
    } cases[] = {
        {kDigest, kDigest},
        {"0123456789ABCDEF0123456789ABCDEF", kDigest},
        {"d41d8cd98f00b204e9800998ecf8427e", "d41d8cd98f00b204e9800998ecf8427e"},
        // 64 digits: only the first 32 count.
        {kDigest + "ffffffffffffffffffffffffffffffff", kDigest},
        {"", std::string(32, '0')},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Digest(c.text).toString(), c.printed) << c.text;
}

TEST(Md5Digest, ParsedBytesAreHighNibbleFirst) {
    // "f0" must become 240, that is 15 * 16 + 0; with the nibbles swapped it would be 15.
    Md5Digest digest("f0a10000000000000000000000000003");
    EXPECT_EQ(digest.bytes()[0], 0xf0);
    EXPECT_EQ(digest.bytes()[1], 0xa1);
    EXPECT_EQ(digest.bytes()[15], 0x03);
}

TEST(Md5Digest, EmptyTextMeansNoDigestKnown) {
    Md5Digest digest(kDigest);
    EXPECT_FALSE(digest.isZero());
    digest.parse("");
    EXPECT_TRUE(digest.isZero());
    EXPECT_EQ(digest, Md5Digest());
}

TEST(Md5Digest, WrongLengthRaisesTheSizeMessage) {
    std::string text31 = kDigest.substr(0, 31);
    EXPECT_EQ(parseFailure(text31), "MD5 string size is not 32- 31 " + text31 + "\n");
    EXPECT_EQ(parseFailure("abc"), "MD5 string size is not 32- 3 abc\n");
    // Length 33 is refused, not cut to 32, even though 64 digits are accepted.
    EXPECT_EQ(parseFailure(kDigest + "0"), "MD5 string size is not 32- 33 " + kDigest + "0\n");
}

TEST(Md5Digest, NonHexadecimalCharacterRaisesWithItsCode) {
    std::string text = kDigest;
    text[5] = 'g';
    // The character's decimal code follows it, which keeps a space recognisable as 32.
    EXPECT_EQ(parseFailure(text), "MD5 string contains non-hex symbol: g (103)\n");
    text[5] = ' ';
    EXPECT_EQ(parseFailure(text), "MD5 string contains non-hex symbol:   (32)\n");
}

TEST(Md5Digest, FailedParseLeavesTheValueUnchanged) {
    Md5Digest digest(kDigest);
    // Thirty good digits come before the bad ones, so decoding straight into the object would
    // already have overwritten fifteen bytes.
    std::string bad = "ffffffffffffffffffffffffffffffzz";
    EXPECT_THROW(digest.parse(bad), error);
    EXPECT_EQ(digest.toString(), kDigest);
}

class FileMd5Test : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setTranslator(&Messages::translate);
    }
};

TEST_F(FileMd5Test, EmptyFileHasTheDigestOfNothing) {
    std::ofstream(host("C:\\empty.msi"), std::ios::binary).close();
    EXPECT_EQ(getFileMd5("C:\\empty.msi"), std::optional<std::string>("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST_F(FileMd5Test, FileDigestCoversTheWholeContent) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // it is read.
    std::ofstream(host("C:\\abc.msi"), std::ios::binary) << "abc";
    EXPECT_EQ(getFileMd5("C:\\abc.msi"), std::optional<std::string>("900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(FileMd5Test, MissingFileOrDirectoryHasNoDigest) {
    std::filesystem::create_directories(host("C:\\somedir"));
    // No digest is an empty optional, not an error, and differs from the digest of an empty file.
    EXPECT_EQ(getFileMd5("C:\\missing.msi"), std::nullopt);
    EXPECT_EQ(getFileMd5("C:\\somedir"), std::nullopt);
}

}  // namespace
