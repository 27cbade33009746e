// The "service-control" action against the emulated service control manager: start with the
// services depended on, stop with the running dependents, restart bringing the dependents back
// in the order they were stopped, and the failure contract.
#include "installer/engine/service_control_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/services/service_manager.h"
#include "system/error.h"
#include "system/service_control.h"
#include "system/text.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/files.h"

namespace {

class ServiceControlActionTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        machine::setTestClock(std::chrono::system_clock::now());  // pending states pass at once
    }

    void TearDown() override {
        machine::clearTestClock();
        EngineFixture::TearDown();
    }

    // A service written straight into the database; starting it takes a second of the test
    // clock, so the start ticks tell the order of starts.
    static void create(const std::wstring& name, std::vector<std::wstring> dependencies, DWORD state) {
        services::updateServices([&](services::ServiceMap& database) {
            services::ServiceRecord record;
            record.name = name;
            record.displayName = name + L" display";
            record.binaryPath = L"C:\\Services\\" + name + L".exe";
            record.dependencies = std::move(dependencies);
            record.startDelayMs = 1000;
            record.state = record.settledState = state;
            database[services::serviceKey(name)] = record;
            return true;
        });
    }

    static services::ServiceRecord record(const std::wstring& name) {
        services::ServiceRecord found;
        services::readServices(
            [&](const services::ServiceMap& database) { found = database.at(services::serviceKey(name)); });
        return found;
    }

    static DWORD stateOf(const std::wstring& name) {
        SERVICE_STATUS status{};
        service::queryStatusService(status, name);
        return status.dwCurrentState;
    }

    // The services in the order they were last started.
    static std::vector<std::wstring> startOrder(std::vector<std::wstring> names) {
        std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
            return record(a).transitionStart < record(b).transitionStart;
        });
        return names;
    }
};

TEST_F(ServiceControlActionTest, StartBringsUpWhatTheServiceDependsOn) {
    create(L"Db", {}, SERVICE_STOPPED);
    create(L"Panel", {L"Db"}, SERVICE_STOPPED);
    EXPECT_EQ(action("<service-control name='Panel' action='start'/>")->Perform(), 0);
    EXPECT_EQ(stateOf(L"Panel"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(stateOf(L"Db"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_NE(logged().find("Package action: ServiceControl, package: sample, exec time: "), std::string::npos);
}

TEST_F(ServiceControlActionTest, StopTakesTheRunningDependentsDownFirst) {
    create(L"Db", {}, SERVICE_RUNNING);
    create(L"Panel", {L"Db"}, SERVICE_RUNNING);
    EXPECT_EQ(action("<service-control name='Db' action='stop'/>")->Perform(), 0);
    EXPECT_EQ(stateOf(L"Db"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stateOf(L"Panel"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_NE(logged().find(" sec. desc: name='Db', action='stop'"), std::string::npos);
}

// Services whose programs write their starts and stops into a journal: the order the service
// manager stopped and started them, seen from the services themselves. A start line carries the
// program's process id: programs started one after the other may write in either order, but
// their ids follow the order they were started in.
class ServiceProgramsTest : public EngineFixture {
protected:
    void TearDown() override {
        for (const std::wstring& name : created_) {
            try {
                service::startStopService(name, false);
            } catch (...) {  // a test that failed midway: its programs must still end
            }
        }
        EngineFixture::TearDown();
    }

    void create(const std::wstring& name, std::vector<std::wstring> dependencies) {
        const std::string journal = (root_ / "journal").string();
        const std::string narrow(name.begin(), name.end());
        services::updateServices([&](services::ServiceMap& database) {
            services::ServiceRecord record;
            record.name = name;
            record.dependencies = std::move(dependencies);
            record.runProgram = true;
            record.binaryPath =
                wstr("trap 'echo stop " + narrow + " >> \"" + journal + "\"; exit 0' TERM; echo start " + narrow +
                     " $$ >> \"" + journal + "\"; while :; do sleep 0.05; done");
            database[services::serviceKey(name)] = record;
            return true;
        });
        service::startStopService(name, true);
        created_.insert(created_.begin(), name);
        waitForEntries("start", entries("start").size() + 1);
    }

    // A started program writes its line a moment after the service manager reports it running:
    // waits (a bounded time) until the journal holds `count` lines of `word`.
    void waitForEntries(const std::string& word, size_t count) {
        for (int tries = 0; tries < 200 && entries(word).size() < count; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The names of the journal's lines that begin with `word`, from line `from` on.
    std::vector<std::string> entries(const std::string& word, size_t from = 0) {
        std::vector<std::string> names;
        std::istringstream lines(testsupport::readFile(root_ / "journal"));
        std::string line;
        for (size_t index = 0; std::getline(lines, line); ++index)
            if (index >= from && line.rfind(word + " ", 0) == 0) names.push_back(line.substr(word.size() + 1));
        return names;
    }

    // The services started from line `from` of the journal on, in the order they were started.
    std::vector<std::string> startedInOrder(size_t from) {
        std::vector<std::pair<long, std::string>> starts;
        for (const std::string& entry : entries("start", from)) {
            const size_t blank = entry.rfind(' ');
            starts.emplace_back(std::stol(entry.substr(blank + 1)), entry.substr(0, blank));
        }
        std::sort(starts.begin(), starts.end());
        std::vector<std::string> names;
        for (const auto& start : starts) names.push_back(start.second);
        return names;
    }

    std::vector<std::wstring> created_;
};

TEST_F(ServiceProgramsTest, RestartStartsTheStoppedDependentsAgainInTheOrderTheyWereStopped) {
    create(L"Web", {});
    for (const wchar_t* name : {L"Php", L"Mail", L"Stats"}) create(name, {L"Web"});
    service::startStopService(L"Stats", false);
    waitForEntries("stop", 1);
    const size_t before = entries("start").size() + entries("stop").size();

    const size_t startsBefore = entries("start").size();
    EXPECT_EQ(action("<service-control name='Web' action='restart'/>")->Perform(), 0);
    waitForEntries("start", startsBefore + 3);
    waitForEntries("stop", 1 + 3);
    const std::vector<std::string> stopped = entries("stop", before);
    const std::vector<std::string> started = startedInOrder(before);
    ASSERT_EQ(stopped.size(), 3u) << "the two running dependents, then the service";
    EXPECT_EQ(stopped.back(), "Web");
    std::vector<std::string> expected{"Web"};
    expected.insert(expected.end(), stopped.begin(), stopped.end() - 1);
    EXPECT_EQ(started, expected) << "Stats was not running and stays stopped";
    EXPECT_FALSE(service::isActive(L"Stats"));
}

TEST_F(ServiceControlActionTest, AFailureIsReportedAndGives1064) {
    auto start = action("<service-control name='Ghost' action='start'/>");
    EXPECT_EQ(start->Perform(), 1064);
    const std::string log = logged();
    EXPECT_NE(log.find("Failed service operation: "), std::string::npos) << log;
    EXPECT_NE(log.find("Perform start of service 'Ghost'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Package action: ServiceControl"), std::string::npos) << "no action line after a failure";
    EXPECT_NE(ReportError::collected_log().find("Failed service operation: "), std::string::npos);
}

TEST_F(ServiceControlActionTest, OnlyStartStopAndRestartAreRead) {
    try {
        action("<service-control name='Web' action='pause'/>");
        FAIL() << "read";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorInternal);
        EXPECT_EQ(failure.text(), "Unknown type of service action pause\n");
    }
    EXPECT_FALSE(service::serviceDiagnostics());
    EXPECT_THROW(action("<service-control name='Web' action='Restart'/>"), error) << "the case counts";
}

TEST_F(ServiceControlActionTest, ReadingAnActionSwitchesOnTheStatusDetails) {
    EXPECT_FALSE(service::serviceDiagnostics());
    action("<service-control name='Web' action='restart'/>");
    EXPECT_TRUE(service::serviceDiagnostics());
}

}  // namespace
