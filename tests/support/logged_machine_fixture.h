// Fixtures for tests of code that logs and speaks English: a fresh machine root, the English
// texts installed, and a log state reset before and after each test that writes nothing to the
// console.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/messages.h"
#include "system/installer_lock.h"
#include "system/log.h"
#include "tests/support/machine_root_fixture.h"

class LoggedMachineFixture : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        Messages::install();
        resetLogState();
        setLogThreshold(LogOutput::console, -1);
    }

    void TearDown() override {
        capture_.reset();
        resetLogState();
        MachineRootFixture::TearDown();
    }

    // Captures the lines of every level from now on into `capture_` (one capture per process).
    void captureEveryLevel() {
        setLogThreshold(LogOutput::capture, 3);
        capture_ = std::make_unique<LogCapture>();
    }

    // The log text captured since the last call; call captureEveryLevel first.
    std::string logged() { return capture_->readNewLines(); }

    std::unique_ptr<LogCapture> capture_;
};

// For the installer's run-state tests: besides the above, the English locale chosen and the
// installer locks released before and after each test.
class InstallerRunFixture : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        Messages::setLocale("en_US");
        Lock::reset();
    }

    void TearDown() override {
        Lock::reset();
        LoggedMachineFixture::TearDown();
    }
};
