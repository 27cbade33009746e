// The "sleep" action: how its duration is read, and that a pause it cannot read is no pause.
#include "installer/engine/sleep_action.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/clock.h"
#include "tests/installer/engine/engine_fixture.h"

namespace {

// The test clock goes in after the base fixture is set up and comes out before the base is torn
// down, so the base steps at both ends run without it.
class SleepActionTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // GetTickCount64 then advances by exactly the pause, which lets the tests compare elapsed
        // time for equality instead of allowing a tolerance.
        machine::setTestClock(std::chrono::system_clock::now());  // a pause moves the test clock
    }

    void TearDown() override {
        machine::clearTestClock();
        EngineFixture::TearDown();
    }
};

TEST_F(SleepActionTest, PausesTheNumberAtTheStartOfTheDuration) {
    // Reading stops at the first character that is no digit, so "500ms" gives 500, and a leading
    // plus is accepted. Zero is a valid duration: it pauses nothing, yet must not log the
    // complaint about an unreadable one.
    const std::pair<const char*, int> cases[] = {{"2500", 2500}, {"500ms", 500}, {"+20", 20}, {"0", 0}};
    for (const auto& [text, milliseconds] : cases) {
        auto sleep = action(std::string("<sleep duration='") + text + "'/>");
        const ULONGLONG before = GetTickCount64();
        EXPECT_EQ(sleep->Perform(), 0);
        EXPECT_EQ(GetTickCount64() - before, static_cast<ULONGLONG>(milliseconds)) << text;
        const std::string log = logged();
        EXPECT_NE(log.find("desc: duration = " + std::to_string(milliseconds) + " ms."), std::string::npos) << log;
        EXPECT_EQ(log.find("Pause duration"), std::string::npos) << text;
    }
    action("<sleep duration='2500'/>")->Perform();
    EXPECT_NE(logged().find("Package action: Sleep, package: sample, exec time: 2.5 sec. desc: duration = 2500 ms."),
              std::string::npos);
}

TEST_F(SleepActionTest, NegativeOrUnreadableDurationsPauseNothingAndSaySo) {
    // 2147483648 is one above the largest signed 32-bit number. It is refused as a whole, neither
    // wrapped to a negative value nor cut down to the limit.
    for (const char* text : {"-1", "-5000", "soon", "", "99999999999", "2147483648"}) {
        auto sleep = action(std::string("<sleep duration='") + text + "'/>");
        const ULONGLONG before = GetTickCount64();
        EXPECT_EQ(sleep->Perform(), 0);
        EXPECT_EQ(GetTickCount64() - before, 0u) << text << ": never a wait of weeks";
        const std::string log = logged();
        EXPECT_NE(log.find(std::string("Pause duration '") + text + "' is no count of milliseconds; pausing 0 ms"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("desc: duration = 0 ms."), std::string::npos);
    }
    // The largest accepted value is read back without Perform. A missing attribute, unlike an
    // empty one, already fails while the action is being made.
    EXPECT_EQ(dynamic_cast<Action_Sleep&>(*action("<sleep duration='2147483647'/>")).getDuration(), 2147483647);
    EXPECT_THROW(action("<sleep/>"), tinybind::err);
}

}  // namespace
