// A throw-away machine root for one test: created fresh, the process's machine (and named by
// ZOLVANE_MACHINE_ROOT for its children) while the test runs, removed afterwards. The process
// state is reset (system/process_state.h) before and after each test, so each test starts as a
// fresh process on its own machine and leaves nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

class MachineRootFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings written into machine.conf over the defaults; override to change them.
    virtual std::map<std::string, std::string> machineSettings() const { return {}; }

    // The host path of a Windows path inside this machine.
    std::filesystem::path host(const std::string& windowsPath) const;

    std::filesystem::path root_;

private:
    std::optional<std::filesystem::path> previousRoot_;
};
