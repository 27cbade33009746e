// What the tests of the engine's actions share: a fresh machine with its own installer home
// directory, the log captured at every level, a package to read actions for, and programs
// (shell scripts standing in for Windows executables) written into the machine.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "installer/engine/action_sequence.h"
#include "installer/error_report/error_report.h"
#include "system/tinybind.h"
#include "tests/support/logged_machine_fixture.h"
#include "tests/support/test_macros.h"

class EngineFixture : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        captureEveryLevel();
    }

    // An action made by the factory from `xml` for the fixture's package, with the fixture's macros.
    std::unique_ptr<BaseAction> action(const std::string& xml) {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        EXPECT_FALSE(document.Error()) << xml;
        return createPackageAction(tinybind::Element(document.RootElement()), package_, macros_);
    }

    // Writes a program of the machine: a shell script that runs `body`.
    void writeProgram(const std::string& windowsPath, const std::string& body) {
        std::filesystem::path file = host(windowsPath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }

    // Shell text that ends a program with `code`, also above the host's 255.
    static std::string exitWith(unsigned code) {
        return "echo " + std::to_string(code) + " > \"$ZOLVANE_EXIT_CODE_FILE\"; exit " + std::to_string(code & 0xFF);
    }

    WinPackage package_{"sample", "1.0"};
    // The run's macros of the fixture's actions: none until a test answers them.
    TestMacros macros_;
};
