#include "installer/options/default_browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class DefaultBrowserTest : public MachineRootFixture {
protected:
    // Registers `command` as the default value of HKCR "http\shell\open\command".
    void registerCommand(const std::wstring& command, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void createFile(const std::string& windowsPath) {
        auto host = machine::hostPath(windowsPath);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host) << "browser";
    }

    // The fields of the last ShellExecuteW call: verb, file, parameters, directory, show.
    std::string lastShellCall() {
        std::ifstream in(root_ / "kernel" / "shell-execute.log");
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }
};

TEST_F(DefaultBrowserTest, RegisteredCommandSplitsIntoProgramAndArguments) {
    struct Case {
        std::wstring command, program, arguments;
    };
    const Case cases[] = {
        {L"\"C:\\Program Files\\Web Browser\\browser.exe\" -osint -url \"%1\"",
         L"C:\\Program Files\\Web Browser\\browser.exe", L" -osint -url \"%1\""},
        {L"\"C:\\b.exe\"", L"C:\\b.exe", L""},
        {L"C:\\Tools\\browser.exe", L"C:\\Tools\\browser.exe", L""},
        {L"C:\\Tools\\browser.exe %1", L"C:\\Tools\\browser.exe", L"%1"},
        {L"C:\\Tools\\browser.exe  -a", L"C:\\Tools\\browser.exe", L" -a"},
        {L"\"C:\\Program Files\\browser.exe -a", L"", L""},  // no closing quote
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring program = L"stale", arguments = L"stale";
        DefaultBrowser::splitCommand(c.command, program, arguments);
        EXPECT_EQ(program, c.program) << c.command.size();
        EXPECT_EQ(arguments, c.arguments) << c.command.size();
    }
}

TEST_F(DefaultBrowserTest, RegisteredBrowserWhoseProgramExistsIsAvailable) {
    registerCommand(L"\"C:\\Program Files\\Web Browser\\browser.exe\" -url \"%1\"");
    createFile("C:\\Program Files\\Web Browser\\browser.exe");
    DefaultBrowser browser;
    EXPECT_EQ(browser.program(), L"C:\\Program Files\\Web Browser\\browser.exe");
    EXPECT_EQ(browser.arguments(), L" -url \"%1\"");
    EXPECT_TRUE(browser.isAvailable());
}

TEST_F(DefaultBrowserTest, RegisteredProgramThatIsGoneIsNotAvailable) {
    registerCommand(L"\"C:\\Program Files\\Old Browser\\old.exe\" \"%1\"");
    DefaultBrowser browser;
    EXPECT_EQ(browser.program(), L"C:\\Program Files\\Old Browser\\old.exe");
    EXPECT_FALSE(browser.isAvailable());
}

TEST_F(DefaultBrowserTest, MissingRegistrationLeavesTheBrowserEmpty) {
    DefaultBrowser browser;
    EXPECT_EQ(browser.program(), L"");
    EXPECT_EQ(browser.arguments(), L"");
    EXPECT_FALSE(browser.isAvailable());
}

TEST_F(DefaultBrowserTest, ValueIsTakenWhateverItsTypeAndUnexpanded) {
    registerCommand(L"%ProgramFiles%\\browser.exe %1", REG_EXPAND_SZ);
    DefaultBrowser browser;
    EXPECT_EQ(browser.program(), L"%ProgramFiles%\\browser.exe");
}

TEST_F(DefaultBrowserTest, ReadingAgainKeepsAKnownProgram) {
    registerCommand(L"C:\\first.exe");
    DefaultBrowser browser;
    registerCommand(L"C:\\second.exe");
    browser.read();
    EXPECT_EQ(browser.program(), L"C:\\first.exe");
}

TEST_F(DefaultBrowserTest, OpenPutsTheUrlIntoTheRegisteredArguments) {
    createFile("C:\\Browser\\browser.exe");
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"\"C:\\Browser\\browser.exe\" -url \"%1\" -x %1", " -url \"https://localhost:8447/\" -x %1"},
        {L"\"C:\\Browser\\browser.exe\" -new", " -new https://localhost:8447/"},
        {L"C:\\Browser\\browser.exe", " https://localhost:8447/"},
    };
    for (const auto& [command, parameters] : cases) {
        registerCommand(command);
        DefaultBrowser browser;
        browser.open(L"https://localhost:8447/");
        EXPECT_EQ(lastShellCall(), "\tC:\\Browser\\browser.exe\t" + parameters + "\t\t1");
    }
}

TEST_F(DefaultBrowserTest, OpenWithoutAvailableBrowserHandsTheUrlToTheShell) {
    registerCommand(L"\"C:\\Gone\\browser.exe\" \"%1\"");
    DefaultBrowser browser;
    browser.open(L"https://localhost:8447/");
    EXPECT_EQ(lastShellCall(), "\thttps://localhost:8447/\t\t\t1");
}

}  // namespace
