/*
 * Drives the emulated Windows service calls end to end and compares return values, error codes,
 * states and stored records with what Windows callers expect. A test makes its services through
 * the fixture, which creates them by the Win32 call and then sets emulation-only behaviour such as
 * delays directly in the database. Most timing comes from a test clock that the tests move by
 * hand, while the tests that run real programs clear it and poll in real time. Later tests go
 * below the calls: they edit record files behind the emulation's back, and fork processes that
 * change the database together or are killed midway.
 */
#include "platform/services/service_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/clock.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using namespace std::chrono;
using testsupport::eventually;  // real time, bounded: a program service runs on its own clock
using testsupport::readFile;
using testsupport::writeFile;

// How a test service is made: its Windows configuration and how the emulation lets it behave.
struct Spec {
    // Also serves as the display name, since create() passes none. Record lookups turn it into a
    // key with serviceKey(), so its case does not matter.
    std::wstring name;
    // Build it with an explicit length, as in std::wstring(L"Base\0", 5): a conversion from a
    // plain literal stops at the first NUL and would lose every later entry.
    std::wstring dependencies{};  // double-NUL list without the final NUL, e.g. L"A\0B\0"
    // Load order group the service belongs to. Another service depends on the whole group by
    // listing its name with a leading plus sign.
    std::wstring group{};
    DWORD startType = SERVICE_DEMAND_START;
    // Milliseconds of test clock spent in SERVICE_START_PENDING, counted only once the
    // dependencies are running. Zero makes the service run as soon as it is started.
    DWORD startDelayMs = 0;
    DWORD stopDelayMs = 0;
    // The service accepts the stop but then stays in SERVICE_STOP_PENDING however far the clock
    // moves.
    bool stuckStop = false;
    bool acceptsPause = true;
};

// Holds one manager handle per test and each service handle that open() gave out. Handles matter
// here beyond leaks, because a service marked for deletion stays as long as one is open.
class ServiceManagerTest : public MachineRootFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, since the manager and all records live in the machine root
        // it prepares.
        MachineRootFixture::SetUp();
        // Pins the emulation's time, so that a pending start or stop ends only when a test
        // advances the clock and not because the test ran slowly.
        machine::setTestClock(system_clock::now());
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        // Handles are closed before the base class tears down the machine they belong to. A test
        // that closes tracked handles itself must also clear the list, or they would be closed
        // twice here.
        for (SC_HANDLE handle : handles_) CloseServiceHandle(handle);
        CloseServiceHandle(manager_);
        MachineRootFixture::TearDown();
    }

    // Makes a service in two steps: the Win32 call stores the ordinary configuration, then a
    // direct database change adds what that call has no parameter for. The closing NUL is appended
    // here, so an empty dependencies field becomes an empty list.
    void create(const Spec& spec) {
        const std::wstring dependencies = spec.dependencies + L'\0';
        SC_HANDLE service = CreateServiceW(
            manager_, spec.name.c_str(), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, spec.startType,
            SERVICE_ERROR_NORMAL, L"C:\\svc.exe", spec.group.c_str(), nullptr, dependencies.c_str(), nullptr, nullptr);
        // A fatal assertion in a helper leaves only the helper. The test carries on after a failed
        // creation, and its later checks fail too.
        ASSERT_NE(service, nullptr) << "error " << GetLastError();
        // Closed at once and not tracked, so a service fresh from create() has no open handle in
        // this process. The deletion test across processes relies on that.
        CloseServiceHandle(service);
        services::updateServices([&](services::ServiceMap& database) {
            // The lookup must go through serviceKey(), as the map is keyed by the normalized name,
            // and at() throws if the creation above left no record.
            services::ServiceRecord& record = database.at(services::serviceKey(spec.name));
            record.startDelayMs = spec.startDelayMs;
            record.stopDelayMs = spec.stopDelayMs;
            record.stuckStop = spec.stuckStop;
            record.acceptsPause = spec.acceptsPause;
            return true;
        });
    }

    // Opens a service and leaves the closing to TearDown. A failed open returns null and is not
    // tracked, and nothing runs after it that would disturb GetLastError().
    SC_HANDLE open(const std::wstring& name, DWORD access = SERVICE_ALL_ACCESS) {
        SC_HANDLE service = OpenServiceW(manager_, name.c_str(), access);
        if (service) handles_.push_back(service);
        return service;
    }

    // Opens a fresh handle for each query, so every call adds one to handles_. The result starts
    // zeroed, and a dwCurrentState of 0 is none of the Windows service states, so a failed query
    // does not pass for a real one.
    SERVICE_STATUS status(const std::wstring& name) {
        SERVICE_STATUS result{};
        EXPECT_TRUE(QueryServiceStatus(open(name), &result)) << "error " << GetLastError();
        return result;
    }
    DWORD state(const std::wstring& name) { return status(name).dwCurrentState; }

    // The Win32 code of a call that returned FALSE, or 0 when it succeeded.
    static DWORD codeOf(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

    // Returns 0 on success or the Win32 error code. The handle has full access, so a refusal seen
    // here comes from the service's state or configuration and not from missing rights.
    DWORD start(const std::wstring& name) { return codeOf(StartServiceW(open(name), 0, nullptr)); }
    DWORD control(const std::wstring& name, DWORD code) {
        SERVICE_STATUS ignored{};
        return codeOf(ControlService(open(name), code, &ignored));
    }

    // Uses the usual two calls: the first passes no buffer and learns the size, the second fills a
    // buffer of exactly that size. The names come back in the order the call reports them, which
    // the tests compare as well.
    std::vector<std::wstring> dependents(const std::wstring& name, DWORD filter) {
        DWORD needed = 0, count = 0;
        // With no buffer, success can only mean that there was nothing to return. Anything else
        // must fail with ERROR_MORE_DATA and set needed.
        if (EnumDependentServicesW(open(name), filter, nullptr, 0, &needed, &count)) return {};  // none
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        // One block holds both the entries and the strings they point to, which is why the names
        // are copied out before it goes away.
        std::vector<BYTE> buffer(needed);
        auto* entries = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data());
        EXPECT_TRUE(EnumDependentServicesW(open(name), filter, entries, needed, &needed, &count));
        std::vector<std::wstring> names;
        for (DWORD i = 0; i < count; ++i) names.emplace_back(entries[i].lpServiceName);
        return names;
    }

    SC_HANDLE manager_ = nullptr;
    std::vector<SC_HANDLE> handles_;
};

}  // namespace

TEST_F(ServiceManagerTest, ConfigurationReadsBackAsCreatedAndNamesIgnoreCase) {
    // The length 17 counts Alpha with its NUL (6) and the group entry with its plus sign and NUL
    // (11). The appended NUL ends the list, making 18 characters.
    const std::wstring dependencies = std::wstring(L"Alpha\0+Net Group\0", 17) + L'\0';
    SC_HANDLE created =
        CreateServiceW(manager_, L"QuorlWeb", L"Quorl Web Server", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_AUTO_START, SERVICE_ERROR_SEVERE, L"C:\\Program Files\\Quorl\\web.exe -k", L"Web",
                       nullptr, dependencies.c_str(), L".\\quorl", nullptr);
    ASSERT_NE(created, nullptr);
    CloseServiceHandle(created);

    // Asks for the query right alone and spells the name in capitals, so this one open checks both
    // the access needed for reading and the case-blind lookup.
    SC_HANDLE service = open(L"QUORLWEB", SERVICE_QUERY_CONFIG);
    ASSERT_NE(service, nullptr);
    DWORD needed = 0;
    // The size query fails by design and reports the bytes required, covering the structure and
    // its strings.
    EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    // This refused call writes needed again. The next call passes that value as its size, so a
    // refusal has to report the full size and not what was missing.
    ASSERT_FALSE(QueryServiceConfigW(service, config, needed - 1, &needed)) << "one byte short must not do";
    ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));

    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_SEVERE));
    EXPECT_STREQ(config->lpBinaryPathName, L"C:\\Program Files\\Quorl\\web.exe -k");
    EXPECT_STREQ(config->lpLoadOrderGroup, L"Web");
    EXPECT_STREQ(config->lpServiceStartName, L".\\quorl");
    EXPECT_STREQ(config->lpDisplayName, L"Quorl Web Server");
    // Compared over all 18 characters, because a comparison of C strings would stop after the
    // first entry and miss a lost group or closing NUL.
    EXPECT_EQ(std::wstring(config->lpDependencies, dependencies.size()), dependencies);
    EXPECT_EQ(state(L"quorlweb"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceManagerTest, CreationRefusesBadOrTakenNames) {
    // Created without a display name, so its display name is the service name. That is why the
    // second row is refused for a display name differing only in case.
    create({L"Taken"});
    struct Case {
        const wchar_t* name;
        const wchar_t* display;
        const wchar_t* binary;
        DWORD startType;
        // Passed on without create()'s extra NUL. The literal L"self\0" is already a complete
        // list, since its written NUL is followed by the one that ends every literal.
        const wchar_t* dependencies;
        DWORD expected;
    } cases[] = {
        {L"TAKEN", nullptr, L"x.exe", SERVICE_DEMAND_START, nullptr, ERROR_SERVICE_EXISTS},
        {L"Other", L"taken", L"x.exe", SERVICE_DEMAND_START, nullptr, ERROR_DUPLICATE_SERVICE_NAME},
        {L"", nullptr, L"x.exe", SERVICE_DEMAND_START, nullptr, ERROR_INVALID_NAME},
        {L"a\\b", nullptr, L"x.exe", SERVICE_DEMAND_START, nullptr, ERROR_INVALID_NAME},
        {L"a/b", nullptr, L"x.exe", SERVICE_DEMAND_START, nullptr, ERROR_INVALID_NAME},
        {L"NoBinary", nullptr, nullptr, SERVICE_DEMAND_START, nullptr, ERROR_INVALID_PARAMETER},
        {L"BadStart", nullptr, L"x.exe", 7, nullptr, ERROR_INVALID_PARAMETER},
        {L"BootWin32", nullptr, L"x.exe", SERVICE_BOOT_START, nullptr, ERROR_INVALID_PARAMETER},
        {L"Self", nullptr, L"x.exe", SERVICE_DEMAND_START, L"self\0", ERROR_CIRCULAR_DEPENDENCY},
    };
    for (const Case& c : cases) {
        // Clears the code left by the previous row. Several rows in turn expect the same error,
        // and a stale value would let a call that sets none pass.
        SetLastError(0);
        SC_HANDLE service =
            CreateServiceW(manager_, c.name, c.display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, c.startType,
                           SERVICE_ERROR_NORMAL, c.binary, nullptr, nullptr, c.dependencies, nullptr, nullptr);
        EXPECT_EQ(service, nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.expected) << c.name;
    }
}

TEST_F(ServiceManagerTest, ManagerIsOnlyTheLocalMachinesActiveDatabase) {
    // All of these mean this machine: an empty name, a dot, the host name with or without
    // backslashes and in either case, and localhost.
    const wchar_t* local[] = {L"", L".", L"\\\\ZOLVANE-SRV", L"zolvane-srv", L"localhost"};
    for (const wchar_t* name : local) {
        SC_HANDLE manager = OpenSCManagerW(name, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
        EXPECT_NE(manager, nullptr) << name;
        CloseServiceHandle(manager);
    }
    // A foreign machine and an unknown database are told apart by their error codes, though both
    // return null.
    EXPECT_EQ(OpenSCManagerW(L"\\\\ELSEWHERE", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(OpenSCManagerW(nullptr, L"ServicesFailed", SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));
}

TEST_F(ServiceManagerTest, HandlesCheckKindAccessAndLife) {
    create({L"Svc"});
    EXPECT_EQ(OpenServiceW(manager_, L"Missing", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    SC_HANDLE queryOnly = open(L"Svc", SERVICE_QUERY_STATUS);
    // Rights are fixed when the handle is opened and checked on each use, so the start is refused
    // although the service itself could run.
    EXPECT_EQ(codeOf(StartServiceW(queryOnly, 0, nullptr)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(state(L"Svc"), static_cast<DWORD>(SERVICE_STOPPED)) << "a refused start changes nothing";
    EXPECT_EQ(OpenServiceW(queryOnly, L"Svc", SERVICE_ALL_ACCESS), nullptr) << "a service handle is no manager";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Opened directly and not through open(), because the test closes it itself and TearDown must
    // not close it again.
    SC_HANDLE closed = OpenServiceW(manager_, L"Svc", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(CloseServiceHandle(closed));
    EXPECT_EQ(codeOf(CloseServiceHandle(closed)), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ServiceManagerTest, StartBringsUpStoppedDependenciesFirst) {
    // A chain of three: Top needs Middle, which needs Base. Starting Top alone must therefore
    // follow dependencies of dependencies.
    create({L"Base"});
    create({L"Middle", std::wstring(L"Base\0", 5)});
    create({L"Top", std::wstring(L"Middle\0", 7)});
    ASSERT_EQ(start(L"Top"), 0u);
    for (const wchar_t* name : {L"Base", L"Middle", L"Top"})
        EXPECT_EQ(state(name), static_cast<DWORD>(SERVICE_RUNNING)) << name;
    EXPECT_EQ(start(L"Top"), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST_F(ServiceManagerTest, StartFailsForUnusableServicesOrDependencies) {
    create({L"Off", L"", L"", SERVICE_DISABLED});
    create({L"NeedsOff", std::wstring(L"Off\0", 4)});
    // Creation accepts a dependency that does not exist, so Ghost is missed only when the service
    // is started.
    create({L"NeedsGhost", std::wstring(L"Ghost\0", 6)});
    create({L"NeedsEmptyGroup", std::wstring(L"+Nobody\0", 8)});
    // LoopB does not exist yet when LoopA names it, and creating LoopB then closes the loop
    // without an error. Only a service that names itself is refused at creation; a longer loop is
    // found by the start.
    create({L"LoopA", std::wstring(L"LoopB\0", 6)});
    create({L"LoopB", std::wstring(L"LoopA\0", 6)});
    // The code depends on where the trouble lies: a disabled service reports that directly, but
    // reached through a dependency it becomes ERROR_SERVICE_DEPENDENCY_FAIL. A missing service and
    // a group without members also get different codes.
    const struct {
        const wchar_t* name;
        DWORD expected;
    } cases[] = {
        {L"Off", ERROR_SERVICE_DISABLED},
        {L"NeedsOff", ERROR_SERVICE_DEPENDENCY_FAIL},
        {L"NeedsGhost", ERROR_SERVICE_DEPENDENCY_DELETED},
        {L"NeedsEmptyGroup", ERROR_SERVICE_DEPENDENCY_FAIL},
        {L"LoopA", ERROR_CIRCULAR_DEPENDENCY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(start(c.name), c.expected) << c.name;
        // A failed start must leave the service stopped and not half way in a pending state.
        EXPECT_EQ(state(c.name), static_cast<DWORD>(SERVICE_STOPPED)) << c.name;
    }
}

TEST_F(ServiceManagerTest, GroupDependencyStartsTheGroupsMembers) {
    // The group is spelled in three ways, Storage, storage and STORAGE, and has to match in all of
    // them.
    create({L"Member1", L"", L"Storage"});
    create({L"Member2", L"", L"storage", SERVICE_DISABLED});
    create({L"Outsider", L"", L"Other"});
    create({L"User", std::wstring(L"+STORAGE\0", 9)});
    // Member2 is disabled and cannot start, yet that does not fail the start of User.
    ASSERT_EQ(start(L"User"), 0u);
    EXPECT_EQ(state(L"Member1"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(state(L"Member2"), static_cast<DWORD>(SERVICE_STOPPED)) << "one running member is enough";
    EXPECT_EQ(state(L"Outsider"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(state(L"User"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceManagerTest, DelayedStartIsPendingUntilItsDependencyAndItsOwnDelayHavePassed) {
    // The delays add up along the chain. After a start at 0 ms, Slow runs at 3000 ms, and only
    // then do the 1000 ms of After begin, so it runs at 4000 ms.
    create({L"Slow", L"", L"", SERVICE_DEMAND_START, 3000});
    create({L"After", std::wstring(L"Slow\0", 5), L"", SERVICE_DEMAND_START, 1000});
    ASSERT_EQ(start(L"After"), 0u);
    // Kept for comparison with the later status, since a growing checkpoint is how a waiting
    // caller tells a slow start from a hung one.
    const SERVICE_STATUS first = status(L"After");
    EXPECT_EQ(first.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_EQ(first.dwControlsAccepted, 0u);
    EXPECT_GT(first.dwWaitHint, 0u);

    machine::advanceTestClock(milliseconds(3000));
    EXPECT_EQ(state(L"Slow"), static_cast<DWORD>(SERVICE_RUNNING));
    // By now 3000 ms have passed, more than the 1000 ms this service needs for itself. It is still
    // pending because its own delay did not count while it waited for Slow.
    const SERVICE_STATUS later = status(L"After");
    EXPECT_EQ(later.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_GT(later.dwCheckPoint, first.dwCheckPoint) << "a change under way shows progress";

    machine::advanceTestClock(milliseconds(1000));
    EXPECT_EQ(state(L"After"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceManagerTest, ControlsAnswerByState) {
    create({L"Running"});
    create({L"Stopped"});
    // The clock is not moved in this test, so this service stays in SERVICE_START_PENDING
    // throughout.
    create({L"Starting", L"", L"", SERVICE_DEMAND_START, 5000});
    // The last two values are stuckStop and acceptsPause, so this service differs from the first
    // one only in refusing to pause.
    create({L"NoPause", L"", L"", SERVICE_DEMAND_START, 0, 0, false, false});
    ASSERT_EQ(start(L"Running"), 0u);
    ASSERT_EQ(start(L"Starting"), 0u);
    ASSERT_EQ(start(L"NoPause"), 0u);
    // The order of the rows matters: those for Running act on one service in turn, from running to
    // paused, back to running and finally stopped. A refused control must leave the state as it
    // was.
    const struct {
        const wchar_t* name;
        DWORD control;
        DWORD expected;
        DWORD stateAfter;
    } cases[] = {
        {L"Stopped", SERVICE_CONTROL_STOP, ERROR_SERVICE_NOT_ACTIVE, SERVICE_STOPPED},
        {L"Stopped", SERVICE_CONTROL_INTERROGATE, ERROR_SERVICE_NOT_ACTIVE, SERVICE_STOPPED},
        {L"Starting", SERVICE_CONTROL_STOP, ERROR_SERVICE_CANNOT_ACCEPT_CTRL, SERVICE_START_PENDING},
        {L"NoPause", SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING},
        {L"Running", 200, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING},
        {L"Running", SERVICE_CONTROL_INTERROGATE, 0, SERVICE_RUNNING},
        {L"Running", SERVICE_CONTROL_PAUSE, 0, SERVICE_PAUSED},
        {L"Running", SERVICE_CONTROL_CONTINUE, 0, SERVICE_RUNNING},
        {L"Running", SERVICE_CONTROL_STOP, 0, SERVICE_STOPPED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control(c.name, c.control), c.expected) << c.name << " control " << c.control;
        EXPECT_EQ(state(c.name), c.stateAfter) << c.name << " control " << c.control;
    }
}

TEST_F(ServiceManagerTest, StopIsRefusedWhileDependentsRun) {
    create({L"Db"});
    create({L"App", std::wstring(L"Db\0", 3)});
    // Starting App brings up Db as its dependency, so both run from here on.
    ASSERT_EQ(start(L"App"), 0u);
    SERVICE_STATUS reported{};
    // Called directly and not through control(), which would throw away the status this test wants
    // to see.
    EXPECT_FALSE(ControlService(open(L"Db"), SERVICE_CONTROL_STOP, &reported));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
    EXPECT_EQ(reported.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << "the status comes back with the refusal";
    // Dependents must be stopped first by the caller; the manager refuses instead of stopping them
    // itself. Once App is down, the same control on Db succeeds.
    ASSERT_EQ(control(L"App", SERVICE_CONTROL_STOP), 0u);
    EXPECT_EQ(control(L"Db", SERVICE_CONTROL_STOP), 0u);
    SERVICE_STATUS stopped = status(L"Db");
    EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.dwWin32ExitCode, 0u);
}

TEST_F(ServiceManagerTest, DelayedStopEndsButStuckStopNeverDoes) {
    create({L"Slow", L"", L"", SERVICE_DEMAND_START, 0, 1500});
    create({L"Stuck", L"", L"", SERVICE_DEMAND_START, 0, 0, true});
    ASSERT_EQ(start(L"Slow"), 0u);
    ASSERT_EQ(start(L"Stuck"), 0u);
    // Success here means only that the stop was accepted. Both services are still on their way
    // down afterwards.
    ASSERT_EQ(control(L"Slow", SERVICE_CONTROL_STOP), 0u);
    ASSERT_EQ(control(L"Stuck", SERVICE_CONTROL_STOP), 0u);
    EXPECT_EQ(state(L"Slow"), static_cast<DWORD>(SERVICE_STOP_PENDING));
    const SERVICE_STATUS stuckBefore = status(L"Stuck");

    // An hour is far beyond the 1500 ms of Slow, so whatever is still pending after it does not
    // end by time alone.
    machine::advanceTestClock(hours(1));
    EXPECT_EQ(state(L"Slow"), static_cast<DWORD>(SERVICE_STOPPED));
    const SERVICE_STATUS stuckAfter = status(L"Stuck");
    EXPECT_EQ(stuckAfter.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    // An unchanged checkpoint is what marks the service as hung to a caller that waits for
    // progress.
    EXPECT_EQ(stuckAfter.dwCheckPoint, stuckBefore.dwCheckPoint);
    EXPECT_EQ(stuckAfter.dwWaitHint, services::kDefaultWaitHintMs);
    // A service that is still stopping counts as active, so a new start is refused with the same
    // code as for a running one.
    EXPECT_EQ(start(L"Stuck"), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST_F(ServiceManagerTest, DependentsComeBeforeWhatTheyDependOnAndFilterByState) {
    create({L"Root"});
    create({L"Left", std::wstring(L"Root\0", 5)});
    create({L"Leaf", std::wstring(L"Left\0", 5)});
    create({L"Right", std::wstring(L"Root\0", 5)});
    create({L"Unrelated"});
    // Brings up Left and Root as well, but not Right, which gives the filters below both active
    // and inactive dependents to separate.
    ASSERT_EQ(start(L"Leaf"), 0u);

    // Leaf depends on Root only through Left and is still listed. It comes before Left, so a
    // caller can stop the services in this order without meeting a running dependent.
    const std::vector<std::wstring> all = {L"Leaf", L"Left", L"Right"};
    EXPECT_EQ(dependents(L"Root", SERVICE_STATE_ALL), all);
    EXPECT_EQ(dependents(L"Root", SERVICE_ACTIVE), (std::vector<std::wstring>{L"Leaf", L"Left"}));
    EXPECT_EQ(dependents(L"Root", SERVICE_INACTIVE), (std::vector<std::wstring>{L"Right"}));
    EXPECT_TRUE(dependents(L"Leaf", SERVICE_STATE_ALL).empty());

    // The count starts at 7 so that the 0 expected below must have been written by the call.
    DWORD needed = 0, count = 7;
    // Too small for the three dependents. The call must then return no entries and report the size
    // that would do.
    std::vector<BYTE> small(36);
    EXPECT_FALSE(EnumDependentServicesW(open(L"Root"), SERVICE_STATE_ALL,
                                        reinterpret_cast<LPENUM_SERVICE_STATUSW>(small.data()), 36, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_GT(needed, 36u);
    EXPECT_EQ(count, 0u);
}

TEST_F(ServiceManagerTest, DeletedServiceGoesWhenStoppedAndClosed) {
    create({L"Old"});
    ASSERT_EQ(start(L"Old"), 0u);
    // Opened outside the tracked list so that the test decides when it closes. The handle from
    // start() stays in handles_ and is still open as well.
    SC_HANDLE service = OpenServiceW(manager_, L"Old", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(DeleteService(service));
    // The first call only marks the service, and the mark already answers a second deletion.
    EXPECT_EQ(codeOf(DeleteService(service)), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    ASSERT_TRUE(CloseServiceHandle(service));
    EXPECT_EQ(state(L"Old"), static_cast<DWORD>(SERVICE_RUNNING)) << "a running service stays until stopped";

    // The name stays taken while the marked service exists, and the error says it is on its way
    // out, not merely that it exists.
    EXPECT_EQ(
        CreateServiceW(manager_, L"old", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                       SERVICE_ERROR_NORMAL, L"x.exe", nullptr, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));

    // A marked service can still be opened and controlled, which is the only way to get it stopped
    // here.
    service = OpenServiceW(manager_, L"Old", SERVICE_ALL_ACCESS);
    SERVICE_STATUS ignored{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &ignored));
    // Stopped but still held open, so the record remains, yet the mark rules out a new start.
    EXPECT_EQ(codeOf(StartServiceW(service, 0, nullptr)), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    // The start() and state() calls above left handles of their own here. All of them must go, as
    // the service disappears only with its last handle.
    for (SC_HANDLE handle : handles_) CloseServiceHandle(handle);
    handles_.clear();
    ASSERT_TRUE(CloseServiceHandle(service));
    EXPECT_EQ(OpenServiceW(manager_, L"Old", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// A process killed between marking a service for deletion and closing its handle leaves no handle
// open anywhere: the service is gone for the next process, which may create it anew.
TEST_F(ServiceManagerTest, AServiceMarkedForDeletionByAProcessThatEndedIsGone) {
    create({L"Web"});
    // The child shares the machine root with the parent, so its mark lands in the same database.
    // It leaves by _exit, which skips destructors and the fixture's TearDown that would otherwise
    // act on the parent's files.
    const pid_t marker = ::fork();
    if (marker == 0) {
        SC_HANDLE service = OpenServiceW(manager_, L"Web", SERVICE_ALL_ACCESS);
        ::_exit(service && DeleteService(service) ? 0 : 1);  // ends without closing the handle
    }
    int status = 0;
    ASSERT_EQ(::waitpid(marker, &status, 0), marker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    SC_HANDLE created =
        CreateServiceW(manager_, L"Web", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                       SERVICE_ERROR_NORMAL, L"C:\\svc.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(created, nullptr) << "error " << GetLastError();
    if (created) CloseServiceHandle(created);
}

TEST_F(ServiceManagerTest, ChangedConfigurationIsKept) {
    create({L"Svc"});
    create({L"Dep"});
    SC_HANDLE service = open(L"Svc");
    const std::wstring dependencies = std::wstring(L"Dep\0", 4) + L'\0';
    // SERVICE_NO_CHANGE and null leave a setting as it is, so this changes just the start type,
    // program, dependencies and display name.
    ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, L"D:\\new.exe",
                                     nullptr, nullptr, dependencies.c_str(), nullptr, nullptr, L"New Name"));
    EXPECT_EQ(start(L"Svc"), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
    // Dep was created without a display name and so shows its own name, which clashes with this
    // one despite the case. The checks below also show that the refused change left New Name in
    // place.
    EXPECT_EQ(codeOf(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, L"dep")),
              static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));

    std::vector<BYTE> buffer(4096);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(service, config, 4096, &needed));
    EXPECT_STREQ(config->lpBinaryPathName, L"D:\\new.exe");
    EXPECT_STREQ(config->lpDisplayName, L"New Name");
    // Compares only up to the first NUL, which is enough for a list with a single entry.
    EXPECT_STREQ(config->lpDependencies, L"Dep");
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DISABLED));
}

// Formats a record to text and parses it back without touching the database. The values are picked
// to collide with the text form itself, which has one line of the form key = value for each field.
TEST_F(ServiceManagerTest, RecordTextKeepsEveryCharacter) {
    services::ServiceRecord record;
    record.name = L"Name with \\ and \x00e9";
    // Holds a real line break, a carriage return, and then a backslash followed by the letter n.
    // The last pair must not come back as a line break.
    record.displayName = L"two\nlines\r\\n";
    record.binaryPath = L"\"C:\\Program Files\\x.exe\" = -a";
    // A space within an entry and spaces around one must both survive, so a parser may not trim or
    // split on them.
    record.dependencies = {L"A", L"+Group B", L" padded "};
    record.state = SERVICE_STOP_PENDING;
    // The largest unsigned 64-bit value, which a signed reading could not hold.
    record.transitionEnd = 0xFFFFFFFFFFFFFFFFull;
    record.processId = 4242;
    const services::ServiceRecord back = services::parseRecord(services::formatRecord(record));
    EXPECT_EQ(back.name, record.name);
    EXPECT_EQ(back.displayName, record.displayName);
    EXPECT_EQ(back.binaryPath, record.binaryPath);
    EXPECT_EQ(back.dependencies, record.dependencies);
    EXPECT_EQ(back.state, record.state);
    EXPECT_EQ(back.transitionEnd, record.transitionEnd);
    EXPECT_EQ(back.processId, record.processId);
}

TEST_F(ServiceManagerTest, BrokenServiceFileFailsCallsWithoutBeingOverwritten) {
    create({L"Svc"});
    // The file carries the normalized upper-case name, not the name as it was created.
    const std::filesystem::path file = root_ / "services" / "SVC.svc";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads it. The state is a word where a number belongs.
    std::ofstream(file, std::ios::trunc) << "name = Svc\nstate = lots\n";
    EXPECT_EQ(OpenServiceW(manager_, L"Svc", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // One unreadable record makes even the creation of an unrelated service fail, and the file
    // keeps its content for someone to repair.
    EXPECT_EQ(CreateServiceW(manager_, L"Another", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"x.exe", nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              nullptr);
    EXPECT_EQ(readFile(file), "name = Svc\nstate = lots\n");
}

// What another process or a hand changed in the files shows in the next call, however it was done.
TEST_F(ServiceManagerTest, RecordsChangedBehindTheCallsAreReadAgain) {
    const std::filesystem::path folder = root_ / "services";
    // Reads the database directly and gives a stand-out text when there is no record, so that a
    // removed file can be checked like any other change.
    const auto displayName = [&](const std::wstring& name) {
        std::wstring display;
        services::readServices([&](const services::ServiceMap& database) {
            auto found = database.find(services::serviceKey(name));
            display = found == database.end() ? L"(none)" : found->second.displayName;
        });
        return display;
    };
    // The record's text with another display name of the same size.
    const auto renamed = [&](const std::string& from, const std::string& to) {
        std::string text = readFile(folder / "SVC.svc");
        // The line break in the search text makes sure the whole value matches and not just its
        // beginning.
        const size_t place = text.find("display_name = " + from + "\n");
        EXPECT_NE(place, std::string::npos) << text;
        // 15 is the length of the text "display_name = " in front of the value. The names all have
        // three letters, so the file size stays the same and cannot give the change away.
        if (place != std::string::npos) text.replace(place + 15, from.size(), to);
        return text;
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        std::wstring displayName;
    };
    // Each step looks for the name the step before it left, from Svc to Svd, Sve and Svf, so they
    // only work in this order. The functions run in the loop below, after the service exists.
    const std::vector<Change> changes = {
        {"rewritten in place at the same size", [&] { writeFile(folder / "SVC.svc", renamed("Svc", "Svd")); }, L"Svd"},
        {"replaced by a rename",
         [&] {
             writeFile(folder / "new.tmp", renamed("Svd", "Sve"));
             std::filesystem::rename(folder / "new.tmp", folder / "SVC.svc");
         },
         L"Sve"},
        {"the folder moved away and made again",
         [&] {
             // The text must be read before the folder moves, because afterwards there is no file
             // at the old path.
             const std::string text = renamed("Sve", "Svf");
             std::filesystem::rename(folder, root_ / "services.old");
             std::filesystem::create_directories(folder);
             writeFile(folder / "SVC.svc", text);
         },
         L"Svf"},
        {"removed", [&] { std::filesystem::remove(folder / "SVC.svc"); }, L"(none)"},
    };
    create({L"Svc"});
    // Writes the display name explicitly, so that the record's text holds the line the first
    // change searches for.
    services::updateServices([](services::ServiceMap& database) {
        database.at(services::serviceKey(L"Svc")).displayName = L"Svc";
        return true;
    });
    EXPECT_EQ(displayName(L"Svc"), L"Svc");
    for (const Change& change : changes) {
        change.make();
        EXPECT_EQ(displayName(L"Svc"), change.displayName) << change.what;
    }
}

TEST_F(ServiceManagerTest, ProgramServiceRunsItsProgramUntilStopped) {
    // The programs are real processes and take real time, so a clock that stands still would not
    // suit them.
    machine::clearTestClock();
    const std::filesystem::path marker = root_ / "started";
    // The exec replaces the shell with sleep, so the process the service started is the one that
    // stays. The second program ends at once with a failure.
    for (const auto& [name, command] :
         {std::pair<std::wstring, std::string>{L"Sleeper", "touch '" + marker.string() + "'; exec sleep 60"},
          {L"Quitter", "exit 3"}}) {
        create({name});
        // The names are captured anew because a lambda cannot capture structured bindings directly
        // before C++20.
        services::updateServices([&name = name, &command = command](services::ServiceMap& database) {
            services::ServiceRecord& record = database.at(services::serviceKey(name));
            record.runProgram = true;
            // Widens byte by byte, which is correct for ASCII text only.
            record.binaryPath = std::wstring(command.begin(), command.end());
            return true;
        });
        // Succeeds for Quitter too: a start reports that the program was launched, not how it
        // ends.
        ASSERT_EQ(start(name), 0u);
    }

    SERVICE_STATUS_PROCESS running{};
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceStatusEx(open(L"Sleeper"), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&running),
                                     sizeof running, &needed));
    EXPECT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_NE(running.dwProcessId, 0u);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); })) << "the program really ran";

    EXPECT_TRUE(eventually([&] { return state(L"Quitter") == SERVICE_STOPPED; }))
        << "a program that ends stops its service";
    // The program's own exit code 3 is not passed on; an end that nobody asked for is reported as
    // an aborted process.
    EXPECT_EQ(status(L"Quitter").dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));

    ASSERT_EQ(control(L"Sleeper", SERVICE_CONTROL_STOP), 0u);
    EXPECT_EQ(state(L"Sleeper"), static_cast<DWORD>(SERVICE_STOPPED));
    // Uses the process id saved before the stop, to check that the process itself is gone and not
    // just the recorded state.
    EXPECT_FALSE(services::serviceProgramRuns(static_cast<long>(running.dwProcessId)));
}

// The service manager, not the caller, starts a service's program: it inherits none of the
// caller's descriptors, which it would otherwise hold (a port, a lock) for as long as it runs.
TEST_F(ServiceManagerTest, ProgramServiceKeepsNoneOfTheStartersDescriptors) {
    machine::clearTestClock();
    const int held = ::open("/dev/null", O_RDONLY);  // inheritable, as a listening socket may be
    // Descriptors 0 to 2 are the standard streams, which a program may have open in any case, so
    // they would prove nothing.
    ASSERT_GE(held, 3);
    const std::filesystem::path out = root_ / "descriptor.txt";
    // The shell looks up its own process under /proc to see whether the number is open there. The
    // answer goes to a side file and is then renamed, so once the awaited file exists it is
    // complete.
    const std::string command = "{ test -e /proc/$$/fd/" + std::to_string(held) + " && echo kept || echo closed; } >'" +
                                out.string() + ".part'; mv '" + out.string() + ".part' '" + out.string() + "'";
    create({L"Checker"});
    services::updateServices([&](services::ServiceMap& database) {
        services::ServiceRecord& record = database.at(services::serviceKey(L"Checker"));
        record.runProgram = true;
        record.binaryPath = std::wstring(command.begin(), command.end());
        return true;
    });
    // The descriptor must still be open during this call, or there would be nothing to inherit. It
    // is closed only afterwards.
    ASSERT_EQ(start(L"Checker"), 0u);
    ::close(held);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the program ran";
    EXPECT_EQ(readFile(out), "closed\n");
}

namespace {

// A record of the database made directly, as the service calls make them.
void addRecord(const std::wstring& name, const std::wstring& displayName) {
    services::updateServices([&](services::ServiceMap& database) {
        services::ServiceRecord record;
        record.name = name;
        record.displayName = displayName;
        // Assigning by key replaces an existing record, so a repeated call with one name rewrites
        // it.
        database[services::serviceKey(name)] = record;
        return true;
    });
}

// Reaps the child in either case. A child that was killed on purpose has no exit code, so its
// status is checked only when success is expected.
void waitForChild(pid_t child, bool expectSuccess) {
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    if (expectSuccess) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace

// Processes that add services and count on one shared record at once lose no change: each
// reads the database and writes what it changed under the one exclusive lock.
TEST_F(ServiceManagerTest, ProcessesChangingTheDatabaseAtOnceLoseNothing) {
    constexpr int kProcesses = 3;
    constexpr int kChangesEach = 15;
    // Made before the fork, so every child finds the counter in place.
    addRecord(L"Counted", L"0");
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int n = 0; n < kChangesEach; ++n) {
                // An exception must not leave this block, or the child would return into the test
                // framework and run on as a second test process. Failures are counted and reported
                // by the exit code instead.
                try {
                    // The process and step numbers keep the names distinct, from S0_0 to S2_14, so
                    // a missing record can only be a lost one.
                    addRecord(L"S" + std::to_wstring(p) + L"_" + std::to_wstring(n), L"made");
                    services::updateServices([](services::ServiceMap& database) {
                        services::ServiceRecord& counted = database.at(services::serviceKey(L"Counted"));
                        // Reading and writing back happen in one callback. Split into a read and a
                        // separate update, two processes could see the same number and one step
                        // would be lost.
                        counted.displayName = std::to_wstring(std::stoi(counted.displayName) + 1);
                        return true;
                    });
                } catch (...) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) waitForChild(child, true);

    services::readServices([&](const services::ServiceMap& database) {
        // Three processes with 15 additions each make 45 records, and the counter is the 46th. The
        // counter itself must show 45.
        EXPECT_EQ(database.size(), static_cast<std::size_t>(kProcesses * kChangesEach + 1));
        for (int p = 0; p < kProcesses; ++p)
            for (int n = 0; n < kChangesEach; ++n)
                EXPECT_EQ(database.count(services::serviceKey(L"S" + std::to_wstring(p) + L"_" + std::to_wstring(n))),
                          1u);
        EXPECT_EQ(database.at(services::serviceKey(L"Counted")).displayName,
                  std::to_wstring(kProcesses * kChangesEach));
    });
}

// A process killed at any moment of its changes leaves every record as one of its changes wrote
// it whole: a record is written beside and renamed into place.
TEST_F(ServiceManagerTest, AProcessKilledMidChangeLeavesEveryRecordWhole) {
    // Long values: a record takes many writes' worth of bytes.
    const auto valueOf = [](int n) { return std::wstring(20000, static_cast<wchar_t>(L'a' + n % 26)); };
    // Each value is one letter repeated 20000 times, so a record mixed from two writes shows
    // different letters and a cut one is too short. This first record gives even the earliest kill
    // something to check.
    addRecord(L"Rewritten", valueOf(0));
    // The different delays let the kill fall at different points of the child's work. Records from
    // earlier rounds stay and are checked again.
    for (int delayMs : {1, 3, 7, 15, 30}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Has no end of its own; the parent's signal stops it. Each round rewrites an existing
            // record and also adds a new one, to cover both kinds of write.
            for (int n = 1;; ++n) {
                try {
                    addRecord(L"Rewritten", valueOf(n));
                    addRecord(L"Added" + std::to_wstring(n), valueOf(n));
                } catch (...) {
                    _exit(1);
                }
            }
        }
        std::this_thread::sleep_for(milliseconds(delayMs));
        kill(child, SIGKILL);
        waitForChild(child, false);

        services::readServices([&](const services::ServiceMap& database) {
            for (const auto& [key, record] : database) {
                // The length comes first and is fatal, as front() in the next check needs a value
                // that is not empty.
                ASSERT_EQ(record.displayName.size(), 20000u) << delayMs;
                EXPECT_EQ(record.displayName, std::wstring(20000, record.displayName.front())) << delayMs;
            }
        });
    }
}
