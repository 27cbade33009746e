/*
 * Checks ShellExecuteW through its return value and the files it leaves: a log under the machine's
 * root, and output written by small shell scripts. A URL goes to the configured browser_command, a
 * Windows path to a program below the root. The tests read the output as soon as the call returns,
 * so they count on the started command having written it by then. A test that sets a command calls
 * init and then reloadConfig before ShellExecuteW.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using testsupport::readFile;

class ShellExecuteTest : public MachineRootFixture {
protected:
    std::string shellLog() { return readFile(root_ / "kernel" / "shell-execute.log"); }

    // A script of the machine at `windowsPath` that writes each argument on its own line to `out`.
    void installRecorder(const std::string& windowsPath, const std::filesystem::path& out) {
        auto host = machine::hostPath(windowsPath);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream script(host);
        // The quoted "$@" keeps an argument with blanks whole, so the number of lines shows how
        // the parameters were split.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << "'\n";
        script.close();
        std::filesystem::permissions(host, std::filesystem::perms::owner_all);
    }

    // ShellExecuteW returns a number dressed as a handle: above 32 means success, anything lower
    // is an error code.
    static bool succeeded(HINSTANCE result) { return reinterpret_cast<uintptr_t>(result) > 32; }
    static uintptr_t code(HINSTANCE result) { return reinterpret_cast<uintptr_t>(result); }
};

// Null strings are logged as empty fields, and the tab inside the parameters becomes a blank, so a
// line keeps exactly four separators. The second call is logged although its program is missing.
TEST_F(ShellExecuteTest, EveryCallIsRecordedAsOneTabSeparatedLine) {
    ShellExecuteW(nullptr, nullptr, L"http://localhost:8447/", nullptr, nullptr, SW_SHOWNORMAL);
    ShellExecuteW(nullptr, L"open", L"C:\\missing.exe", L"-a\t\"b c\"", L"C:\\", SW_HIDE);
    EXPECT_EQ(shellLog(),
              "\thttp://localhost:8447/\t\t\t1\n"
              "open\tC:\\missing.exe\t-a \"b c\"\tC:\\\t0\n");
}

TEST_F(ShellExecuteTest, UrlGoesToTheConfiguredBrowserCommand) {
    auto out = root_ / "opened.txt";
    machine::init(root_, {{"browser_command", "printf '%s\\n' >'" + out.string() + "'"}});
    machine::reloadConfig();
    EXPECT_TRUE(succeeded(
        ShellExecuteW(nullptr, nullptr, L"https://localhost:8447/a?b=1&c=2", nullptr, nullptr, SW_SHOWNORMAL)));
    EXPECT_EQ(readFile(out), "https://localhost:8447/a?b=1&c=2\n");
}

TEST_F(ShellExecuteTest, UrlWithoutBrowserCommandHasNoHandler) {
    EXPECT_EQ(code(ShellExecuteW(nullptr, nullptr, L"http://localhost/", nullptr, nullptr, SW_SHOWNORMAL)),
              static_cast<uintptr_t>(SE_ERR_NOASSOC));
}

TEST_F(ShellExecuteTest, ProgramOfTheMachineRunsWithItsParameters) {
    auto out = root_ / "arguments.txt";
    installRecorder("C:\\Browser\\browser.exe", out);
    // The path differs in case from the installed one and must still find it. The quotes group the
    // blank into one argument and are not passed on.
    EXPECT_TRUE(succeeded(ShellExecuteW(nullptr, nullptr, L"c:\\browser\\BROWSER.EXE", L"-new \"http://localhost/x y\"",
                                        nullptr, SW_SHOWNORMAL)));
    EXPECT_EQ(readFile(out), "-new\nhttp://localhost/x y\n");
}

// What ShellExecute starts, a browser that may outlive this process above all, inherits none of
// its descriptors: a listening port or a lock it held would stay taken after the process ended.
TEST_F(ShellExecuteTest, StartedProgramsKeepNoneOfTheCallersDescriptors) {
    const int held = ::open("/dev/null", O_RDONLY);  // inheritable, as a listening socket may be
    // Numbers 0 to 2 are the standard streams, which a started program may rightly have open.
    ASSERT_GE(held, 3);
    const auto out = root_ / "descriptor.txt";
    const std::string check =
        "{ test -e /proc/$$/fd/" + std::to_string(held) + " && echo kept || echo closed; } >'" + out.string() + "'";
    // The closing ":" is a shell command that does nothing and takes the URL as its argument, so
    // the check itself is not given one.
    machine::init(root_, {{"browser_command", check + "; :"}});
    machine::reloadConfig();
    auto program = machine::hostPath(std::string("C:\\Browser\\check.exe"));
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n" << check << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    for (const wchar_t* file : {L"http://localhost:8447/", L"C:\\Browser\\check.exe"}) {
        // Without this the second pass could read the answer of the first.
        std::filesystem::remove(out);
        EXPECT_TRUE(succeeded(ShellExecuteW(nullptr, nullptr, file, nullptr, nullptr, SW_SHOWNORMAL)));
        EXPECT_EQ(readFile(out), "closed\n") << platform::toUtf8(file);
    }
    ::close(held);
}

TEST_F(ShellExecuteTest, ProgramThatIsMissingOrNotRunnableFails) {
    EXPECT_EQ(code(ShellExecuteW(nullptr, nullptr, L"C:\\nothing.exe", nullptr, nullptr, SW_SHOWNORMAL)),
              static_cast<uintptr_t>(SE_ERR_FNF));
    // The file exists but is created without execute permission, which must be told apart from a
    // missing one.
    std::ofstream(machine::hostPath(std::string("C:\\plain.exe"))) << "data";
    EXPECT_EQ(code(ShellExecuteW(nullptr, nullptr, L"C:\\plain.exe", nullptr, nullptr, SW_SHOWNORMAL)),
              static_cast<uintptr_t>(SE_ERR_ACCESSDENIED));
}

}  // namespace
