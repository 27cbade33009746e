// The system-specific configurator of a run: `auto_configurator::DummyConfigurator`, the one
// implementation, whose hooks do nothing, find nothing and warn of nothing; and
// `ConfiguratorHolder`, which owns the run's configurator and finishes it on release unless the
// run skips its clean-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/components/configurator.h"

namespace auto_configurator {

class DummyConfigurator : public SystemSpecificConfigurator {
public:
    void reconfigureSources() override {}
    Package* preparePackagesList(const std::vector<std::string>& /*names*/) override { return nullptr; }
    Package* lookupPackage(const std::string& /*name*/) override { return nullptr; }
    int doInit() override { return 0; }
    int doFinish() override { return 0; }
};

}  // namespace auto_configurator

class ConfiguratorHolder {
public:
    // Holds `configurator`, or a new DummyConfigurator when it is null. `finishOnRelease` is the
    // negation of the option "skip-cleanup".
    explicit ConfiguratorHolder(std::unique_ptr<SystemSpecificConfigurator> configurator, bool finishOnRelease);
    // Finishes the configurator when asked to (a failure of it is swallowed), then deletes it.
    ~ConfiguratorHolder();

    ConfiguratorHolder(const ConfiguratorHolder&) = delete;
    ConfiguratorHolder& operator=(const ConfiguratorHolder&) = delete;

    SystemSpecificConfigurator& get() const { return *configurator_; }
    bool finishOnRelease() const { return finishOnRelease_; }

private:
    friend void resetConfigurator(ConfiguratorHolder& holder, std::unique_ptr<SystemSpecificConfigurator> configurator);

    std::unique_ptr<SystemSpecificConfigurator> configurator_;
    bool finishOnRelease_;
};

// Replaces the held configurator by `configurator` (a new DummyConfigurator when null): the old
// one is finished when the holder finishes on release, then deleted. Handing the held one back
// changes nothing. A failure of the old one's finish passes out; the new one is held then.
void resetConfigurator(ConfiguratorHolder& holder, std::unique_ptr<SystemSpecificConfigurator> configurator);

// The configurator warning of the process: the first call asks `configurator` for its warning and
// keeps the text; every later call returns that text, whichever configurator it is given.
std::string configuratorWarning(SystemSpecificConfigurator& configurator);
