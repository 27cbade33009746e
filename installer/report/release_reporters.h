// What the update source offers this server, for scripts: the releases with their state and
// patches ("--show-releases", "--show-all-releases", "--check-updates"), the systems the builds of
// the selected releases are made for ("--show-os-list") and the installation types of the
// products being installed ("--show-installation-types").
#pragma once

#include "installer/report/reporter.h"
#include "system/checked_pointer.h"

class BuildManager;
class ComponentManager;
class MicroUpdateManager;
class Options;

class ReleasesReporter : public Reporter {
public:
    enum Mode { kList = 0, kUpdates = 1 };

    // `options` (the run's tier filter and product selections) and `buildManager` must outlive
    // `put` (a null catalogue raises the internal error when printed); `microUpdates` may be
    // null: no patch data is printed then.
    ReleasesReporter(const Options& options, int mode, BuildManager* buildManager, MicroUpdateManager* microUpdates);

    // An empty catalogue prints the no-updates answer (updates mode) or the empty-list error.
    // Text: every release of the catalogue. XML: the releases of the products the options
    // select, each with its action and, when installed, its patches; in the updates mode without
    // the releases that are up to date. Raises what the release state queries raise (a state
    // that was not checked).
    std::ostream& put(std::ostream& out) const override;

private:
    const Options& options_;
    int mode_;
    checked_pointer<BuildManager> buildManager_;
    MicroUpdateManager* microUpdates_;
};

class OSListReporter : public Reporter {
public:
    // `buildManager` must outlive `put`.
    explicit OSListReporter(BuildManager* buildManager);

    // One line per build of every selected release: vendor and version, then the description's
    // file name. Raises the user error "err_src_xmlblist" in XML output mode, printing nothing.
    std::ostream& put(std::ostream& out) const override;

private:
    checked_pointer<BuildManager> buildManager_;
};

class InstallationTypesReporter : public Reporter {
public:
    // `componentManager` must outlive `put`.
    explicit InstallationTypesReporter(ComponentManager* componentManager);

    // Every product's installation types with their descriptions. Raises a user error when there
    // are none (installed products have none), printing nothing.
    std::ostream& put(std::ostream& out) const override;

private:
    checked_pointer<ComponentManager> componentManager_;
};
