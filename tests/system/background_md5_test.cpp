#include "system/background_md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "system/md5.h"

namespace {

std::string sampleBytes(std::size_t size) {
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// Feeds `bytes` in pieces of `pieceSize` and answers the digest.
std::string digestInPieces(BackgroundMd5& digest, const std::string& bytes, std::size_t pieceSize) {
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        digest.update(bytes.data() + at, std::min(pieceSize, bytes.size() - at));
    return digest.hex();
}

TEST(BackgroundMd5, DigestEqualsTheDigestOfAllBytesWhateverTheBlocksAndPieces) {
    struct Case {
        std::size_t blockBytes, blockCount, pieceSize, total;
    };
    const Case cases[] = {
        {64, 2, 1, 1000},      // many hand-overs, the caller often waiting for a block
        {64, 2, 64, 640},      // pieces that fill blocks exactly
        {64, 3, 1000, 10000},  // pieces spanning several blocks
        {100, 4, 7, 99},       // less than a block: digested in place
        {100, 4, 7, 0},        // nothing at all
        {1, 2, 3, 50},         // the smallest blocks
        {BackgroundMd5::kDefaultBlockBytes, BackgroundMd5::kDefaultBlockCount, 300000, 5000000},
    };
    for (const auto& c : cases) {
        const std::string bytes = sampleBytes(c.total);
        BackgroundMd5 digest(c.blockBytes, c.blockCount);
        EXPECT_EQ(digestInPieces(digest, bytes, c.pieceSize), md5Hex(bytes))
            << c.blockBytes << " x " << c.blockCount << ", pieces of " << c.pieceSize << ", " << c.total;
    }
}

TEST(BackgroundMd5, HexLeavesTheDigestRunning) {
    const std::string bytes = sampleBytes(1000);
    for (std::size_t split : {10u, 500u}) {  // before and after the thread starts
        BackgroundMd5 digest(64, 2);
        digest.update(bytes.data(), split);
        EXPECT_EQ(digest.hex(), md5Hex(bytes.substr(0, split)));
        digest.update(bytes.data() + split, bytes.size() - split);
        EXPECT_EQ(digest.hex(), md5Hex(bytes));
    }
}

TEST(BackgroundMd5, DestroyingItWithBytesStillQueuedReturns) {
    const std::string bytes = sampleBytes(100000);
    {
        BackgroundMd5 abandoned(16, 8);
        abandoned.update(bytes.data(), bytes.size());
    }
    // Destruction returned with blocks queued; the next digest works as usual.
    BackgroundMd5 digest(16, 8);
    digest.update(bytes.data(), bytes.size());
    EXPECT_EQ(digest.hex(), md5Hex(bytes));
}

}  // namespace
