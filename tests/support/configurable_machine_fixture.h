// A machine root whose machine.conf a test rewrites between its cases (OS version, processor,
// addresses, password policy).
#pragma once

#include <map>
#include <string>

#include "platform/machine/machine.h"
#include "tests/support/machine_root_fixture.h"

class ConfigurableMachineFixture : public MachineRootFixture {
protected:
    // Writes `settings` over the current ones and makes the emulation read them again.
    void configure(const std::map<std::string, std::string>& settings) {
        machine::init(root_, settings);
        machine::reloadConfig();
    }
};
