/*
 * Checks that LogManager passes a formatted message both to the process log and to the handlers
 * registered with it. The process log gets a mapped level, while handlers get the level as it was
 * sent. The manager is one shared instance, so the fixture takes its handlers out again after each
 * test.
 */
#include "system/log_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "system/log.h"
#include "system/text.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class RecordingHandler : public ILogHandler {
public:
    using ILogHandler::log;
    // Keeps the level unmapped: a message sent with 3 is recorded as 3, although the process log
    // treats it as level 0.
    void log(int level, const std::wstring& text) override { received.emplace_back(level, text); }
    std::vector<std::pair<int, std::wstring>> received;
};

class ThrowingHandler : public ILogHandler {
public:
    using ILogHandler::log;
    void log(int, const std::wstring&) override { throw std::runtime_error("handler failed"); }
};

class LogManagerTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setLogThreshold(LogOutput::console, -1);
    }
    // The manager outlives the test, so each handler is removed before it is deleted, or the
    // manager would keep a dangling pointer. A handler the test has already removed is removed a
    // second time here, which removeHandler must accept.
    void TearDown() override {
        for (ILogHandler* handler : added_) {
            LogManager::instance().removeHandler(handler);
            delete handler;
        }
        MachineRootFixture::TearDown();
    }

    template <typename Handler>
    Handler& add() {
        // The fixture owns the handler from here on; the returned reference is valid until
        // TearDown.
        auto* handler = new Handler;
        added_.push_back(handler);
        LogManager::instance().addHandler(handler);
        return *handler;
    }

private:
    std::vector<ILogHandler*> added_;
};

TEST_F(LogManagerTest, WindowsLayerLevelsMapToLogLevels) {
    // Levels 3 to 5 become 0, the most visible. Values outside 1 to 5, such as 0, 6 and -1, fall
    // to 2, which is detail.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 2}, {-1, 2}};
    for (const auto& [windowsLevel, logLevel] : cases)
        EXPECT_EQ(ZOLog::logLevelOf(windowsLevel), logLevel) << windowsLevel;
}

TEST_F(LogManagerTest, LevelFourReachesTheConsoleAndLevelTwoOnlyTheFile) {
    std::filesystem::create_directories(host("C:\\logs"));
    openLogFile("C:\\logs\\zolvane3.log", true);
    // At threshold 0 the console takes level 0 alone. Level 4 maps to 0 and is shown; level 2
    // stays 2 and goes to the file.
    setLogThreshold(LogOutput::console, 0);
    testing::internal::CaptureStdout();
    LogManager::instance().log(4, L"service %d stopped", 7);
    LogManager::instance().log(2, L"detail only");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "service 7 stopped\n");
    EXPECT_EQ(getNotifyBufferText(), "service 7 stopped\n");

    std::ifstream in(host("C:\\logs\\zolvane3.log"), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    // The "] " is the end of the timestamp, so the message must follow it directly.
    EXPECT_NE(file.find("] service 7 stopped\n"), std::string::npos) << file;
    EXPECT_NE(file.find("] detail only\n"), std::string::npos) << file;
}

TEST_F(LogManagerTest, WideTextIsLoggedAsUtf8) {
    LogManager::instance().logText(1, L"caf\u00e9 \u65e5\u672c");
    EXPECT_EQ(getNotifyBufferText(), "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n");
}

TEST_F(LogManagerTest, HandlersGetMessagesInRegistrationOrderAfterTheSystemHandler) {
    RecordingHandler& first = add<RecordingHandler>();
    RecordingHandler& second = add<RecordingHandler>();
    LogManager::instance().log(1, L"%d-%d", 1, 2);
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0], std::make_pair(1, std::wstring(L"1-2")));
    EXPECT_EQ(second.received, first.received);
    EXPECT_EQ(getNotifyBufferText(), "1-2\n");
}

TEST_F(LogManagerTest, ExceptionIsLoggedAsItsMessageWithoutFrames) {
    RecordingHandler& recorder = add<RecordingHandler>();
    vexception failure(L"it broke", VExceptionFrame{L"copying", "VFile::copy", 12});
    // Neither this frame nor the first one may appear in the logged text.
    failure.addFrame(VExceptionFrame{L"installing", "Installer::run", 40});
    LogManager::instance().logException(3, failure);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0], std::make_pair(3, std::wstring(L"it broke")));
    EXPECT_EQ(getNotifyBufferText(), "it broke\n");
}

TEST_F(LogManagerTest, FailingHandlerNeitherEscapesNorStopsTheOthers) {
    // Registered before the recorder, so the recorder gets its messages only if the manager goes
    // on after the exception.
    add<ThrowingHandler>();
    RecordingHandler& recorder = add<RecordingHandler>();
    EXPECT_NO_THROW(LogManager::instance().log(1, L"still delivered"));
    EXPECT_NO_THROW(LogManager::instance().logException(1, vexception(L"also delivered")));
    EXPECT_EQ(recorder.received.size(), 2u);
}

TEST_F(LogManagerTest, RemovedHandlerGetsNothingMore) {
    RecordingHandler& recorder = add<RecordingHandler>();
    LogManager::instance().removeHandler(&recorder);
    LogManager::instance().log(1, L"after removal");
    EXPECT_TRUE(recorder.received.empty());
}

// The throw leaves the guarded part, the closing macro logs the failure, and control goes on to
// the line after it, which sets the flag.
void operationThatGoesOn(bool& reachedEnd) {
    ZO_WIN_TRY
    throwOsError(L"service", 1060, VExceptionFrame{L"", "stopService", 7});
    ZO_WIN_CATCH_LOG(L"stopping the service")
    reachedEnd = true;
}

TEST_F(LogManagerTest, LoggingGuardLogsTheFailureAndGoesOn) {
    bool reachedEnd = false;
    operationThatGoesOn(reachedEnd);
    EXPECT_TRUE(reachedEnd);
    std::string message = cstr(systemErrorText(1060, L"service"));
    // No log file is open in this test, so the text waits in the memory buffer.
    EXPECT_NE(getLogMemoryBufferText().find(message), std::string::npos);
}

}  // namespace
