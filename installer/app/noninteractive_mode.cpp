// driver::work_noninteractive: the work mode of scripts. One command from the options, from the
// catalogue through the components to the engine, its result printed by a reporter; listings end
// the run themselves, a change returns to the driver, which reports success.
#include "installer/app/noninteractive_mode.h"

#include <boost/format.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/repository.h"
#include "installer/app/driver.h"
#include "installer/app/work_mode_steps.h"
#include "installer/app/work_modes.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/releases_compatibility_checker.h"
#include "installer/change/patch_host.h"
#include "installer/components/component_manager.h"
#include "installer/components/components_examine.h"
#include "installer/components/param_manager.h"
#include "installer/engine/auto_configurator.h"
#include "installer/engine/build_loader.h"
#include "installer/engine/installer.h"
#include "installer/error_report/error_report.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/options/output_mode.h"
#include "installer/report/components_reporter.h"
#include "installer/report/packages_reporter.h"
#include "installer/report/release_reporters.h"
#include "installer/report/time_report.h"
#include "installer/report/to_install_reporter.h"
#include "installer/run/progress.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/sources/source_list.h"
#include "installer/sources/system_sources.h"
#include "installer/updates/micro_update_manager.h"
#include "system/error.h"
#include "system/log.h"
#include "system/stopwatch.h"
#include "system/translate.h"

namespace {

// The catalogue demands a newer installer: fetch it and let it run this command instead. Ends
// the process with its exit code.
[[noreturn]] void restartInNewerInstaller() {
    SelfUpgrade::download_new_version(Options::instance().source);
    SelfUpgrade::do_restart(savedCommandLine());
}

[[noreturn]] void userError(ErrorSupport support, const std::string& text) {
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, support) << text;
}

[[noreturn]] void print(const Reporter& reporter) {
    reporter.put(std::cout);
    exitWithSuccess();
}

std::string quotedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += " '" + name + "'";
    return text;
}

template <typename Names>
std::vector<std::string> toVector(const Names& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

NonInteractiveRun::NonInteractiveRun() : options_(Options::instance()) {}

NonInteractiveRun::~NonInteractiveRun() {
    // The installed-system reader is the process's, but it reads into this run's repository: it
    // goes first, or the next run or reset in this process would reach a repository that is gone.
    Source* reader = getSystemReader();
    if (repository_ && reader && &reader->getRepository() == repository_.get()) resetSystemReader();
}

void NonInteractiveRun::run() {
    const OptionsCommand command = options_.command;
    runFeedbackCommand();
    setFeedbackDefaultOn();
    readCatalogue();
    if (command == OptionsCommand::showAllReleases) listAllReleases();
    if (command != OptionsCommand::showOsList) filterReleases();
    selectReleases();
    confirmRemovalWhenAsked();
    if (command == OptionsCommand::showOsList) print(OSListReporter(buildManager_.get()));
    checkCompatibility();
    loadComponents();
    if (command == OptionsCommand::showInstallationTypes) print(InstallationTypesReporter(components_.get()));
    settleComponentStates();
    printComponentListings();
    selectComponents();
    collectChanges();
    examineBeforeInstallation();
    prepareSettings();

    // What the engine finds to process decides the outcome.
    const PackageList& packages = findPackages();
    if (!packages.empty()) refuseToLeaveANewerPatchBehind();
    if (command == OptionsCommand::showPackages) print(PackagesReporter(&packages, repository_.get(), xmlOutputMode()));
    if (packages.empty()) return finishWithNothingToProcess();
    if (options_.disableMajorUpdates) {
        LogLine(0) << translate("major_updates_skipped");
        return;
    }
    applyChange(packages);
}

const Repository& NonInteractiveRun::repository() const { return *repository_; }

void NonInteractiveRun::runFeedbackCommand() {
    switch (options_.command) {
        case OptionsCommand::enableFeedback: setSendFeedback(true); break;
        case OptionsCommand::disableFeedback: setSendFeedback(false); break;
        case OptionsCommand::setFeedbackProduct: setFeedbackProduct(options_.feedbackProduct); break;
        case OptionsCommand::setFeedbackGroupId: setFeedbackGroupId(options_.feedbackGroupId); break;
        default: return;
    }
    exitWithSuccess();
}

void NonInteractiveRun::readCatalogue() {
    repository_ = std::make_unique<Repository>();
    createSystemReaders(*repository_, true);
    ReportError::set_source_url(options_.source.text());
    fetcher_ = std::make_unique<FileFetcher>(options_.source, options_.target);
    try {
        buildManager_ = std::make_unique<BuildManager>(*fetcher_, options_.source.getFileName());
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        restartInNewerInstaller();
    }
}

// Every release the source offers, whatever its state on this server.
void NonInteractiveRun::listAllReleases() {
    buildManager_->checkInstallationState(*repository_);
    buildManager_->cropReleasesByTags({}, {});
    print(ReleasesReporter(ReleasesReporter::kList, buildManager_.get(), nullptr));
}

void NonInteractiveRun::filterReleases() {
    repository_->getBriefInfo();
    buildManager_->checkInstallationState(*repository_);
    buildManager_->removeNotActualReleases();
    buildManager_->cropReleasesByTags(options_.getReleaseTiers(), options_.selectedReleaseIds);
}

void NonInteractiveRun::selectReleases() {
    if (options_.releaseSelections.empty()) userError(kSupportMaybe, translate("releases_no_selected"));
    try {
        selectReleasesFromOptions(buildManager_.get());
    } catch (const error&) {
        // A release listing still answers when the installed release is no longer offered.
        if (options_.command != OptionsCommand::showReleases) throw;
        print(ReleasesReporter(ReleasesReporter::kList, buildManager_.get(), nullptr));
    }
    for (const ReleasePtr& release : buildManager_->getReleases())
        if (release->isSelected())
            ReportError::set_product_version(release->getProduct()->getId(), release->getVersion().toString());
}

void NonInteractiveRun::confirmRemovalWhenAsked() {
    if (!options_.removeEverything || !options_.interactiveUninstall) return;
    const std::string releases = joinList(buildManager_->getInstalledReleaseIds());
    const std::string title = (boost::format(translate("confirm_uninstallation_title")) % releases).str();
    const std::string question = (boost::format(translate("confirm_uninstallation")) % releases).str();
    // Standard output carries the result for scripts; the question goes beside it.
    if (confirmRemoval(std::cin, std::cerr, title, question)) return;
    LogLine(0) << translate("cancel_uninstallation");
    exitWithSuccess();
}

void NonInteractiveRun::checkCompatibility() {
    ReleasesCompatibilityChecker checker(*buildManager_);
    buildManager_->accept(checker);
    if (checker.hasRecommendations()) LogLine(0) << "Warning: " << checker.getRecommendations();
    if (checker.hasErrors()) userError(kSupportNone, checker.getErrors());
}

void NonInteractiveRun::loadComponents() {
    components_ = std::make_unique<ComponentManager>();
    sources_ = std::make_unique<SourceList>(*repository_);
    params_ = std::make_unique<ParamManager>();
    patchHost_ = std::make_unique<ComponentPatchHost>(*components_);
    microUpdates_ = std::make_unique<MicroUpdateManager>(*fetcher_, *patchHost_);
    try {
        BuildLoader loader(*repository_, *components_, *fetcher_, *sources_, *params_, *microUpdates_, guards_);
        loader.setLumenforgeSelected(buildManager_->isProductSelected("lumenforge"));
        buildManager_->accept(loader);
        loader.commit();
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        restartInNewerInstaller();
    }
}

void NonInteractiveRun::settleComponentStates() {
    sources_->addWindowsSystemSource(components_.get());
    sources_->addExtensionSystemSource(components_.get());
    sources_->addAdditionalSources(options_.additionalSources);
    configurator_ = std::make_unique<ConfiguratorHolder>(nullptr, !options_.skipCleanup);
    configurator_->get().init();

    repository_->getBriefInfo();
    ComponentManager::PreparePackagesList names;
    components_->accept(names);
    configurator_->get().preparePackagesList(names.names);
    ComponentManager::CheckInstalled check(*repository_, &configurator_->get());
    components_->accept(check);
    {
        // Its edits are made when it is destroyed.
        ComponentManager::ShriveledRadioGroupsRemover remover(*components_);
        components_->accept(remover);
    }
    microUpdates_->markComponentsWithMicroUpdates();
}

void NonInteractiveRun::printComponentListings() {
    switch (options_.command) {
        case OptionsCommand::showComponents:
            if (options_.showOptions) params_->loadFromOptions();
            print(ComponentsReporter(repository_.get(), buildManager_.get(), components_.get(), params_.get()));
        case OptionsCommand::showReleases:
            print(ReleasesReporter(ReleasesReporter::kList, buildManager_.get(), microUpdates_.get()));
        case OptionsCommand::checkUpdates:
            print(ReleasesReporter(ReleasesReporter::kUpdates, buildManager_.get(), microUpdates_.get()));
        default: return;
    }
}

void NonInteractiveRun::selectComponents() {
    for (const auto& [productId, selection] : options_.productSelections) {
        LogLine(3) << "Determining components selection from command line options for product '" << productId << "'";
        selectProductComponents(productId, selection);
    }
    for (const std::string& name : options_.packagesToRemove)
        components_->extraRemovers.push_back(&repository_->addRemoverFor(name));
}

void NonInteractiveRun::selectProductComponents(const std::string& productId, const ProductSelection& selection) {
    switch (selection.mode) {
        case ProductSelection::kInstallEverything:
            LogLine(3) << "All components selected to install";
            setRequestForComponents(components_->nodes, REQ_INSTALL, "", false);
            return;
        case ProductSelection::kRemoveEverything:
            LogLine(3) << "All components selected to remove";
            setRequestForComponents(components_->nodes, REQ_REMOVE, "", false);
            return;
        case ProductSelection::kUpgradeInstalled: selectUpgrades(selection); return;
        case ProductSelection::kInstallationType: selectInstallationType(productId, selection); return;
        case ProductSelection::kIndividualComponents: selectByNames(productId, selection); return;
        default: userError(kSupportMaybe, translate("err_no_command"));
    }
}

void NonInteractiveRun::selectUpgrades(const ProductSelection& selection) {
    const std::vector<std::string> classes = toVector(selection.componentClasses);
    LogLine(3) << "The following components selected for upgrade: " << quotedNames(classes);
    ComponentManager::MarkComponentsForUpgrade marker(classes);
    components_->accept(marker);
    ComponentsChangeset changeset = marker.getChangeset();
    components_->applyChangeset(changeset);
}

void NonInteractiveRun::selectInstallationType(const std::string& productId, const ProductSelection& selection) {
    if (!buildManager_->getInstalledVersion(productId).empty()) userError(kSupportNone, translate("err_no_inst_types"));
    LogLine(3) << "Components from preset '" << selection.installationType << "' are selected";
    const InstTypes::type_t& type = components_->instTypes.getProduct(productId).getType(selection.installationType);
    if (type.flag == InstTypes::kCustom)
        userError(kSupportNone, translate("err_custom_installation_in_non_interactive_mode"));
    selectComponentsByInstallationType(*components_, selection.installationType, productId);
}

void NonInteractiveRun::selectByNames(const std::string& productId, const ProductSelection& selection) {
    const std::vector<std::string> install = toVector(selection.installComponents);
    const std::vector<std::string> remove = toVector(selection.removeComponents);
    LogLine(3) << "Components selected for installation: " << quotedNames(install);
    {
        ComponentManager::MarkSpecifiedNamesComponents marker(*components_, productId, install, REQ_INSTALL);
        components_->accept(marker);
    }
    LogLine(3) << "Components selected for remove: " << quotedNames(remove);
    ComponentManager::MarkSpecifiedNamesComponents marker(*components_, productId, remove, REQ_REMOVE);
    components_->accept(marker);
}

void NonInteractiveRun::collectChanges() {
    components_->getCurrentChanges(changeset_);
    ComponentManager::MarkNeedForChecked needs(*components_);
    components_->accept(needs);
    // Switches the lazily attached addons' sources when it is destroyed.
    LazyAddonProcessor addons(*repository_, *fetcher_, *sources_, &configurator_->get());
    components_->accept(addons);
}

void NonInteractiveRun::examineBeforeInstallation() {
    ComponentsExamine examine(*components_, *fetcher_);
    if (options_.skipComponentsCheck || examine.doPreExamineAndCheckForCriticalIssues()) return;
    throw error(kErrorPackages, kAgainNoAdvice, kStateStable, kSupportNeeded)
        << translate("examine_unpassed") << "\n"
        << ExamineResultFormatter().format(examine.getResults());
}

void NonInteractiveRun::prepareSettings() {
    params_->loadFromOptions();
    std::ostringstream summary;
    ToInstallReporter(buildManager_.get(), components_.get()).put(summary);
    ReportError::set_to_install(summary.str());
    Progress::stage(2, 3);
}

const PackageList& NonInteractiveRun::findPackages() {
    installer_ = createInstaller(repository_.get(), components_.get(), &configurator_->get(), sources_.get());
    components_->checkRadioGroupsMultiselect(changeset_);
    const PackageList& packages = installer_->findPackagesToInstall();
    std::ostringstream listing;
    PackagesReporter(&installer_->getPackageList(), repository_.get(), false).put(listing);
    ReportError::set_packages(listing.str());
    return packages;
}

// Reinstalling the source's patches would replace a newer installed one: the administrator
// decides with "--reinstall-patch" or "--skip-patch".
void NonInteractiveRun::refuseToLeaveANewerPatchBehind() {
    microUpdates_->setForceReinstall(false);
    if (microUpdates_->needsPatch("") || !microUpdates_->isPatchUnsafe()) return;
    if (options_.reinstallPatch || options_.skipPatch) return;
    Reporter(Reporter::STATUS_ERROR,
             translate("warning_old_patch_is_not_reinstalled") + "\n" +
                 translate("warning_old_patch_is_not_reinstalled_non_interactive"),
             "")
        .put(std::cout);
    exitWithError();
}

void NonInteractiveRun::finishWithNothingToProcess() {
    if (installPatches()) return;
    for (const ReleasePtr& release : buildManager_->getReleases()) {
        if (!release->isInstalled()) continue;
        LogLine(0) << translate("components_allready_installed");
        return;
    }
    LogLine(0) << translate("err_no_installed_product");
    exitWithError();
}

// Applies the patches of the installed, up-to-date releases; the statistics record the run
// when there were any.
bool NonInteractiveRun::installPatches() {
    TimeReport statistics;
    if (!microUpdates_->installPatches()) return false;
    statistics.report(*buildManager_, nullptr, true);
    return true;
}

void NonInteractiveRun::applyChange(const PackageList& packages) {
    checkChange(packages);
    Stopwatch stopwatch;
    stopwatch.start();
    installRecorded();
    settleInstalledReleases();
    LogLine(2) << translate("Zolvane") << ": installation time " << stopwatch.elapsed() << " sec.";
    LogLine(0) << translate("install_ok");
}

void NonInteractiveRun::checkChange(const PackageList& packages) {
    installer_->checkPackageSet(options_.holdPackages);
    const std::vector<std::string> added = components_->needAlsoInstall(packages);
    if (!added.empty()) LogLine(0) << translate("added_comps_by_deps") << quotedNames(added);
    const std::vector<ZoComponent*> removed = components_->needAlsoRemove(packages, *repository_);
    if (!removed.empty()) LogLine(0) << translate("removed_comps_by_deps") << joinComponents(removed);
    if (installer_->hasKernelPackages() && !options_.allowKernelInstall)
        throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_kern_inst");
    params_->exportToFiles();
    ReportError::install_utility();
}

// The installation, recorded in the run statistics whether it succeeds or fails.
void NonInteractiveRun::installRecorded() {
    TimeReport statistics;
    try {
        downloadPackages();
        installPackages();
    } catch (...) {
        recordInstallation(statistics, false);
        throw;
    }
    recordInstallation(statistics, true);
}

void NonInteractiveRun::downloadPackages() { installer_->downloadPackages(); }

void NonInteractiveRun::installPackages() { installer_->installDownloaded(options_.installSystemOnly); }

void NonInteractiveRun::recordInstallation(TimeReport& statistics, bool success) {
    statistics.report(*buildManager_, components_.get(), success);
}

void NonInteractiveRun::settleInstalledReleases() {
    buildManager_->checkInstallationState(*repository_);
    microUpdates_->cleanInstalledMUDB(*buildManager_);
    installPatches();
}

bool confirmRemoval(std::istream& in, std::ostream& out, const std::string& title, const std::string& question) {
    out << title << "\n" << question << " [y/N] ";
    out.flush();
    std::string answer;
    if (!std::getline(in, answer)) return false;
    const std::size_t first = answer.find_first_not_of(" \t\r");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

namespace driver {

void work_noninteractive() { NonInteractiveRun().run(); }

}  // namespace driver
