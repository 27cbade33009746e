// `SystemSpecificConfigurator`: the hook object through which a run could adapt an installation
// to the system it runs on. It is initialised once before the component code looks for
// packages, may give a warning to show before installing, may answer for a package by name, and
// is finished when the run releases it. The installation engine holds it for the run and brings
// its only implementation, which does nothing.
#pragma once

#include <string>
#include <vector>

class ComponentManager;
class Package;

class SystemSpecificConfigurator {
public:
    SystemSpecificConfigurator() = default;
    virtual ~SystemSpecificConfigurator() = default;

    SystemSpecificConfigurator(const SystemSpecificConfigurator&) = delete;
    SystemSpecificConfigurator& operator=(const SystemSpecificConfigurator&) = delete;

    // After a change of the lazily attached addons' package sources.
    virtual void reconfigureSources() = 0;
    // After the web interface's walk over the components.
    virtual void componentsWalked(ComponentManager& /*manager*/, const std::string& /*productId*/) {}
    // The key-package names of every component, before their installation state is checked.
    virtual Package* preparePackagesList(const std::vector<std::string>& names) = 0;
    // The configurator's own package of that name, or null.
    virtual Package* lookupPackage(const std::string& name) = 0;
    virtual int doInit() = 0;
    // The warning to show before installing; "" for none.
    virtual std::string makeWarning() { return ""; }
    // Before the packages are installed.
    virtual void beforeInstallation() {}
    virtual int doFinish() = 0;

    // doInit, once. Raises the internal error on a second call, before doInit runs again.
    int init();
    // makeWarning's text, computed on the first call. Raises the internal error before init.
    std::string getWarning();
    // The package table's package of that name, else lookupPackage. Raises err_sysconf_init
    // (class 3) before init.
    Package* findPackage(const std::string& name);
    // doFinish's result once initialised; 0 and nothing done before.
    int finish();

    bool isInitialised() const { return initialised_; }

protected:
    // Packages the configurator supplies by name; nothing in this system fills it.
    std::vector<Package*> packageTable;

private:
    bool initialised_ = false;
    bool warningComputed_ = false;
    std::string warning_;
};
