// The brake on guessing passwords, on a clock the test moves: how long a client waits after each
// failure, by address and by account, and what makes it forget.
#include "installer/web/gate/login_brake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

class LoginBrakeTest : public ::testing::Test {
protected:
    std::uint64_t now_ = 5000;
    LoginBrake brake_{[this] { return now_; }};
};

TEST_F(LoginBrakeTest, WaitGrowsWithEachFailureUpToALockOut) {
    // The wait after the n-th failure in a row from one address.
    const std::uint64_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 900000, 900000};
    unsigned failures = 0;
    for (const std::uint64_t wait : expected) {
        ++failures;
        EXPECT_EQ(brake_.failed("192.0.2.7", "admin" + std::to_string(failures)), failures);
        EXPECT_EQ(brake_.waitBefore("192.0.2.7", "someone"), wait) << failures;
        now_ += wait;
        EXPECT_EQ(brake_.waitBefore("192.0.2.7", "someone"), 0u) << failures;
    }
}

TEST_F(LoginBrakeTest, OneAccountIsBrakedFromEveryAddress) {
    for (int i = 0; i < 4; ++i) brake_.failed("192.0.2." + std::to_string(i), "HOST\\Administrator");
    EXPECT_EQ(brake_.waitBefore("198.51.100.1", "administrator"), 1000u);
    EXPECT_EQ(brake_.waitBefore("198.51.100.1", "other\\ADMINISTRATOR"), 1000u);
    EXPECT_EQ(brake_.waitBefore("198.51.100.1", "deputy"), 0u);
    EXPECT_EQ(brake_.waitBefore("192.0.2.1", "deputy"), 0u);  // one failure from that address
}

TEST_F(LoginBrakeTest, SuccessOrAQuietHourForgetsTheFailures) {
    for (int i = 0; i < 5; ++i) brake_.failed("192.0.2.7", "admin");
    now_ += 2000;
    brake_.succeeded("192.0.2.7", "admin");
    EXPECT_EQ(brake_.failed("192.0.2.7", "admin"), 1u);

    for (int i = 0; i < 9; ++i) brake_.failed("192.0.2.8", "deputy");
    now_ += LoginBrake::kForgetMilliseconds;
    EXPECT_EQ(brake_.waitBefore("192.0.2.8", "deputy"), 0u);
    EXPECT_EQ(brake_.failed("192.0.2.8", "deputy"), 1u);
}

TEST_F(LoginBrakeTest, AFloodOfAddressesKeepsBoundedRecords) {
    for (std::size_t i = 0; i <= LoginBrake::kMostRecords; ++i) {
        brake_.failed("a" + std::to_string(i), "n" + std::to_string(i));
        ++now_;
    }
    // The stalest went to make room; the latest is still counted.
    EXPECT_EQ(brake_.failed("a0", "x"), 1u);
    EXPECT_EQ(brake_.failed("a" + std::to_string(LoginBrake::kMostRecords), "y"), 2u);
}

}  // namespace
