/*
 * Drives the service functions against a service database inside a test machine root, with virtual
 * time in place of real waiting. Each test writes its services into the database in a chosen
 * state, makes one or more service calls, and then reads back the state, the result code and the
 * milliseconds that passed. Start and stop delays stored with a service decide how long it stays
 * pending, so the expected times can be exact. Failures show up either as a returned code or as an
 * exception carrying code, text and frames.
 */
#include "system/service_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "messages/messages.h"
#include "platform/machine/clock.h"
#include "platform/services/service_manager.h"
#include "system/log.h"
#include "system/translate.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using namespace std::chrono;

// The tests fill this by position, so the order of the fields is part of every call: in {L"Slow",
// {}, L"", SERVICE_DEMAND_START, 0, 4500} the 4500 is the stop delay. Moving or inserting a field
// would silently give those numbers another meaning, so add new ones at the end.
struct Spec {
    std::wstring name;
    std::vector<std::wstring> dependencies{};
    std::wstring group{};
    DWORD startType = SERVICE_DEMAND_START;
    DWORD startDelayMs = 0;
    DWORD stopDelayMs = 0;
    // A stop request then leaves the service in SERVICE_STOP_PENDING for good, which is how the
    // timeout tests provoke ERROR_TIMEOUT.
    bool stuckStop = false;
    DWORD waitHintMs = services::kDefaultWaitHintMs;
};

class ServiceControlTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setTranslator(&Messages::translate);
        // Puts the machine on a test clock before a service is created; the exact elapsed times
        // expected below depend on it.
        machine::setTestClock(system_clock::now());
    }

    // Writes the service straight into the database, in the given state.
    static void create(const Spec& spec, DWORD state = SERVICE_STOPPED) {
        services::updateServices([&](services::ServiceMap& database) {
            services::ServiceRecord record;
            record.name = spec.name;
            record.displayName = spec.name + L" display";
            record.binaryPath = L"C:\\Services\\" + spec.name + L".exe";
            record.dependencies = spec.dependencies;
            record.loadOrderGroup = spec.group;
            record.startType = spec.startType;
            record.startDelayMs = spec.startDelayMs;
            record.stopDelayMs = spec.stopDelayMs;
            record.stuckStop = spec.stuckStop;
            record.waitHintMs = spec.waitHintMs;
            // Both states get the same value, so the record starts at rest rather than half way
            // through a transition.
            record.state = record.settledState = state;
            // The map is keyed by serviceKey, not by the plain name, so direct access to a record
            // must go through the same function. Creating a name twice replaces the earlier
            // record.
            database[services::serviceKey(spec.name)] = record;
            return true;
        });
    }

    // Throws VServiceDoesNotExistException for an unknown name, so a mistyped service fails the
    // test instead of reading as state 0.
    static DWORD stateOf(const std::wstring& name) {
        SERVICE_STATUS status{};
        service::queryStatusService(status, name);
        return status.dwCurrentState;
    }

    // Virtual milliseconds that pass while `body` runs (Sleep moves the test clock).
    template <class Body>
    static ULONGLONG elapsedDuring(Body body) {
        const ULONGLONG before = GetTickCount64();
        // The return value of the body is dropped; callers that need it assign it to a variable
        // captured by reference.
        body();
        return GetTickCount64() - before;
    }
};

}  // namespace

TEST_F(ServiceControlTest, MissingServiceDoesNotExistAndStoppingItSucceeds) {
    EXPECT_FALSE(service::exist(L"Ghost"));
    // A missing service already counts as stopped, so the stop reports success, while the pause
    // below has no state to reach and throws.
    EXPECT_EQ(service::controlService(SERVICE_CONTROL_STOP, L"Ghost"), 0u);
    SERVICE_STATUS status{};
    EXPECT_THROW(service::queryStatusService(status, L"Ghost"), VServiceDoesNotExistException);
    EXPECT_THROW(service::controlService(SERVICE_CONTROL_PAUSE, L"Ghost"), VServiceDoesNotExistException);
    create({L"Real"});
    // Created as "Real" and found as "REAL": lookup ignores case.
    EXPECT_TRUE(service::exist(L"REAL"));
}

TEST_F(ServiceControlTest, OnlyStartingRunningAndContinuingCountAsActive) {
    const std::pair<DWORD, bool> cases[] = {
        {SERVICE_STOPPED, false}, {SERVICE_START_PENDING, true},    {SERVICE_STOP_PENDING, false},
        {SERVICE_RUNNING, true},  {SERVICE_CONTINUE_PENDING, true}, {SERVICE_PAUSE_PENDING, false},
        {SERVICE_PAUSED, false},
    };
    for (const auto& [state, active] : cases) {
        // The state number goes into the name, so each case has a service of its own, such as S1
        // for SERVICE_STOPPED.
        Spec spec{L"S" + std::to_wstring(state)};
        create(spec, state);
        services::updateServices([&](services::ServiceMap& database) {
            database.at(services::serviceKey(spec.name)).transitionEnd = ~0ull;  // pending for ever
            return true;
        });
        EXPECT_EQ(service::isActive(spec.name), active) << "state " << state;
    }
}

TEST_F(ServiceControlTest, StopThatEndsAtOnceSkipsThePendingWait) {
    create({L"Quick"}, SERVICE_RUNNING);
    // Starts at a value other than the expected 0, so a result that was never assigned cannot
    // pass.
    DWORD result = 1;
    // Zero elapsed time means that the state is looked at before the first sleep; sleeping first
    // would cost at least a second.
    EXPECT_EQ(elapsedDuring([&] { result = service::controlService(SERVICE_CONTROL_STOP, L"Quick"); }), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(stateOf(L"Quick"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(service::controlService(SERVICE_CONTROL_STOP, L"Quick"), 0u) << "stopping a stopped service";
}

TEST_F(ServiceControlTest, DelayedStopIsWaitedFor) {
    create({L"Slow", {}, L"", SERVICE_DEMAND_START, 0, 4500}, SERVICE_RUNNING);
    DWORD result = 1;
    const ULONGLONG elapsed = elapsedDuring([&] { result = service::controlService(SERVICE_CONTROL_STOP, L"Slow"); });
    EXPECT_EQ(result, 0u);
    // The status is looked at after 1000, 2000, 3000, 4000 and 5000 ms. The stop ends at 4500, so
    // the look at 5000 is the first to see it.
    EXPECT_EQ(elapsed, 5000u) << "looks once a second while the stop is under way";
    EXPECT_EQ(stateOf(L"Slow"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceControlTest, StuckStopTimesOutAfterTheWaitHintAndTwoMinutes) {
    // wait hint, then the virtual time until giving up: sleeps of a tenth of the hint, clamped to
    // 1..10 s, until more than hint + 120 s (at most 600 s) passed without progress.
    const std::pair<DWORD, ULONGLONG> cases[] = {{2000, 123000}, {5000, 126000}, {200000, 330000}, {900000, 610000}};
    // For a hint of 2000 the tenth is 200 ms, raised to 1 s, and the limit is 122 s; only the
    // sleep ending at 123 s is past it. For 200000 the tenth is 20 s, cut to 10 s, and the limit
    // of 320 s is passed at 330 s. For 900000 the sum would be 1020 s, so the cap of 600 s applies
    // and the wait ends at 610 s.
    for (const auto& [waitHint, expectedElapsed] : cases) {
        const std::wstring name = L"Stuck" + std::to_wstring(waitHint);
        create({name, {}, L"", SERVICE_DEMAND_START, 0, 0, true, waitHint}, SERVICE_RUNNING);
        DWORD result = 0;
        const ULONGLONG elapsed = elapsedDuring([&] { result = service::controlService(SERVICE_CONTROL_STOP, name); });
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_TIMEOUT)) << "wait hint " << waitHint;
        EXPECT_EQ(elapsed, expectedElapsed) << "wait hint " << waitHint;
        // Giving up changes nothing in the service: it is still stopping when the call returns.
        EXPECT_EQ(stateOf(name), static_cast<DWORD>(SERVICE_STOP_PENDING));
    }
}

TEST_F(ServiceControlTest, FailedWaitDumpsTheStatusOnlyWithDiagnostics) {
    create({L"StuckA", {}, L"", SERVICE_DEMAND_START, 0, 0, true}, SERVICE_RUNNING);
    create({L"StuckB", {}, L"", SERVICE_DEMAND_START, 0, 0, true}, SERVICE_RUNNING);
    service::controlService(SERVICE_CONTROL_STOP, L"StuckA");
    // This check has to come before diagnostics are switched on, since the dump from the second
    // stop would make it fail.
    EXPECT_EQ(getLogMemoryBufferText().find("Current State"), std::string::npos);

    service::setServiceDiagnostics(true);
    // Uses a second service because StuckA is already in SERVICE_STOP_PENDING from the first call.
    service::controlService(SERVICE_CONTROL_STOP, L"StuckB");
    const std::string log = getLogMemoryBufferText();
    EXPECT_NE(log.find("controlService fail"), std::string::npos) << log;
    // State 3 is SERVICE_STOP_PENDING, in which no controls are accepted, hence 0x0. The wait hint
    // is the default from Spec, as StuckB sets none.
    for (const char* line : {"  Service Type: 0x10", "  Controls Accepted: 0x0", "  Current State: 3", "  Exit Code: 0",
                             "  Service Specific Exit Code: 0", "  Check Point: 1", "  Wait Hint: 2000"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
}

TEST_F(ServiceControlTest, ControlThatFindsItsTargetStateReturnsAtOnce) {
    create({L"Paused"}, SERVICE_PAUSED);
    DWORD result = 1;
    // The service is paused before the request, so the target is met without a sleep and the
    // result is success, not an error about the state.
    EXPECT_EQ(elapsedDuring([&] { result = service::controlService(SERVICE_CONTROL_PAUSE, L"Paused"); }), 0u);
    EXPECT_EQ(result, 0u);
}

TEST_F(ServiceControlTest, StartWaitsUntilRunning) {
    create({L"Slow", {}, L"", SERVICE_DEMAND_START, 2500});
    int result = -5;
    const ULONGLONG elapsed = elapsedDuring([&] { result = service::startService(L"Slow"); });
    EXPECT_EQ(result, 0);
    // The start delay of 2500 ms lies between the looks at 2000 and 3000 ms, so the wait is
    // rounded up to the next whole second.
    EXPECT_EQ(elapsed, 3000u);
    EXPECT_EQ(stateOf(L"Slow"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(service::startService(L"Slow"), 0) << "starting a running service";
}

TEST_F(ServiceControlTest, StartingAPausedServiceContinuesIt) {
    create({L"Paused"}, SERVICE_PAUSED);
    // Windows refuses to start a paused service because it counts as already running, so reaching
    // SERVICE_RUNNING takes a continue request instead.
    EXPECT_EQ(service::startService(L"Paused"), 0);
    EXPECT_EQ(stateOf(L"Paused"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceControlTest, StartingAServiceThatIsStoppingWaitsForTheStopFirst) {
    create({L"Stopping", {}, L"", SERVICE_DEMAND_START, 0, 3000}, SERVICE_RUNNING);
    SERVICE_STATUS status{};
    {
        servicemanager manager(SC_MANAGER_CONNECT);
        ServiceHandle handle(OpenServiceW(manager.handle(), L"Stopping", SERVICE_ALL_ACCESS));
        // Sends the stop through the plain Windows call, because service::controlService would
        // wait until the stop is over and leave nothing pending for the start to meet.
        ASSERT_TRUE(ControlService(handle.get(), SERVICE_CONTROL_STOP, &status));
    }
    // Makes sure the stop is still under way; otherwise the start below would meet a stopped
    // service and the test would prove nothing.
    ASSERT_EQ(stateOf(L"Stopping"), static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(service::startService(L"Stopping"), 0);
    EXPECT_EQ(stateOf(L"Stopping"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceControlTest, StartOfADisabledServiceRaisesWithItsFrame) {
    create({L"Off", {}, L"", SERVICE_DISABLED});
    try {
        service::startService(L"Off");
        // Reached only if the start returns normally, which must count as a failure here.
        FAIL() << "no exception";
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
        EXPECT_NE(failure.text().find(L"StartService 'Off'"), std::wstring::npos);
        // Has to be an ASSERT: calling back() on an empty list of frames is undefined behaviour.
        ASSERT_FALSE(failure.frames().empty());
        EXPECT_EQ(failure.frames().back().context, L"startService(Off)");
    }
}

TEST_F(ServiceControlTest, StopTakesActiveDependentsDownFirstAndReportsThem) {
    // Leaf needs Left, and both Left and Right need Root. Idle needs Root as well but is stopped,
    // so it must be neither reported nor started later.
    create({L"Root"}, SERVICE_RUNNING);
    create({L"Left", {L"Root"}}, SERVICE_RUNNING);
    create({L"Leaf", {L"Left"}}, SERVICE_RUNNING);
    create({L"Right", {L"Root"}}, SERVICE_RUNNING);
    create({L"Idle", {L"Root"}});
    std::vector<std::pair<int, std::wstring>> calls;
    // Captures nothing and gets the vector through the data pointer, so the pointer passed to
    // startStopService must be of exactly the type cast to here.
    auto record = [](int phase, const std::wstring& name, void* data) {
        static_cast<std::vector<std::pair<int, std::wstring>>*>(data)->emplace_back(phase, name);
    };
    std::list<std::wstring> stopped;
    service::startStopService(L"Root", false, nullptr, nullptr, record, &calls, &stopped);

    // Leaf comes before Left because a service can only stop once those that depend on it are
    // down.
    EXPECT_EQ(stopped, (std::list<std::wstring>{L"Leaf", L"Left", L"Right"}));
    for (const wchar_t* name : {L"Root", L"Left", L"Leaf", L"Right", L"Idle"})
        EXPECT_EQ(stateOf(name), static_cast<DWORD>(SERVICE_STOPPED)) << name;
    // The callback hears only of the service named in the call; the dependents appear just in the
    // list.
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::wstring>>{{0, L"Root"}, {2, L"Root"}}));

    // The restart of the installation engine: start it, then what was stopped with it.
    service::startStopService(L"Root", true);
    // Leaf is first in the list, and it cannot run without Left. Left is therefore up by the time
    // its own turn comes, and starting a running service succeeds.
    for (const std::wstring& name : stopped) service::startStopService(name, true);
    for (const wchar_t* name : {L"Root", L"Left", L"Leaf", L"Right"})
        EXPECT_EQ(stateOf(name), static_cast<DWORD>(SERVICE_RUNNING)) << name;
    EXPECT_EQ(stateOf(L"Idle"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceControlTest, StopOfAPausedServiceStopsIt) {
    create({L"Paused"}, SERVICE_PAUSED);
    // The service goes from paused to stopped without having to be continued by the caller.
    service::startStopService(L"Paused", false);
    EXPECT_EQ(stateOf(L"Paused"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceControlTest, StartWithAGroupDependencyStartsTheGroupNotAServiceNamedLikeIt) {
    create({L"Disk", {}, L"Storage"});
    create({L"Web", {L"Disk", L"+Storage"}});
    std::list<std::wstring> dependencies;
    service::serviceDependencies(dependencies, L"Web");
    // The leading + marks a load order group and stays in the list, which lets callers tell a
    // group from a service.
    EXPECT_EQ(dependencies, (std::list<std::wstring>{L"Disk", L"+Storage"}));

    // Disk is the one member of the group Storage and no service bears that name, so treating the
    // entry as a service would fail the start.
    service::startStopService(L"Web", true);
    EXPECT_EQ(stateOf(L"Web"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(stateOf(L"Disk"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceControlTest, StuckStopRaisesFromStartStopService) {
    create({L"Stuck", {}, L"", SERVICE_DEMAND_START, 0, 0, true}, SERVICE_RUNNING);
    try {
        service::startStopService(L"Stuck", false);
        FAIL() << "no exception";
    } catch (const vosexception& failure) {
        // controlService returns the timeout as a value; startStopService turns the same code into
        // an exception that names the service.
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_TIMEOUT));
        EXPECT_NE(failure.text().find(L"Stop service Stuck"), std::wstring::npos) << failure.text();
    }
}

TEST_F(ServiceControlTest, ConfigurationLongerThanTheFirstBufferIsRead) {
    // The group name contains a space and the last name has 150 characters, so the list must be
    // split at its terminators and not be cut short.
    Spec spec{L"Long", {L"First", L"+Second group", std::wstring(150, L'd')}};
    create(spec);
    services::updateServices([&](services::ServiceMap& database) {
        database.at(services::serviceKey(L"Long")).binaryPath = L"C:\\" + std::wstring(400, L'x') + L".exe";
        return true;
    });

    std::list<std::wstring> dependencies;
    service::serviceDependencies(dependencies, L"Long");
    EXPECT_EQ(dependencies, (std::list<std::wstring>{L"First", L"+Second group", std::wstring(150, L'd')}));
    EXPECT_EQ(service::serviceDisplayName(L"Long"), L"Long display");
    // The strings of the configuration lie in the same buffer as the structure, so config must
    // stay alive while lpBinaryPathName is read.
    const service::ServiceConfigPtr config = service::queryServiceConfig(L"Long");
    // 3 characters for C:\, 400 for the name and 4 for .exe make 407, so a truncated path would be
    // noticed.
    EXPECT_EQ(std::wstring(config->lpBinaryPathName).size(), 407u);
    EXPECT_THROW(service::serviceDisplayName(L"Ghost"), VServiceDoesNotExistException);
}

TEST_F(ServiceControlTest, DependentsAreListedFromTheFirstSmallBuffer) {
    create({L"Root"}, SERVICE_RUNNING);
    for (int i = 0; i < 5; ++i)
        create({L"Dependent" + std::to_wstring(i), {L"Root"}}, i % 2 ? SERVICE_STOPPED : SERVICE_RUNNING);
    // The entry put in beforehand must survive: dependentServices appends to the list and does not
    // clear it.
    std::list<std::wstring> active{L"before"};
    service::dependentServices(active, L"Root", SERVICE_ACTIVE);
    // Even numbers were created running and odd ones stopped, so SERVICE_ACTIVE leaves 0, 2 and 4.
    EXPECT_EQ(active, (std::list<std::wstring>{L"before", L"Dependent0", L"Dependent2", L"Dependent4"}));
}

TEST_F(ServiceControlTest, ManagerForAnotherMachineRaises) {
    EXPECT_THROW(servicemanager(SC_MANAGER_CONNECT, L"\\\\ELSEWHERE"), vosexception);
    // The largest 32-bit value must come out unsigned and not as -1.
    EXPECT_EQ(service::decimalText(4294967295ull), L"4294967295");
    EXPECT_EQ(service::decimalText(0), L"0");
}
