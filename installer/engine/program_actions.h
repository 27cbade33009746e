// The package actions that run a program: "execute" runs a program the action names,
// "install-exe-package" the package's own EXE installer. Both start the program directly (no
// command interpreter sees its arguments), each expanded value of the command line being one
// argument, and wait for it without a time limit. Exit code 0 is success, and so are 1641 and
// 3010 (the installer restarted or wants a restart), which log the reboot line; any other code
// is reported at level 0 and returned.
#pragma once

#include <cstdint>
#include <string>

#include "installer/engine/package_action.h"

class Action_Execute : public BaseAction {
public:
    // Skipped with result 0 on 64-bit Windows when arch is exactly "x86", on 32-bit Windows when
    // it is exactly "x64". Runs in the expanded working directory (the installer home directory
    // when empty), with WOW64 file-system redirection off when the context is exactly "x64".
    // Logs the command line with its passwords masked, in success and failure lines alike.
    std::int32_t Perform() override;

protected:
    void loadOwn(const tinybind::Element& element) override;

private:
    bool skippedOnThisSystem() const;

    std::string commandLine_;
    std::string program_;
    std::string workingDir_;
    std::string context_;
    std::string arch_;
};

class Action_InstallExe : public BaseAction {
public:
    // Runs the package's file (Package::getFileName) in the installer home directory. Logs the
    // command line with its passwords masked.
    std::int32_t Perform() override;

protected:
    // "command-line" may be absent: the installer then runs without arguments.
    void loadOwn(const tinybind::Element& element) override;

private:
    std::string commandLine_;
};
