// Fixtures for tests of code that logs and speaks English: a fresh machine root, the English
// texts installed, and a log that writes nothing to the console.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/messages.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

class LoggedMachineFixture : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setTranslator(&Messages::translate);
        setLogThreshold(LogOutput::console, -1);
    }

    void TearDown() override {
        capture_.reset();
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
