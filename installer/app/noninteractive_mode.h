// The non-interactive work mode (driver::work_noninteractive, declared in work_modes.h) runs the
// one command of the options straight through. `NonInteractiveRun` holds the objects of one run,
// created step by step as the command needs them and destroyed with the run, and the steps
// themselves: the mode takes them for the options' command, the install benchmark takes the same
// steps one at a time.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/package.h"
#include "installer/components/components_changeset.h"

class BuildManager;
class ComponentManager;
class ComponentPatchHost;
class ConfiguratorHolder;
class FileFetcher;
class Installer;
class MicroUpdateManager;
class Options;
class ParamManager;
class ProductInf3FileGuard;
class Repository;
class SourceList;
class TimeReport;
struct ProductSelection;

class NonInteractiveRun {
public:
    // Reads Options::instance, which must outlive the run.
    NonInteractiveRun();
    // Destroys the run's objects, and the process's installed-system reader with the repository
    // it reads into.
    ~NonInteractiveRun();

    NonInteractiveRun(const NonInteractiveRun&) = delete;
    NonInteractiveRun& operator=(const NonInteractiveRun&) = delete;

    // The options' command from start to end (driver::work_noninteractive). Listings and the
    // outcomes that end the run leave through exitWithSuccess or exitWithError; a change applied,
    // or nothing to do, returns.
    void run();

    // The steps of a change, in the order `run` takes them; each needs the ones before it.

    // The installed packages' readers, then the fetcher on the source and its catalogue. Restarts
    // into a newer installer when the catalogue demands one.
    void readCatalogue();
    // Keeps the releases worth offering here (installed state, tiers, "--select-release-id").
    void filterReleases();
    // Selects the options' releases; raises "releases_no_selected" without any.
    void selectReleases();
    // Raises the user error of the compatibility check; logs its warnings.
    void checkCompatibility();
    // The selected releases' build descriptions loaded into components, settings and packages.
    void loadComponents();
    // The installed system's sources, the configurator, and each component's mode.
    void settleComponentStates();
    // The options' component selections, and the removers of "--remove-package".
    void selectComponents();
    // The selection's consequences along the components' relations, and the lazy addons.
    void collectChanges();
    // Unless "--skip-components-check": the pre-installation examinations; raises
    // "examine_unpassed" for a critical issue.
    void examineBeforeInstallation();
    // The settings from the options, the summary for the error report, the "resolv" stage.
    void prepareSettings();
    // Creates the installer and resolves the packages to process; valid while the run lives.
    const PackageList& findPackages();
    // Refuses a held, downgraded or kernel package, logs the components the dependencies added
    // or removed, exports the settings and writes the error-report tool.
    void checkChange(const PackageList& packages);
    // The packages fetched into the target directory (a local source only checks their sums).
    void downloadPackages();
    // Unless download only: the bootstrapper sequences and the packages, group by group.
    void installPackages();
    // Appends the installation started with `statistics` to the run statistics file.
    void recordInstallation(TimeReport& statistics, bool success);
    // The releases' new state on this machine, and the patches of the installed releases.
    void settleInstalledReleases();

    const Repository& repository() const;

private:
    void runFeedbackCommand();
    [[noreturn]] void listAllReleases();
    void confirmRemovalWhenAsked();
    void printComponentListings();
    void selectProductComponents(const std::string& productId, const ProductSelection& selection);
    void selectUpgrades(const ProductSelection& selection);
    void selectInstallationType(const std::string& productId, const ProductSelection& selection);
    void selectByNames(const std::string& productId, const ProductSelection& selection);
    void refuseToLeaveANewerPatchBehind();
    void finishWithNothingToProcess();
    bool installPatches();
    void applyChange(const PackageList& packages);
    void installRecorded();

    const Options& options_;
    std::unique_ptr<Repository> repository_;
    std::unique_ptr<FileFetcher> fetcher_;
    std::unique_ptr<BuildManager> buildManager_;
    std::unique_ptr<ComponentManager> components_;
    std::unique_ptr<SourceList> sources_;
    std::unique_ptr<ParamManager> params_;
    std::unique_ptr<ComponentPatchHost> patchHost_;
    std::unique_ptr<MicroUpdateManager> microUpdates_;
    // Watch the fetched build descriptions until the run ends.
    std::vector<std::shared_ptr<ProductInf3FileGuard>> guards_;
    std::unique_ptr<ConfiguratorHolder> configurator_;
    ComponentsChangeset changeset_;
    std::unique_ptr<Installer> installer_;
};

// The removal confirmation: writes `title` and `question` with a "[y/N]" hint to `out` and reads
// one line from `in`. True only for an answer that begins with "y" or "Y" (after blanks); an
// empty answer and the end of input mean No.
bool confirmRemoval(std::istream& in, std::ostream& out, const std::string& title, const std::string& question);
