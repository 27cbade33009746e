/*
 * Carries one installer run from reading the catalogue to installing packages and patches, with a
 * method for each step. Each step leaves its objects in the session for later ones: readCatalogue
 * makes the repository, fetcher and catalogue, loadBuilds the components and what works on them,
 * settleComponentStates the configurator, and createInstaller the installer. A step taken before
 * its objects exist raises an internal error. Changing source, target or proxy drops the catalogue
 * and everything loaded from it, so reading starts again. Along the way the selection and package
 * list are passed to the error report.
 */
#include "installer/session/run_session.h"

#include <sstream>
#include <utility>

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/releases_compatibility_checker.h"
#include "installer/updates/patch_host.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/engine/auto_configurator.h"
#include "installer/engine/build_loader.h"
#include "installer/engine/installer.h"
#include "installer/error_report/error_report.h"
#include "installer/net/download_proxy.h"
#include "installer/net/file_fetcher.h"
#include "installer/report/packages_reporter.h"
#include "installer/report/time_report.h"
#include "installer/report/to_install_reporter.h"
#include "installer/run/progress.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/session/choices.h"
#include "installer/sources/ext_catalog.h"
#include "installer/sources/source_list.h"
#include "installer/sources/system_sources.h"
#include "installer/updates/micro_update_manager.h"
#include "system/checked_pointer.h"
#include "system/error.h"
#include "system/log.h"
#include "system/msi_installer.h"
#include "system/process_runner.h"
#include "system/process_start.h"
#include "system/stopwatch.h"
#include "system/translate.h"

namespace {

// The object a step made, for the steps after it; a step taken too early is an internal error.
template <typename T>
T& made(const std::unique_ptr<T>& object) {
    // The accessors at the end of the file go through this check, so a wrong order of steps shows
    // as an internal error instead of a null dereference.
    if (!object) throw ZO_INTERNAL_ERROR();
    return *object;
}

InstallerSettings installerSettingsOf(const Options& options) {
    return {{options.upgradeSystemPackages, options.forceRemovePackagesTree}, options.downloadOnly};
}

}  // namespace

// The same reading goes to the catalogue and later to the build loader, so both treat requirements
// for a newer installer and the extension catalogue alike.
CatalogReading catalogReadingOf(const Options& options) {
    CatalogReading reading;
    reading.recordRequirement = &SelfUpgrade::recordRequirement;
    reading.selfUpgrade = options.selfUpgrade;
    reading.readExtCatalog = &ExtCatalog::readPackages;
    reading.extCatalogUrl = options.extCatalogUrl;
    return reading;
}

// reading_ is built from options_, not from the moved parameter, so options_ must be declared
// before it in the class. source_ and target_ start from the options but change on their own
// afterwards.
RunSession::RunSession(Options options)
    : options_(std::move(options)),
      reading_(catalogReadingOf(options_)),
      source_(options_.source),
      target_(options_.target) {}

// Before loadBuilds and after a drop there are no settings, and the text comes back unexpanded.
// The repository can therefore hold these macros from its first moment.
std::string RunSession::LoadedSettingsMacros::expand(const std::string& text) const {
    return settings_ ? settings_->expand(text) : text;
}

bool RunSession::LoadedSettingsMacros::isSecret(const std::string& name) const {
    return settings_ && settings_->isSecret(name);
}

// The builds go while the repository still exists, because dropBuilds removes their packages from
// it.
RunSession::~RunSession() {
    dropBuilds();
    releaseSystemReader();
}

// The installed-system reader is the process's, but it reads into this run's repository: it goes
// first, or the next run or reset in this process would reach a repository that is gone.
void RunSession::releaseSystemReader() {
    Source* reader = getSystemReader();
    // A reader bound to another repository is left alone, since it does not belong to this run.
    if (repository_ && reader && &reader->getRepository() == repository_.get()) resetSystemReader();
}

// --- The inputs ---

ProxySettings RunSession::proxy() const { return currentDownloadProxy(); }

// Returns whether anything changed. After true the catalogue is gone, and readCatalogue has to run
// again before the next step that uses it.
bool RunSession::setSource(const SourceUrl& source) {
    if (source.text() == source_.text()) return false;
    source_ = source;
    dropCatalogue();
    return true;
}

bool RunSession::setTarget(const std::string& target) {
    if (target == target_) return false;
    target_ = target;
    dropCatalogue();
    return true;
}

bool RunSession::setProxy(const ProxySettings& proxy) {
    const ProxySettings before = currentDownloadProxy();
    applyProxyOptions(proxy);
    // Compares the proxy in effect before and after instead of the argument, so the catalogue is
    // dropped only if applying the options really made a difference.
    if (currentDownloadProxy() == before) return false;
    dropCatalogue();
    return true;
}

// --- The catalogue ---

RunSession::Reading RunSession::readCatalogue() {
    // Made on the first reading and kept for later ones; a new source or target does not replace
    // it, only dropRepository does.
    if (!repository_) {
        repository_ = std::make_unique<Repository>();
        repository_->setMacros(macros_);
        repository_->setEngine(engine_);
        createSystemReaders(*repository_, true, options_.packageCacheFile);
    }
    ReportError::set_source_url(source_.text());
    versionsReported_ = false;
    // The old catalogue was built on the old fetcher, so it goes first.
    catalogue_.reset();
    fetcher_.reset();
    fetcher_ = std::make_unique<FileFetcher>(source_, target_);
    try {
        // If the constructor throws, catalogue_ stays empty and catalogue() raises until a reading
        // succeeds. The need for a newer installer is returned as a result; other failures pass to
        // the caller.
        catalogue_ = std::make_unique<BuildManager>(*fetcher_, source_.getFileName(), reading_);
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        return Reading::kNeedsNewerInstaller;
    }
    return Reading::kRead;
}

void RunSession::settleAllReleases() {
    catalogue().checkInstallationState(repository());
    catalogue().cropReleasesByTags({}, {});
}

// The installed packages are read first, since the installation state is worked out from the
// repository, and releases are removed only once that state is known.
void RunSession::filterReleases() {
    repository().getBriefInfo();
    catalogue().checkInstallationState(repository());
    catalogue().removeNotActualReleases();
    catalogue().cropReleasesByTags(options_.getReleaseTiers(), options_.selectedReleaseIds);
}

// Like filterReleases, with two more steps. Upgrade restrictions are checked while the list is
// still whole, before any release is removed.
void RunSession::offerReleases() {
    repository().getBriefInfo();
    catalogue().checkInstallationState(repository());
    catalogue().checkUpgradeRestrictions(options_.getReleaseTiers());
    catalogue().removeNotActualReleases();
    catalogue().removeHiddenForCleanInstall();
    catalogue().cropReleasesByTags(options_.getReleaseTiers(), options_.selectedReleaseIds);
}

// The leading "::" calls the free function of the same name; without it the method would find
// itself.
void RunSession::selectReleasesFromOptions() {
    ::selectReleasesFromOptions(catalogue_.get(), options_);
    reportSelectedVersions();
    // Tells loadBuilds that this choice is already in the error report, so it does not report it
    // again.
    versionsReported_ = true;
}

void RunSession::reportSelectedVersions() {
    for (const ReleasePtr& release : catalogue().getReleases())
        if (release->isSelected())
            ReportError::set_product_version(release->getProduct()->getId(), release->getVersion().toString());
}

// The checker gathers its findings while the catalogue is visited, so they can be read only after
// accept. Lists without findings stay empty in the result.
RunSession::Compatibility RunSession::checkCompatibility() {
    ReleasesCompatibilityChecker checker(catalogue());
    catalogue().accept(checker);
    Compatibility found;
    if (checker.hasRecommendations()) found.recommendations = checker.getRecommendations();
    if (checker.hasErrors()) found.errors = checker.getErrors();
    return found;
}

// --- The builds and their components ---

// The objects of a load go in the reverse order of their making; the packages of the loaded
// builds go with their sources, and the repository keeps the installed ones alone.
void RunSession::dropWorkObjects() {
    installer_.reset();
    configurator_.reset();
    microUpdates_.reset();
    patchHost_.reset();
    settings_.reset();
    sources_.reset();
    // Emptied with the rest, so changes collected for the old components do not carry over to the
    // next load.
    changeset_ = ComponentsChangeset();
}

// The work objects go before the components because some of them, such as the patch host, were
// built on a reference to them.
void RunSession::dropBuilds() {
    dropWorkObjects();
    components_.reset();
    // There may be no repository yet, for example when the source is changed before the first
    // reading.
    if (repository_) repository_->removeNonSystemPackages();
}

void RunSession::dropCatalogue() {
    dropBuilds();
    // guards_ is cleared here and not in dropBuilds, so it outlives a reload of the builds but not
    // a new catalogue.
    guards_.clear();
    catalogue_.reset();
    fetcher_.reset();
}

void RunSession::dropRepository() {
    dropCatalogue();
    releaseSystemReader();
    repository_.reset();
}

// Needs the configurator, so settleComponentStates must have run before.
void RunSession::runLazyAddons() {
    // Switches the lazily attached addons' sources when it is destroyed.
    LazyAddonProcessor addons(repository(), fetcher(), sources(), &made(configurator_).get());
    components().accept(addons);
}

void RunSession::leaveToProcessEnd() {
    // Where everything is freed, the destructor frees it in its own order.
    if (kFreeEverythingAtExit) return;
    // The reader and the work objects are still taken down here, as they refer to the repository
    // and components handed over below.
    releaseSystemReader();
    dropWorkObjects();
    ::leaveToProcessEnd(std::move(components_));
    ::leaveToProcessEnd(std::move(catalogue_));
    ::leaveToProcessEnd(std::move(repository_));
}

RunSession::Reading RunSession::loadBuilds() {
    // A face that selects on the catalogue itself has its choice reported here, before the old
    // load goes.
    if (!versionsReported_) reportSelectedVersions();
    // Cleared for the next load: by then the selection may have changed without
    // selectReleasesFromOptions, and it is reported again.
    versionsReported_ = false;
    if (components_) dropBuilds();
    // The order matters: the patch host takes the components, and the micro updates take the patch
    // host. Each is passed by reference and must exist first.
    components_ = std::make_unique<ComponentManager>();
    sources_ = std::make_unique<SourceList>(repository(), options_.useUpdates);
    // From here on, commands, detection rules and patches of this run expand "[name]" through
    // these settings (macros_).
    settings_ = std::make_unique<ParamManager>();
    settings_->setEngine(engine_);
    patchHost_ = std::make_unique<ComponentPatchHost>(*components_, macros_);
    microUpdates_ = std::make_unique<MicroUpdateManager>(fetcher(), *patchHost_,
                                                         PatchChoices{options_.reinstallPatch, options_.skipPatch});
    try {
        BuildLoader loader(repository(), *components_, fetcher(), *sources_, *settings_, *microUpdates_, guards_,
                           reading_);
        // Both switches are set before the catalogue is visited, since the loader does its work
        // during accept.
        loader.setLumenforgeSelected(catalogue().isProductSelected("lumenforge"));
        loader.setShowHiddenComponents(options_.showHiddenComponents);
        catalogue().accept(loader);
        // Reached only when the whole catalogue was visited. If a build asks for a newer
        // installer, accept throws and nothing is committed.
        loader.commit();
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        return Reading::kNeedsNewerInstaller;
    }
    return Reading::kRead;
}

// Finds out what is installed, once loadBuilds has run. The sources are completed first, then
// package information is read, then the components are checked against it with the configurator's
// help.
void RunSession::settleComponentStates() {
    sources().addWindowsSystemSource(components_.get());
    sources().addExtensionSystemSource(components_.get());
    sources().addAdditionalSources(options_.additionalSources, options_.useYum);
    // Without a factory the holder is given a null pointer. Cleanup is on unless the options skip
    // it.
    configurator_ = std::make_unique<ConfiguratorHolder>(configuratorFactory_ ? configuratorFactory_() : nullptr,
                                                         !options_.skipCleanup);
    configurator_->get().init();

    repository().getBriefInfo();
    // The names are gathered from the component tree first, so the configurator can prepare them
    // before the installed check uses it.
    ComponentManager::PreparePackagesList names;
    components().accept(names);
    configurator_->get().preparePackagesList(names.names);
    ComponentManager::CheckInstalled check(repository(), &configurator_->get());
    components().accept(check);
    {
        // Its edits are made when it is destroyed.
        ComponentManager::ShriveledRadioGroupsRemover remover(components());
        // The inner block ends the remover's life here, so its edits are in place before the micro
        // updates mark components.
        components().accept(remover);
    }
    microUpdates().markComponentsWithMicroUpdates();
}

// The upgrades are collected over the whole tree and only then applied; the pass for required
// components follows, so that it sees the tree with the upgrades in it.
void RunSession::selectUpgrades() {
    components().requireBaseComponent();
    ComponentManager::MarkComponentsForUpgrade upgrades;
    components().accept(upgrades);
    components().applyChanges(upgrades.getChangeset());
    ComponentManager::MarkNeedForRequired required(components());
    components().accept(required);
    reportSelection();
}

// With `afresh` the product's earlier requests are first set back to REQ_LEAVE; otherwise the
// type's components are added to what was already requested.
void RunSession::selectInstallationType(const std::string& productId, const std::string& typeName, bool afresh) {
    if (afresh) setRequestForComponents(components().nodes, REQ_LEAVE, productId, false);
    selectComponentsByInstallationType(components(), typeName, productId);
    reportSelection();
}

void RunSession::collectChanges() {
    // Taken before the needs of the checked components are marked, so the changeset is filled from
    // the selection as it was made.
    components().getCurrentChanges(changeset_);
    ComponentManager::MarkNeedForChecked needs(components());
    components().accept(needs);
    runLazyAddons();
}

// Returns what the checks found and does not stop the run itself; the caller decides what a result
// means.
std::vector<ExamineResult> RunSession::examineBeforeInstallation() {
    // The checks, and the programs run before the first package, leave this process waiting: a
    // change that installs has the package reader loaded meanwhile rather than at its first package.
    if (!components().getSelection().empty()) setWorkWhileWaiting(&vmsi::LoadPackageReaderPiece);
    ComponentsExamine examine(components(), fetcher());
    examine.doPreExamine();
    return examine.getResults();
}

void RunSession::prepareSettings() {
    settings().loadFromOptions(options_.componentOptions);
    enterResolution();
}

void RunSession::enterResolution() {
    reportSelection();
    Progress::stage(2, 3);
}

// Called again after each step that changes the selection, so that a later error report describes
// the current one.
void RunSession::reportSelection() {
    std::ostringstream summary;
    ToInstallReporter(&catalogue(), &components()).put(summary);
    ReportError::set_to_install(summary.str());
}

// --- The change ---

const PackageList& RunSession::findPackages() {
    createInstaller();
    return resolvePackages();
}

void RunSession::createInstaller() {
    installer_ = ::createInstaller(&repository(), &components(), &made(configurator_).get(), &sources(),
                                   installerSettingsOf(options_));
}

// Needs createInstaller first. The listing is made for the error report alone; the caller gets the
// package list itself.
const PackageList& RunSession::resolvePackages() {
    const PackageList& packages = installer().findPackagesToInstall();
    std::ostringstream listing;
    PackagesReporter(&installer_->getPackageList(), &repository(), false).put(listing);
    ReportError::set_packages(listing.str());
    return packages;
}

// Tells a face what to do about earlier patches. There is nothing to decide if a patch is needed
// anyway or the state is not unsafe. Otherwise a face that can ask does so, even if an option was
// given; one that cannot goes on only with the reinstall or skip option and refuses without
// either.
RunSession::PatchDecision RunSession::decideOldPatches(bool canAsk) {
    MicroUpdateManager& patches = microUpdates();
    patches.setForceReinstall(false);
    if (patches.needsPatch("") || !patches.isPatchUnsafe()) return PatchDecision::kNone;
    if (canAsk) return PatchDecision::kAsk;
    return options_.reinstallPatch || options_.skipPatch ? PatchDecision::kNone : PatchDecision::kRefuse;
}

RunSession::DependentChanges RunSession::checkPackageSet(const PackageList& packages) {
    // The check of the package set comes first; if it raises, no lists of dependent changes are
    // worked out.
    installer().checkPackageSet(options_.holdPackages);
    DependentChanges changes;
    changes.added = components().needAlsoInstall(packages);
    changes.removed = components().getMarkedForRemoval();
    // Those not requested for removal; the two lists share no component.
    for (ZoComponent* removed : components().needAlsoRemove(packages, repository()))
        changes.removed.push_back(removed);
    return changes;
}

// Both refusals, for kernel packages and for bad values, come before the export, so a refused
// change writes no settings files.
void RunSession::prepareInstallation() {
    if (installer().hasKernelPackages() && !options_.allowKernelInstall)
        throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_kern_inst");
    // Every face has its answers by now; nothing is installed with a value its setting refuses.
    settings().checkValues();
    settings().exportToFiles();
    ReportError::install_utility();
}

void RunSession::installChange() {
    InstallationObserver nobody;
    installChange(nobody);
}

void RunSession::installChange(InstallationObserver& observer) {
    prepareInstallation();
    observer.prepared();
    // Started after the checks and the export, so the logged time covers download, installation
    // and patches but not the preparation.
    Stopwatch stopwatch;
    stopwatch.start();
    installRecorded(observer);
    // Goes through the observer, which may hold back its own readers while the states are
    // rewritten. The fresh states are in place before the micro update data is cleaned by them.
    observer.settleReleaseStates([this] { catalogue().checkInstallationState(repository()); });
    microUpdates().cleanInstalledMUDB(catalogue());
    installPatches();
    logInstallationTime(observer.timeLineLevel(), stopwatch);
}

// Records the outcome either way. A failure in download or installation, or in an observer call
// between them, is recorded as unsuccessful and passed on unchanged.
void RunSession::installRecorded(InstallationObserver& observer) {
    TimeReport statistics;
    try {
        installer().downloadPackages();
        observer.downloaded();
        installer().installDownloaded(options_.installSystemOnly);
        observer.installed();
    } catch (...) {
        statistics.report(catalogue(), components_.get(), false);
        throw;
    }
    // Stands outside the try block, so an error while recording a success is not recorded a second
    // time as a failed installation.
    statistics.report(catalogue(), components_.get(), true);
    observer.recorded();
}

// Returns false and records nothing when installPatches reports false. Patches get a statistics
// entry of their own, without components.
bool RunSession::installPatches() {
    TimeReport statistics;
    if (!microUpdates().installPatches()) return false;
    statistics.report(catalogue(), nullptr, true);
    return true;
}

// --- The run's objects ---

Repository& RunSession::repository() const { return made(repository_); }
// These accessors are const yet return changeable objects, since only the pointers belong to the
// session's constness. A returned reference lasts until the matching drop or the next load, so it
// should not be kept across steps.
FileFetcher& RunSession::fetcher() const { return made(fetcher_); }
BuildManager& RunSession::catalogue() const { return made(catalogue_); }
ComponentManager& RunSession::components() const { return made(components_); }
ParamManager& RunSession::settings() const { return made(settings_); }
SourceList& RunSession::sources() const { return made(sources_); }
MicroUpdateManager& RunSession::microUpdates() const { return made(microUpdates_); }
Installer& RunSession::installer() const { return made(installer_); }
// Unwraps the holder: the reference is good only while the holder from settleComponentStates
// exists.
SystemSpecificConfigurator& RunSession::configurator() const { return made(configurator_).get(); }
