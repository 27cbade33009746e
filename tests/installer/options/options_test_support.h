// Shared set-up of the options tests: a fresh machine and process (process-wide option values and
// log included), a silent option parser, and helpers for the environment, the rc file, the
// registry and the browser.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "installer/home/installer_home.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "platform/api/windows.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"

class OptionsFixture : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        // What the options show the user would clutter the test output.
        setOptionParserDiagnostics(nullptr);
        for (const char* name : kVariables) unsetVariable(name);
    }

    void TearDown() override {
        for (const char* name : kVariables) unsetVariable(name);
        InstallerFixture::TearDown();
    }

    static void setVariable(const std::string& name, const std::string& value) { setEnv(name, value); }
    static void unsetVariable(const std::string& name) { SetEnvironmentVariableW(wstr(name).c_str(), nullptr); }

public:
    // The arguments of a run: the program path, then `words`.
    static std::vector<std::string> run(std::vector<std::string> words) {
        words.insert(words.begin(), "vondrelis_installer.exe");
        return words;
    }

    // Options with the defaults and then `words` parsed (no rc file, registry or checks).
    static Options parsed(const std::vector<std::string>& words) {
        Options options;
        options.parseCommandLine(run(words));
        return options;
    }

    // The error `action` raises; fails the test when it raises none.
    static error errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const error& raised) {
            return raised;
        }
        ADD_FAILURE() << "no error was raised";
        return error();
    }

protected:
    static error parseError(const std::vector<std::string>& words) {
        return errorOf([&] { parsed(words); });
    }

    // Writes ".zolvanerc" beside the Windows directory.
    void writeRcFile(const std::string& text) {
        std::filesystem::path path = host("C:\\.zolvanerc");
        std::ofstream(path, std::ios::binary) << text;
    }

    // Registers a default browser whose program exists.
    void registerDefaultBrowser() {
        std::filesystem::path program = host("C:\\Program Files\\Browser\\browser.exe");
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "browser";
        registry::write(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", L"",
                        L"\"C:\\Program Files\\Browser\\browser.exe\" \"%1\"");
    }

    static std::string logText() { return getLogMemoryBufferText(); }

    static constexpr const char* kVariables[] = {"WEB_SECRET", "QUORL_INSTALLER_DEBUG",
                                                 "ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE", "POSIXLY_CORRECT",
                                                 "ZOLVANE_TEST_SOURCE_PASSWORD"};
};

// The text of a message key filled with `values`, as the options fill it.
inline std::string filled(const std::string& key, const std::vector<std::string>& values = {}) {
    std::string text = translate(key);
    for (const std::string& value : values) {
        std::size_t directive = text.find("%s");
        if (directive != std::string::npos) text.replace(directive, 2, value);
    }
    return text;
}

// Work modes and commands show their numbers in test failures.
inline void PrintTo(WorkMode mode, std::ostream* out) { *out << "WorkMode " << static_cast<int>(mode); }
inline void PrintTo(OptionsCommand command, std::ostream* out) {
    *out << "OptionsCommand " << static_cast<int>(command);
}
