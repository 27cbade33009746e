// The fixtures of the installer's tests: each test starts as a fresh run of the program on its
// own machine, with the process hooks installed as the driver installs them at start.
#pragma once

#include "installer/app/wiring.h"
#include "messages/messages.h"
#include "tests/support/logged_machine_fixture.h"

// A fresh machine and process, the process hooks installed, a quiet console.
class InstallerFixture : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        installProcessHooks();
    }
};

// For the run-state tests: besides the above, the English locale chosen.
class InstallerRunFixture : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        Messages::setLocale("en_US");
    }
};
