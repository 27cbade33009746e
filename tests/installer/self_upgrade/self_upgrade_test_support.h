// Shared set-up of the self-upgrade tests: the micro-update fixture (a machine with its installer
// home, a served directory, the log captured, the process hooks and so the requirement recorder
// installed), and the two builds of the program (3.17.29 and 3.17.30) at hand.
#pragma once

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "installer/self_upgrade/self_upgrade.h"
#include "installer/session/run_session.h"
#include "system/md5.h"
#include "system/tinybind.h"
#include "tests/installer/updates/updates_test_support.h"

class SelfUpgradeFixture : public UpdatesFixture {
protected:
    static std::filesystem::path program(const std::string& name) {
        return std::filesystem::path(ZOLVANE_BIN_DIR) / name;
    }
    static std::filesystem::path currentProgram() { return program("vondrelis_installer"); }
    static std::filesystem::path newerProgram() { return program("vondrelis_installer_3.17.30"); }

    // Checks the requirement of a document whose root holds `children`, as the program reads a
    // source with the options of this moment.
    static void check(const std::string& children) {
        TiXmlDocument document;
        document.Parse(("<build>" + children + "</build>").c_str());
        SelfUpgrade::check_required_ZO_version(tinybind::Element(document.RootElement()),
                                               catalogReadingOf(Options::instance()));
    }

    // Copies `program` into the installer home as the cached installer of `version`, with `md5`
    // (its own MD5 when empty) in its ".md5sum".
    void cache(const std::filesystem::path& program, const std::string& version, const std::string& md5 = "") {
        const auto file = homeFile("vondrelis_installer_" + version + ".exe");
        std::filesystem::copy_file(program, file, std::filesystem::copy_options::overwrite_existing);
        testsupport::writeFile(file.string() + ".md5sum", md5.empty() ? getFileMd5String(program.string()) : md5);
    }

    // Runs a host command with this machine; its exit code and standard output.
    struct Outcome {
        int code;
        std::string output;
    };
    static Outcome run(const std::string& command) {
        Outcome outcome{-1, ""};
        // No run may wait for an answer from the test's own input.
        FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
        if (!pipe) return outcome;
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
        int status = ::pclose(pipe);
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    std::string logFile() const { return testsupport::readFile(homeFile("zolvane3.log")); }
};
