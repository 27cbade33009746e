// `RunSession`: the objects of one run and the steps the console wizard, the web interface and
// the non-interactive mode share over them: reading the catalogue, choosing releases, loading
// their builds, settling and choosing components, examinations, settings, the package list,
// download and installation, patches, the run statistics and the error report. A step takes what
// it needs beyond the run's options as parameters and answers with values; it never prints a
// result or ends the process, which is the face's business. Steps may be taken again: choosing
// other releases after a load drops that load before the next one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "installer/catalog/catalog_reading.h"
#include "installer/components/components_changeset.h"
#include "installer/components/components_examine.h"
#include "installer/engine/win_package_engine.h"
#include "installer/options/options.h"
#include "installer/session/installation_observer.h"

class BuildManager;
class ComponentManager;
class ComponentPatchHost;
class ConfiguratorHolder;
class FileFetcher;
class Installer;
class MicroUpdateManager;
class ParamManager;
class ProductInf3FileGuard;
class Repository;
class SourceList;
class SystemSpecificConfigurator;
class ZoComponent;

// How the program reads an update source for `options`: the self-upgrade records a required newer
// installer (unless "--disable-self-upgrade"), and the extension catalogue is read from its feed
// (or from "--ext-catalog-url").
CatalogReading catalogReadingOf(const Options& options);

class RunSession {
public:
    // How a step that reads the update source ended: read, or the source needs a newer installer
    // (the recorded requirement, SelfUpgrade::requiredInstaller, says which); the face restarts.
    enum class Reading { kRead, kNeedsNewerInstaller };

    // What the compatibility check of the selected releases found.
    struct Compatibility {
        std::string recommendations;  // warnings; empty when none
        std::string errors;           // why the selection cannot be installed; empty when it can
    };

    // What a change must settle before it goes on when reinstalling the source's patches would
    // replace a newer installed one: nothing (no such patch, or the options decided it), the
    // administrator's answer, or a refusal of the run.
    enum class PatchDecision { kNone, kAsk, kRefuse };

    // What a resolved change does to components beside installing those requested.
    struct DependentChanges {
        std::vector<std::string> added;  // names of the components the package dependencies add
        // The installed components it removes, whatever the cause: requested for removal (by name
        // or by the relations of the selection, in visiting order), then those whose key packages
        // the package dependencies remove.
        std::vector<ZoComponent*> removed;
    };

    // Keeps `options` unchanged for the life of the session; the inputs a face may change (the
    // source, the target, the proxy) start as they give them.
    explicit RunSession(Options options);
    // Destroys the run's objects (exported settings files removed, patches database saved), and
    // the process's installed-system reader with the repository it reads into.
    ~RunSession();

    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    const Options& options() const { return options_; }

    // --- The inputs a face may change while it runs ---

    // The update source and the target directory its files are fetched into.
    const SourceUrl& source() const { return source_; }
    const std::string& target() const { return target_; }
    // The proxy every download goes through. The downloads keep it (currentDownloadProxy): the
    // self-upgrade and the error report download outside any run.
    ProxySettings proxy() const;
    // A new update source, target directory or proxy: when it differs from the one in force, the
    // catalogue and its fetcher (and the builds loaded from them) are dropped, so that the next
    // readCatalogue reads with it. True when it differed. setProxy hands the proxy to the
    // downloads either way.
    bool setSource(const SourceUrl& source);
    bool setTarget(const std::string& target);
    bool setProxy(const ProxySettings& proxy);

    // Makes the system-specific configurator of each later settleComponentStates; one that
    // yields none (the default) leaves the do-nothing configurator.
    using ConfiguratorFactory = std::function<std::unique_ptr<SystemSpecificConfigurator>()>;
    void setConfiguratorFactory(ConfiguratorFactory factory) { configuratorFactory_ = std::move(factory); }

    // --- The catalogue ---

    // Once, the repository with the installed system's readers; then the fetcher on the source
    // and target and the catalogue read through it, dropping those of an earlier read. Raises
    // what reading raises.
    Reading readCatalogue();
    // Every release with its installed state, no tier filter: the listing of all releases.
    void settleAllReleases();
    // Keeps the releases worth offering here (installed state, tiers, "--select-release-id").
    void filterReleases();
    // Keeps the releases worth offering for a choice (installed state, upgrade restrictions,
    // hidden ones, tiers and "--select-release-id"); the catalogue's warnings tell what it found.
    void offerReleases();
    // Selects the options' releases (selectReleasesFromOptions) and hands their versions to the
    // error report (loadBuilds then does not again); raises as that does.
    void selectReleasesFromOptions();
    // The compatibility check of the selected releases.
    Compatibility checkCompatibility();

    // --- The builds and their components ---

    // The selected releases' builds loaded into new components, settings, patches and package
    // sources, dropping those of a previous load (the repository keeps only installed packages).
    // The versions of the releases selected on the catalogue go to the error report first.
    Reading loadBuilds();
    // The installed system's sources, the configurator, and each component's mode.
    void settleComponentStates();
    // The base component required and the upgrade of every installed component requested, with
    // the components they require; the error report's summary follows.
    void selectUpgrades();
    // Requests the components of installation type `typeName` of `productId`
    // (selectComponentsByInstallationType), the product's earlier requests dropped first when
    // `afresh`; the error report's summary follows. Raises as that does.
    void selectInstallationType(const std::string& productId, const std::string& typeName, bool afresh);
    // The selection's consequences along the components' relations, and the lazy addons.
    void collectChanges();
    // The pre-installation examinations: those that did not pass (hasCriticalIssue tells whether
    // one found a critical issue); empty when all passed.
    std::vector<ExamineResult> examineBeforeInstallation();
    // The settings from the options' component values, then enterResolution. Raises the user
    // error listing rejected values.
    void prepareSettings();
    // The selection as it stands is the error report's summary, and the "resolv" stage begins.
    void enterResolution();

    // --- The change ---

    // Creates the installer and resolves the packages to process; valid while the session lives.
    const PackageList& findPackages();
    // The two halves of findPackages: a new installer (replacing one made before), and the
    // packages resolved by the installer made last. A face whose job resolves on another thread
    // makes the installer first, so the installer's progress record lives for the whole job.
    void createInstaller();
    const PackageList& resolvePackages();
    // Has the installed patches applied again (MicroUpdateManager::setForceReinstall(false)), then
    // decides on the patches older than an installed one the change would apply: kNone when
    // there are none; kAsk when the face `canAsk`; otherwise kNone when "--reinstall-patch" or
    // "--skip-patch" decided it, kRefuse when not.
    PatchDecision decideOldPatches(bool canAsk);
    // Refuses a set that removes or replaces a held package or downgrades one ("--hold-package");
    // answers the components the change of `packages` adds and removes.
    DependentChanges checkPackageSet(const PackageList& packages);
    // The installation step, the one every face takes to apply the change: refuses kernel packages
    // unless allowed, and settings whose values in force break their rules
    // (ParamManager::checkValues); exports the settings and writes the error-report tool; then the
    // packages fetched into the target directory and, unless download only, installed (the
    // bootstrapper sequences and the packages, group by group), recorded in the run statistics
    // whether that succeeds or fails; the releases' new state on this machine; the patches of the
    // installed releases (installPatches); the line with the time it took. `observer` hears of it
    // as it goes. Raises what the checks, downloading and installing raise.
    void installChange(InstallationObserver& observer);
    // The same, heard by nobody.
    void installChange();
    // Applies the patches of the installed, up-to-date releases, recorded in the run statistics;
    // true when there were any.
    bool installPatches();

    // --- Dropping what a face chose again ---

    // Drops the loaded builds (components, settings, sources, patches, configurator, installer):
    // the repository keeps the installed packages, the catalogue stays.
    void dropBuilds();
    // Drops the loaded builds, then the catalogue and its fetcher; the repository stays.
    void dropCatalogue();
    // Drops the catalogue, then the repository with the installed system's reader: the next
    // readCatalogue reads the installed system again, as a new session's would. The inputs stay.
    void dropRepository();
    // The lazily attached addons' sources switched for the components now requested.
    void runLazyAddons();

    // Whether the step that makes each object has run (and it was not dropped since).
    bool hasRepository() const { return repository_ != nullptr; }
    bool hasFetcher() const { return fetcher_ != nullptr; }
    bool hasCatalogue() const { return catalogue_ != nullptr; }
    bool hasComponents() const { return components_ != nullptr; }
    bool hasInstaller() const { return installer_ != nullptr; }

    // --- The run's objects, valid once the step that makes them was taken ---

    Repository& repository() const;
    FileFetcher& fetcher() const;
    BuildManager& catalogue() const;
    ComponentManager& components() const;
    ParamManager& settings() const;
    SourceList& sources() const;
    MicroUpdateManager& microUpdates() const;
    Installer& installer() const;
    // The system-specific configurator, made by settleComponentStates.
    SystemSpecificConfigurator& configurator() const;
    ComponentsChangeset& changeset() { return changeset_; }
    // The run's macros: the settings of the builds loaded now (ParamManager::expand), none before a
    // load or once it is dropped. The session hands them to the repository (its sources' detection
    // rules and actions, the installer) and to the patches; valid while the session lives.
    const MacroExpander& macros() const { return macros_; }

    // For a process that ends after this run: frees what has more to do than free memory, and leaves
    // the package model (the repository, the catalogue and the component tree) to the process's end
    // (leaveToProcessEnd). The session serves nothing more afterwards.
    void leaveToProcessEnd();

private:
    // Expands through the settings of the load in force, and nothing while there is none.
    class LoadedSettingsMacros : public MacroExpander {
    public:
        explicit LoadedSettingsMacros(const std::unique_ptr<ParamManager>& settings) : settings_(settings) {}
        std::string expand(const std::string& text) const override;
        bool isSecret(const std::string& name) const override;

    private:
        const std::unique_ptr<ParamManager>& settings_;
    };

    // Frees the objects of the loaded builds' work (installer, settings, sources, changes).
    void dropWorkObjects();
    // The checks and exports before anything is installed (see installChange).
    void prepareInstallation();
    // The packages downloaded and installed, recorded in the run statistics either way.
    void installRecorded(InstallationObserver& observer);
    // The selected releases' versions, and the selection's summary, for the error report.
    void reportSelectedVersions();
    void reportSelection();
    // Resets the process's installed-system reader when it reads into this session's repository.
    void releaseSystemReader();

    const Options options_;
    const CatalogReading reading_;
    SourceUrl source_;
    std::string target_;
    // Before the objects that keep them: the engine the repository's sources and the settings'
    // detection rules run through, and the macros.
    WinPackageEngine engine_;
    const LoadedSettingsMacros macros_{settings_};
    std::unique_ptr<Repository> repository_;
    std::unique_ptr<FileFetcher> fetcher_;
    std::unique_ptr<BuildManager> catalogue_;
    std::unique_ptr<ComponentManager> components_;
    std::unique_ptr<SourceList> sources_;
    std::unique_ptr<ParamManager> settings_;
    std::unique_ptr<ComponentPatchHost> patchHost_;
    std::unique_ptr<MicroUpdateManager> microUpdates_;
    // Watch the fetched build descriptions until the run ends.
    std::vector<std::shared_ptr<ProductInf3FileGuard>> guards_;
    ConfiguratorFactory configuratorFactory_;
    std::unique_ptr<ConfiguratorHolder> configurator_;
    ComponentsChangeset changeset_;
    std::unique_ptr<Installer> installer_;
    // The versions of the selection from the options went to the error report; loadBuilds
    // hands them on no more.
    bool versionsReported_ = false;
};
