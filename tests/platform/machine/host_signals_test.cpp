// The broken-pipe signal: ignored by this process, so that a write without a reader fails as a
// write; given back to every program the emulation starts, which expects the host's default.
#include "platform/machine/host_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/services/service_manager.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

using testsupport::eventually;
using testsupport::readFile;

// True when the "SigIgn:" mask of /proc/<pid>/status (in hexadecimal) holds `signal`.
bool ignores(const std::string& mask, int signal) { return (std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1; }

class HostSignalsTest : public MachineRootFixture {
protected:
    // A shell command that writes its own ignored-signals mask to `report`, whole or not at all.
    static std::string reportCommand(const fs::path& report) {
        return "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > '" + report.string() + ".part' && mv '" +
               report.string() + ".part' '" + report.string() + "'";
    }

    // A program of the machine running reportCommand.
    std::wstring reportingProgram(const fs::path& report) {
        fs::path file = host("C:\\tools\\signals.sh");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << reportCommand(report) << "\n";
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
        return L"C:\\tools\\signals.sh";
    }

public:
    // The ways the emulation starts a program; each true when it started.
    bool startProcess(const fs::path& report) {
        std::wstring line = reportingProgram(report);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            return false;
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return true;
    }

    bool shellExecute(const fs::path& report) {
        HINSTANCE result = ShellExecuteW(nullptr, nullptr, reportingProgram(report).c_str(), nullptr, nullptr, SW_HIDE);
        return reinterpret_cast<uintptr_t>(result) > 32;
    }

    bool startService(const fs::path& report) {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = CreateServiceW(manager, L"Reporter", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"C:\\svc.exe", nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
        services::updateServices([&](services::ServiceMap& database) {
            services::ServiceRecord& record = database.at(services::serviceKey(L"Reporter"));
            record.runProgram = true;
            std::string command = reportCommand(report);
            record.binaryPath = std::wstring(command.begin(), command.end());
            return true;
        });
        bool started = StartServiceW(service, 0, nullptr);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return started;
    }

    // The ways the emulation starts a program, each with the ignored-signals mask its program
    // started with.
    void forEachWayOfStarting(const std::function<void(const char* way, const std::string& mask)>& check) {
        struct Case {
            const char* way;
            bool (HostSignalsTest::*start)(const fs::path& report);
        };
        const Case cases[] = {{"CreateProcessW", &HostSignalsTest::startProcess},
                              {"ShellExecuteW", &HostSignalsTest::shellExecute},
                              {"StartServiceW", &HostSignalsTest::startService}};
        for (const Case& c : cases) {
            const fs::path report = root_ / (std::string("signals-") + c.way);
            fs::remove(report);
            ASSERT_TRUE((this->*c.start)(report)) << c.way << ": error " << GetLastError();
            ASSERT_TRUE(eventually([&] { return fs::exists(report); })) << c.way << " did not run";
            check(c.way, readFile(report));
        }
    }
};

TEST_F(HostSignalsTest, WriteWithoutAReaderFailsInsteadOfEndingTheProcess) {
    machine::ignoreBrokenPipeSignal();
    machine::ignoreBrokenPipeSignal();  // a second call changes nothing
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

TEST_F(HostSignalsTest, ProgramsStartedByTheEmulationGetTheDefaultAction) {
    machine::ignoreBrokenPipeSignal();
    forEachWayOfStarting([](const char* way, const std::string& mask) {
        EXPECT_FALSE(ignores(mask, SIGPIPE)) << way << " started with SigIgn " << mask;
    });
}

// A program inherits the signals its starter ignores (as under "nohup"), the broken-pipe signal
// aside; the ones handled here start at their default action.
TEST_F(HostSignalsTest, ProgramsKeepTheSignalsThisProcessIgnoresAndNotItsHandlers) {
    machine::ignoreBrokenPipeSignal();
    struct sigaction ignore {}, handle{}, hangUp{}, user{};
    ignore.sa_handler = SIG_IGN;
    handle.sa_handler = [](int) {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangUp), 0);
    ASSERT_EQ(::sigaction(SIGUSR1, &handle, &user), 0);
    forEachWayOfStarting([](const char* way, const std::string& mask) {
        EXPECT_TRUE(ignores(mask, SIGHUP)) << way << " started with SigIgn " << mask;
        EXPECT_FALSE(ignores(mask, SIGUSR1)) << way << " started with SigIgn " << mask;
        EXPECT_FALSE(ignores(mask, SIGPIPE)) << way << " started with SigIgn " << mask;
    });
    ::sigaction(SIGHUP, &hangUp, nullptr);
    ::sigaction(SIGUSR1, &user, nullptr);
}

}  // namespace
