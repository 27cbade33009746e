// The fixtures of the installer's tests: each test starts as a fresh run of the program on its
// own machine, with the process hooks installed as the driver installs them at start.
#pragma once

#include "installer/app/wiring.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "messages/messages.h"
#include "system/log.h"
#include "system/process_state.h"
#include "tests/support/logged_machine_fixture.h"

// A fresh machine and process, the process hooks installed, a quiet console.
class InstallerFixture : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        installProcessHooks();
    }

    // For a test that runs the program more than once: puts the process back to a fresh start,
    // as between two tests, on the same machine (its files, registry and accounts stay).
    static void startFreshProcess() {
        resetProcessState();
        setTranslator(&Messages::translate);
        setLogThreshold(LogOutput::console, -1);
        installProcessHooks();
    }

    // The process's options built again from every source, as a later run with the saved command
    // line (saveCommandLine) builds them; the rest of the process stays as it is.
    static Options& rebuildOptions() { return Options::instance() = Options(savedCommandLine()); }
};

// For the run-state tests: besides the above, the English locale chosen.
class InstallerRunFixture : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        Messages::setLocale("en_US");
    }
};
