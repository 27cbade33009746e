/*
 * Drives one install, upgrade or removal from the catalogue to the machine in a single straight
 * function, whose local objects share each other by reference or address. The order carries the
 * meaning: releases are selected before the loader walks the catalogue, installed states are found
 * before the change is worked out, and settings are exported before packages are installed. The
 * helpers find components with small visitors and turn the change into a changeset, which the
 * component tree then applies. An `error` from a helper leaves the run at once, before the
 * installer is created.
 */
#include "installer/change/component_change.h"

#include <memory>
#include <sstream>

#include "common/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/release.h"
#include "installer/change/patch_host.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/engine/auto_configurator.h"
#include "installer/engine/build_loader.h"
#include "installer/engine/installer.h"
#include "installer/home/installer_home.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/options.h"
#include "installer/sources/source_list.h"
#include "installer/sources/system_sources.h"
#include "installer/updates/micro_update_manager.h"
#include "system/error.h"
#include "system/log.h"

namespace {

// The first component of the tree with `id`; null when none.
ZoComponent* findComponent(ComponentManager& components, const std::string& id) {
    struct Finder : ComponentManager::Visitor {
        explicit Finder(const std::string& id) : id(id) {}
        void visit(ZoComponent& component) override {
            // The walk cannot be stopped early, so the `!found` test makes the first match in tree
            // order win when two products share an id.
            if (!found && component.id == id) found = &component;
        }
        using Visitor::visit;
        const std::string& id;
        ZoComponent* found = nullptr;
    } finder(id);
    components.accept(finder);
    return finder.found;
}

// Every installed component of the tree.
std::vector<ZoComponent*> installedComponents(ComponentManager& components) {
    struct Collector : ComponentManager::Visitor {
        void visit(ZoComponent& component) override {
            if (component.isInstalled()) found.push_back(&component);
        }
        using Visitor::visit;
        std::vector<ZoComponent*> found;
    } collector;
    components.accept(collector);
    return collector.found;
}

// Ids are taken in order, so an unknown one raises the error with the earlier releases already
// selected. An empty list selects nothing.
void selectReleases(BuildManager& catalogue, const std::vector<std::string>& releaseIds) {
    for (const std::string& id : releaseIds) {
        ReleasePtr release = catalogue.findRelease(id);
        if (!release)
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                << "The release " << id << " is not offered by the update source.";
        release->setSelected(true);
    }
}

// The change written into the components, after resolution among them.
void applyChange(ComponentManager& components, const ComponentChange& change) {
    ComponentsChangeset changeset;
    // An upgrade takes its components from their modes; `change.components` is not read for it.
    if (change.kind == ComponentChange::Kind::kUpgrade) {
        ComponentManager::MarkComponentsForUpgrade upgrade;
        components.accept(upgrade);
        changeset = upgrade.getChangeset();
    } else {
        const ComponentRequest request = change.kind == ComponentChange::Kind::kInstall ? REQ_INSTALL : REQ_REMOVE;
        std::vector<ZoComponent*> chosen;
        // All ids are resolved before the changeset gets its first request, so an unknown id
        // leaves it empty. An id given twice ends as one request, since requests are keyed by
        // component.
        for (const std::string& id : change.components) {
            ZoComponent* component = findComponent(components, id);
            if (!component)
                throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                    << "The component " << id << " is not offered by the loaded releases.";
            chosen.push_back(component);
        }
        // An empty list means opposite things: a removal then takes everything installed, while an
        // install requests nothing and returns below.
        if (change.kind == ComponentChange::Kind::kRemove && chosen.empty()) chosen = installedComponents(components);
        for (ZoComponent* component : chosen) changeset.requests[component] = request;
    }
    // Only the component step ends here; the run itself still goes on to settings and installer.
    if (changeset.requests.empty()) return;
    components.applyChangeset(changeset);
}

std::string printed(const Package& package) {
    std::ostringstream text;
    text << package;
    return text.str();
}

}  // namespace

ComponentChangeResult runComponentChange(const ComponentChange& change, const Options& options,
                                         const CatalogReading& reading) {
    Repository repository;
    SourceList sources(repository, options.useUpdates);
    FileFetcher fetcher(options.source, options.target.empty() ? getInstallerHomeDir() : options.target);
    // The installed Windows Installer products, read with the other sources below.
    SourceSysMsi installedProducts(repository);

    BuildManager catalogue(fetcher, "", reading);
    catalogue.checkInstallationState(repository);
    selectReleases(catalogue, change.releaseIds);

    // Each fetched build description is watched until the run ends.
    GuardList guards;
    ComponentManager components;
    ParamManager params;
    // The commands of the run expand "[name]" through these settings.
    repository.setMacros(params);
    ComponentPatchHost patchHost(components, params);
    MicroUpdateManager patches(fetcher, patchHost, {options.reinstallPatch, options.skipPatch});
    // The loader's package source holds the loaded packages: it lives as long as the run.
    BuildLoader loader(repository, components, fetcher, sources, params, patches, guards, reading);
    // Asked after selectReleases, when the selection is complete.
    loader.setLumenforgeSelected(catalogue.isProductSelected("lumenforge"));
    loader.setShowHiddenComponents(options.showHiddenComponents);
    // The loader is a visitor of the catalogue: its options are set before this walk, and commit()
    // follows it before the components are looked at.
    catalogue.accept(loader);
    loader.commit();

    // The installed packages: the Windows Installer's products, and the loaded packages that
    // their detection rules find on the machine.
    SourceSysWin installedWindowsPackages(repository, &components);
    repository.getBriefInfo();

    // Kept outside the block below because the lazy add-ons and the installer use the same
    // configurator later.
    ConfiguratorHolder configurator(nullptr, !options.skipCleanup);
    {
        // The steps build on each other: key package names are gathered from the loaded tree, the
        // configurator gets them before init(), and only then is each component checked with it.
        ComponentManager::PreparePackagesList keyPackages;
        components.accept(keyPackages);
        configurator.get().preparePackagesList(keyPackages.names);
        configurator.get().init();
        ComponentManager::CheckInstalled check(repository, &configurator.get());
        components.accept(check);
    }
    patches.markComponentsWithMicroUpdates();
    applyChange(components, change);
    {
        // Walked after applyChange, so the components are met with their requests already
        // resolved.
        LazyAddonProcessor lazyAddons(repository, fetcher, sources, &configurator.get());
        components.accept(lazyAddons);
    }

    // Values from the options are loaded first so that the check covers them, and are written to
    // files only after it.
    params.loadFromOptions(options.componentOptions);
    params.checkValues();
    params.exportToFiles();

    const InstallerSettings settings{{options.upgradeSystemPackages, options.forceRemovePackagesTree},
                                     options.downloadOnly};
    // The installer is given the addresses of locals above. Being declared after them, it is
    // destroyed before them.
    std::unique_ptr<Installer> installer =
        createInstaller(&repository, &components, &configurator.get(), &sources, settings);
    ComponentChangeResult result;
    // The packages are held by the loader's source, which ends with this function, so the result
    // carries printed text and no pointers.
    for (const Package* package : installer->findPackagesToInstall()) result.packages.push_back(printed(*package));
    installer->install(options.installSystemOnly);
    // Patches go onto what install() has just put in place, so they come last; a removal or a
    // download-only run skips them.
    if (change.kind != ComponentChange::Kind::kRemove && !options.downloadOnly) patches.installPatches();
    return result;
}
