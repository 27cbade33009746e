#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "platform/api/win_bcrypt.h"

namespace {

TEST(BCryptGenRandomTest, OnlyTheSystemGeneratorIsNamedAndABufferIsNeeded) {
    unsigned char byte = 0;
    const struct {
        const char* what;
        BCRYPT_ALG_HANDLE algorithm;
        PUCHAR buffer;
        ULONG size;
        ULONG flags;
        NTSTATUS status;
    } cases[] = {
        {"the system generator", nullptr, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG, STATUS_SUCCESS},
        {"nothing to fill", nullptr, nullptr, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG, STATUS_SUCCESS},
        {"no buffer", nullptr, nullptr, 4, BCRYPT_USE_SYSTEM_PREFERRED_RNG, STATUS_INVALID_PARAMETER},
        {"an algorithm handle", &byte, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG, STATUS_INVALID_PARAMETER},
        {"no flags", nullptr, &byte, 1, 0, STATUS_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BCryptGenRandom(c.algorithm, c.buffer, c.size, c.flags), c.status) << c.what;
}

TEST(BCryptGenRandomTest, FillsLargeBuffersWithBytesThatDoNotRepeat) {
    // More than one read of the kernel's generator may give at once.
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        std::string bytes(1 << 20, '\0');
        ASSERT_EQ(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()),
                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG),
                  STATUS_SUCCESS);
        // The last kilobyte filled too: not left at zero.
        EXPECT_NE(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
