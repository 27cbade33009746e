#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/api/windows.h"

namespace {

TEST(SystemRandomTest, FillsTheWholeBufferWithBytesThatDoNotRepeat) {
    // 100,000 bytes in one call: more than one read of the host's source may give at once.
    std::vector<UCHAR> first(100000), second(100000);
    ASSERT_EQ(BCryptGenRandom(nullptr, first.data(), static_cast<ULONG>(first.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              0);
    ASSERT_EQ(
        BCryptGenRandom(nullptr, second.data(), static_cast<ULONG>(second.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG), 0);
    EXPECT_NE(first, second);
    // Every byte value shows up in the tail too: the buffer is filled to its end.
    EXPECT_EQ(std::set<UCHAR>(first.end() - 20000, first.end()).size(), 256u);
}

TEST(SystemRandomTest, RefusesWhatItDoesNotProvide) {
    UCHAR byte = 0;
    int algorithm = 0;
    const struct {
        BCRYPT_ALG_HANDLE algorithm;
        PUCHAR buffer;
        ULONG length;
        ULONG flags;
        NTSTATUS expected;
    } cases[] = {
        {&algorithm, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG, STATUS_INVALID_HANDLE},
        {nullptr, &byte, 1, 0, STATUS_INVALID_PARAMETER},
        {nullptr, nullptr, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG, STATUS_INVALID_PARAMETER},
        {nullptr, nullptr, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG, 0},
    };
    for (const auto& c : cases) {
        const NTSTATUS status = BCryptGenRandom(c.algorithm, c.buffer, c.length, c.flags);
        EXPECT_EQ(status, c.expected) << c.length << " " << c.flags;
        EXPECT_EQ(BCRYPT_SUCCESS(status), c.expected == 0);
    }
}

}  // namespace
