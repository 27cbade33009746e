/*
 * Checks the one-shot MD5 against known digests, then the two file readers against content written
 * to the test machine's disk. Both readers take Windows paths, and each has its own way to report
 * a file it cannot read.
 */
#include "system/md5.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/machine_root_fixture.h"

namespace {

TEST(Md5Hex, GivesTheDigestsOfTheReferenceTexts) {
    // The last text needs its explicit length, because a plain literal would stop at the leading
    // zero byte.
    const struct {
        std::string text;
        std::string digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Hex(c.text), c.digest) << c.text;
}

class FileMd5Test : public MachineRootFixture {
protected:
    void write(const std::string& path, const std::string& content) {
        // The stream is a temporary, so the file is flushed and closed before the helper returns
        // and can be read at once.
        std::ofstream(host(path), std::ios::binary) << content;
    }
};

TEST_F(FileMd5Test, DigestOfAFileEqualsTheDigestOfItsContent) {
    std::string content;
    for (int i = 0; i < 1500; ++i) content += static_cast<char>(i % 251);  // spans several reads
    write("C:\\Windows\\TEMP\\package.msi", content);
    write("C:\\Windows\\TEMP\\empty.txt", "");
    EXPECT_EQ(getFileMd5String("C:\\Windows\\TEMP\\package.msi"), md5Hex(content));
    // Other case and forward slashes must still reach the file written above.
    EXPECT_EQ(getFileMd5String("c:/windows/temp/EMPTY.TXT"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(getFileMd5String(host("C:\\Windows\\TEMP\\empty.txt").string()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(FileMd5Test, AFileThatCannotBeReadGivesTheEmptyText) {
    EXPECT_EQ(getFileMd5String("C:\\Windows\\TEMP\\missing.bin"), "");
    // A directory counts as unreadable. The empty text cannot be mistaken for a digest, since even
    // an empty file gives 32 hex digits.
    EXPECT_EQ(getFileMd5String("C:\\Windows\\TEMP"), "");
}

TEST_F(FileMd5Test, AFileReadToDigestLaterIsReadWholeWhereItsDigestCouldBeMade) {
    std::string content;
    for (int i = 0; i < 200000; ++i) content += static_cast<char>(i % 251);  // spans several reads
    write("C:\\Windows\\TEMP\\package.msi", content);
    write("C:\\Windows\\TEMP\\empty.txt", "");
    EXPECT_EQ(readFileToDigest("c:/windows/temp/PACKAGE.MSI"), content);
    // An empty file gives an engaged optional holding "", which differs from the nullopt of a
    // failed read.
    EXPECT_EQ(readFileToDigest("C:\\Windows\\TEMP\\empty.txt"), "");
    EXPECT_EQ(readFileToDigest("C:\\Windows\\TEMP\\missing.bin"), std::nullopt);
    EXPECT_EQ(readFileToDigest("C:\\Windows\\TEMP"), std::nullopt);
}

}  // namespace
