// The installed-system sources: they put the installed packages (type 's') into the repository
// when it asks every source for its brief list. `SourceSysMsi` reads the Windows Installer's
// products, `SourceSysCache` a package cache file; `SourceSysWin` and `SourceSysQuorlExt`
// evaluate the detection rules of the Windows and extension-catalogue packages of the loaded
// builds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "packages/package_engine.h"
#include "packages/source.h"

class ComponentManager;
class Package;
class TiXmlElement;

// Every product registered with the Windows Installer as an installed package named by its
// product code.
class SourceSysMsi : public Source {
public:
    // Registers with `repository`; logs at level 3.
    explicit SourceSysMsi(Repository& repository);

    // Adds a package of type 's' for every product with a version. Windows-layer exceptions
    // pass unchanged; an `error` gains the "err_msi_info_brief" line.
    void readSystemPackages();

    void doGetBrief() override { readSystemPackages(); }
    // Nothing.
    void doGetFull() override {}
};

// The installed packages listed in a package cache file.
class SourceSysCache : public Source {
public:
    // Registers with `repository`; keeps the path (a Windows or host path).
    SourceSysCache(Repository& repository, const std::string& cacheFile);

    // Loads the file's packages as type 's'. Raises "err_syscache_open" when the file cannot be
    // opened and "err_syscache_read" when it cannot be read (kErrorSystem, kAgainNoAdvice, kStateStable,
    // kSupportMaybe).
    void doGetBrief() override;
    // Nothing.
    void doGetFull() override {}

    const std::string& getCacheFile() const { return cacheFile_; }

private:
    std::string cacheFile_;
};

// The common walk of the detection-rule sources over the packages of the loaded builds.
class SourceSysDetecting : public Source {
public:
    // Evaluates the rules of every package of its kind; each gives an installed package when
    // its property "installed.version" is set; they are added once the walk is done. Raises
    // "err_no_cm" without a component manager; detector and action errors pass out.
    void doGetBrief() override;
    // Nothing.
    void doGetFull() override {}

    // Runs the detection rules of `info`, the package's info element (null when it has none),
    // and stores each value found in the package's property.
    virtual void process(Package& package, TiXmlElement* info) = 0;

protected:
    // Registers with `repository`; `componentManager` may be null (refused at the brief read).
    SourceSysDetecting(Repository& repository, ComponentManager* componentManager);

    // True for a package of this source's kind.
    virtual bool takes(const Package& package) const = 0;
    // A new installed package of this source's kind; raises the Version error for "".
    virtual std::unique_ptr<Package> makeInstalled(const std::string& name, const std::string& version) const = 0;
    // Whether the package's `properties` elements are read.
    virtual bool readsProperties() const = 0;
    // The class name the log lines use ("SourceSysWin").
    virtual const char* className() const = 0;
    // The level 2 line that opens the brief read.
    virtual const char* checkingText() const = 0;

    // The rule walk of `process`: with `expandAttributes`, each rule is evaluated on a copy
    // whose detectors' attributes went through Package::evaluateString.
    void detectProperties(Package& package, TiXmlElement* info, bool expandAttributes);

private:
    // The installed package `package` stands for, or null when it has no "installed.version";
    // `text` holds, in turn, the texts its dependencies are made from.
    std::unique_ptr<Package> installedCopyOf(const Package& package, std::string& text) const;
    void readProperties(Package& package, const TiXmlElement& info);
    void readActions(Package& package, TiXmlElement& info);

    ComponentManager* componentManager_;
    // The packages keep plain references to their actions; the source owns them for the run.
    std::vector<std::unique_ptr<Action>> actions_;
};

// Installed Windows packages found by the detection rules of the loaded builds' packages.
class SourceSysWin : public SourceSysDetecting {
public:
    // Registers with `repository`; logs at level 3. A null component manager is refused when
    // the brief list is read.
    SourceSysWin(Repository& repository, ComponentManager* componentManager);

    // Values of password-named properties are shown as "*" in the log.
    void process(Package& package, TiXmlElement* info) override;

protected:
    bool takes(const Package& package) const override;
    std::unique_ptr<Package> makeInstalled(const std::string& name, const std::string& version) const override;
    bool readsProperties() const override { return true; }
    const char* className() const override { return "SourceSysWin"; }
    const char* checkingText() const override { return "Checking for installed in windows packages"; }
};

// Installed extension-catalogue packages found by the detection rules of their packages.
class SourceSysQuorlExt : public SourceSysDetecting {
public:
    // Registers with `repository`. A null component manager is refused when the brief list is
    // read.
    SourceSysQuorlExt(Repository& repository, ComponentManager* componentManager);

    // As SourceSysWin's, with every attribute of the rules' detectors expanded by
    // Package::evaluateString first.
    void process(Package& package, TiXmlElement* info) override;

protected:
    bool takes(const Package& package) const override;
    std::unique_ptr<Package> makeInstalled(const std::string& name, const std::string& version) const override;
    bool readsProperties() const override { return false; }
    const char* className() const override { return "SourceSysQuorlExt"; }
    const char* checkingText() const override { return "Checking for installed in extension catalog packages"; }
};

// Makes the process-wide system reader on `repository`: a SourceSysCache when `packageCacheFile`
// ("--package-cache-file") is not empty, else a SourceSysMsi on a Microsoft system, else none. With `warn`, an
// existing reader is kept and reported at level 0; without, a new reader replaces it (the old
// one is destroyed when it belongs to `repository`). The repositories' Windows Installer version
// queries are installed with the program's other hooks (installer/app/wiring.h).
void createSystemReaders(Repository& repository, bool warn, const std::string& packageCacheFile = "");

// The process-wide system reader; null until made.
Source* getSystemReader();

// Destroys the system reader; its repository must still exist. Part of resetProcessState
// (system/process_state.h): a test whose repository goes before that calls it first.
void resetSystemReader();
