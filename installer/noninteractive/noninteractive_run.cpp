// `NonInteractiveRun`: the work mode of scripts. One command from the options, from the
// catalogue through the components to the engine, its result printed by a reporter; the driver
// turns how it ended into the exit code.
#include "installer/noninteractive/noninteractive_run.h"

#include <boost/format.hpp>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/engine/installer.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/options/command_line_options.h"
#include "installer/options/output_mode.h"
#include "installer/report/components_reporter.h"
#include "installer/report/packages_reporter.h"
#include "installer/report/release_reporters.h"
#include "installer/report/reporter.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/session/choices.h"
#include "installer/updates/micro_update_manager.h"
#include "system/error.h"
#include "system/log.h"
#include "system/string_functions.h"
#include "system/translate.h"

namespace {

[[noreturn]] void userError(ErrorSupport support, const std::string& text) {
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, support) << text;
}

bool isFeedbackCommand(OptionsCommand command) {
    return command == OptionsCommand::enableFeedback || command == OptionsCommand::disableFeedback ||
           command == OptionsCommand::setFeedbackProduct || command == OptionsCommand::setFeedbackGroupId;
}

template <typename Names>
std::vector<std::string> toVector(const Names& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

NonInteractiveRun::NonInteractiveRun(const Options& options) : session_(options), options_(session_.options()) {}

ModeEnd NonInteractiveRun::run() {
    if (isFeedbackCommand(options_.command)) return runFeedbackCommand();
    setFeedbackDefaultOn();
    return runCommand();
}

ModeEnd NonInteractiveRun::runCommand() {
    const OptionsCommand command = options_.command;
    if (!readCatalogue()) restartInNewerInstaller();
    if (command == OptionsCommand::showAllReleases) return listAllReleases();
    if (command != OptionsCommand::showOsList) session_.filterReleases();
    if (!selectReleases())
        return print(ReleasesReporter(options_, ReleasesReporter::kList, &session_.catalogue(), nullptr));
    if (!removalConfirmed()) return ModeEnd::answered;
    if (command == OptionsCommand::showOsList) return print(OSListReporter(&session_.catalogue()));
    checkCompatibility();
    if (!loadComponents()) restartInNewerInstaller();
    if (command == OptionsCommand::showInstallationTypes)
        return print(InstallationTypesReporter(&session_.components()));
    session_.settleComponentStates();
    if (printComponentListings()) return ModeEnd::answered;
    selectComponents();
    session_.collectChanges();
    // Two components in conflict that everything, or the names, chose together are refused
    // before any check runs.
    session_.components().checkConflicts();
    examineBeforeInstallation();
    session_.prepareSettings();

    // Names given for two members of one radio group are refused here; the faces, where choosing
    // a member unchooses the others, have no such pair to refuse.
    session_.components().checkRadioGroupsMultiselect(session_.changeset());
    // What the engine finds to process decides the outcome.
    const PackageList& packages = session_.findPackages();
    if (!packages.empty() && leavesANewerPatchBehind()) return ModeEnd::refused;
    if (command == OptionsCommand::showPackages)
        return print(PackagesReporter(&packages, &session_.repository(), xmlOutputMode()));
    if (packages.empty()) return finishWithNothingToProcess();
    if (options_.disableMajorUpdates) {
        LogLine(0) << translate("major_updates_skipped");
        return ModeEnd::completed;
    }
    applyChange(packages);
    return ModeEnd::completed;
}

ModeEnd NonInteractiveRun::print(const Reporter& reporter) {
    reporter.put(std::cout);
    return ModeEnd::answered;
}

ModeEnd NonInteractiveRun::runFeedbackCommand() {
    switch (options_.command) {
        case OptionsCommand::enableFeedback: setSendFeedback(true); break;
        case OptionsCommand::disableFeedback: setSendFeedback(false); break;
        case OptionsCommand::setFeedbackProduct: setFeedbackProduct(options_.feedbackProduct); break;
        default: setFeedbackGroupId(options_.feedbackGroupId); break;
    }
    return ModeEnd::answered;
}

// The catalogue demands a newer installer: fetch it and let it run this command instead. Ends
// the process with its exit code.
void NonInteractiveRun::restartInNewerInstaller() {
    SelfUpgrade::download_new_version(options_.source);
    SelfUpgrade::do_restart(savedCommandLine());
}

bool NonInteractiveRun::readCatalogue() { return session_.readCatalogue() == RunSession::Reading::kRead; }

// Every release the source offers, whatever its state on this server.
ModeEnd NonInteractiveRun::listAllReleases() {
    session_.settleAllReleases();
    return print(ReleasesReporter(options_, ReleasesReporter::kList, &session_.catalogue(), nullptr));
}

// False when a release listing answers although the releases cannot be selected: the installed
// release may no longer be offered.
bool NonInteractiveRun::selectReleases() {
    if (options_.releaseSelections.empty()) userError(kSupportMaybe, translate("releases_no_selected"));
    try {
        session_.selectReleasesFromOptions();
    } catch (const error&) {
        if (options_.command != OptionsCommand::showReleases) throw;
        return false;
    }
    return true;
}

bool NonInteractiveRun::removalConfirmed() {
    if (!options_.removeEverything || !options_.interactiveUninstall) return true;
    const std::string releases = joinList(session_.catalogue().getInstalledReleaseIds());
    const std::string title = (boost::format(translate("confirm_uninstallation_title")) % releases).str();
    const std::string question = (boost::format(translate("confirm_uninstallation")) % releases).str();
    // Standard output carries the result for scripts; the question goes beside it.
    if (confirmRemoval(std::cin, std::cerr, title, question)) return true;
    LogLine(0) << translate("cancel_uninstallation");
    return false;
}

void NonInteractiveRun::checkCompatibility() {
    const RunSession::Compatibility found = session_.checkCompatibility();
    if (!found.recommendations.empty()) LogLine(0) << "Warning: " << found.recommendations;
    if (!found.errors.empty()) userError(kSupportNone, found.errors);
}

bool NonInteractiveRun::loadComponents() { return session_.loadBuilds() == RunSession::Reading::kRead; }

// True when the command was a listing of components or releases, now printed.
bool NonInteractiveRun::printComponentListings() {
    BuildManager* catalogue = &session_.catalogue();
    switch (options_.command) {
        case OptionsCommand::showComponents:
            if (options_.showOptions) session_.settings().loadFromOptions(options_.componentOptions);
            print(ComponentsReporter(&session_.repository(), catalogue, &session_.components(), &session_.settings(),
                                     options_.showOptions));
            return true;
        case OptionsCommand::showReleases:
            print(ReleasesReporter(options_, ReleasesReporter::kList, catalogue, &session_.microUpdates()));
            return true;
        case OptionsCommand::checkUpdates:
            print(ReleasesReporter(options_, ReleasesReporter::kUpdates, catalogue, &session_.microUpdates()));
            return true;
        default: return false;
    }
}

void NonInteractiveRun::selectComponents() {
    for (const auto& [productId, selection] : options_.productSelections) {
        LogLine(3) << "Determining components selection from command line options for product '" << productId << "'";
        selectProductComponents(productId, selection);
    }
    for (const std::string& name : options_.packagesToRemove)
        session_.components().extraRemovers.push_back(&session_.repository().addRemoverFor(name));
}

void NonInteractiveRun::selectProductComponents(const std::string& productId, const ProductSelection& selection) {
    ComponentManager& components = session_.components();
    switch (selection.mode) {
        case ProductSelection::kInstallEverything:
            LogLine(3) << "All components selected to install";
            setRequestForComponents(components.nodes, REQ_INSTALL, "", false);
            return;
        case ProductSelection::kRemoveEverything:
            LogLine(3) << "All components selected to remove";
            markNamedRemovals([&] { setRequestForComponents(components.nodes, REQ_REMOVE, "", false); });
            return;
        case ProductSelection::kUpgradeInstalled: selectUpgrades(selection); return;
        case ProductSelection::kInstallationType: selectInstallationType(productId, selection); return;
        case ProductSelection::kIndividualComponents: selectByNames(productId, selection); return;
        default: userError(kSupportMaybe, translate("err_no_command"));
    }
}

void NonInteractiveRun::selectUpgrades(const ProductSelection& selection) {
    const std::vector<std::string> classes = toVector(selection.componentClasses);
    LogLine(3) << "The following components selected for upgrade: " << quotedList(classes);
    ComponentManager::MarkComponentsForUpgrade marker(classes);
    session_.components().accept(marker);
    ComponentsChangeset changeset = marker.getChangeset();
    session_.components().applyChangeset(changeset);
}

void NonInteractiveRun::selectInstallationType(const std::string& productId, const ProductSelection& selection) {
    if (!session_.catalogue().getInstalledVersion(productId).empty())
        userError(kSupportNone, translate("err_no_inst_types"));
    LogLine(3) << "Components from preset '" << selection.installationType << "' are selected";
    ComponentManager& components = session_.components();
    const InstTypes::type_t& type = components.instTypes.getProduct(productId).getType(selection.installationType);
    if (type.flag == InstTypes::kCustom)
        userError(kSupportNone, translate("err_custom_installation_in_non_interactive_mode"));
    selectComponentsByInstallationType(components, selection.installationType, productId);
}

void NonInteractiveRun::selectByNames(const std::string& productId, const ProductSelection& selection) {
    ComponentManager& components = session_.components();
    const std::vector<std::string> install = toVector(selection.installComponents);
    const std::vector<std::string> remove = toVector(selection.removeComponents);
    LogLine(3) << "Components selected for installation: " << quotedList(install);
    {
        ComponentManager::MarkSpecifiedNamesComponents marker(components, productId, install, REQ_INSTALL);
        components.accept(marker);
    }
    replaceInstalledRadioMembers();
    removeConflictingInstalled();
    LogLine(3) << "Components selected for remove: " << quotedList(remove);
    markNamedRemovals([&] {
        ComponentManager::MarkSpecifiedNamesComponents marker(components, productId, remove, REQ_REMOVE);
        components.accept(marker);
    });
    removeDependants();
}

namespace {

// The installed members of the radio groups whose other member was named for installation.
class ReplacedRadioMembers : public ComponentManager::Visitor {
public:
    void visit(ZoComponent& component) override {
        const ZoRadioGroup* group = component.getRadioGroup();
        if (!group || !component.isDirectlySelected() || !component.isMarkedForInstall()) return;
        for (ZoComponent* member : group->getMembers())
            if (member != &component && member->isInstalled() && !member->isMarkedForRemove())
                replaced.emplace_back(&component, member);
    }
    std::vector<std::pair<ZoComponent*, ZoComponent*>> replaced;  // (named, installed member)
};

}  // namespace

// Of a radio group's members at most one is installed: the member named for installation takes
// the place of the installed one, which is removed as if named (it is the administrator's own
// switch), said before anything changes.
void NonInteractiveRun::replaceInstalledRadioMembers() {
    ReplacedRadioMembers members;
    session_.components().accept(members);
    for (const auto& [named, installed] : members.replaced) {
        LogLine(0) << "The component '" << named->id << "' takes the place of the installed '" << installed->id
                   << "' of the radio group '" << installed->getRadioGroup()->getName()
                   << "', which is removed.";
        installed->markForRemove();
        namedForRemoval_.insert(installed);
    }
}

namespace {

// The components named for installation that will be installed, and the other installed ones.
class NamedAndInstalled : public ComponentManager::Visitor {
public:
    void visit(ZoComponent& component) override {
        if (component.isDirectlySelected() && component.willBeInstalled())
            named.push_back(&component);
        else if (component.isInstalled() && !component.isMarkedForRemove())
            installed.push_back(&component);
    }
    std::vector<ZoComponent*> named;
    std::vector<ZoComponent*> installed;
};

}  // namespace

// Of two components in conflict at most one is installed, as the faces resolve it: an installed
// one gives way to the one named and is removed with what needs it, said with the other removals
// before anything changes. Two named together are refused later (checkConflicts).
void NonInteractiveRun::removeConflictingInstalled() {
    NamedAndInstalled found;
    session_.components().accept(found);
    for (ZoComponent* installed : found.installed)
        for (const ZoComponent* named : found.named)
            if (named->conflictsWith(*installed) && !installed->isMarkedForRemove()) installed->markForRemove();
}

// What needs a component named for removal goes with it, as the faces offer: said before anything
// changes (removed_comps_by_deps); refused when one of them may only go when named itself.
void NonInteractiveRun::removeDependants() {
    ComponentManager& components = session_.components();
    ComponentsChangeset changeset;
    for (ZoComponent* component : components.getMarkedForRemoval()) changeset.requests[component] = REQ_REMOVE;
    if (changeset.requests.empty()) return;
    if (!components.resolveComponents(&changeset)) return;  // the package resolution says why
    const std::vector<const ZoComponent*> denying = changeset.getDenyImplicitRemoval();
    if (!denying.empty()) {
        std::vector<ZoComponent*> listed;
        for (const ZoComponent* component : denying) listed.push_back(const_cast<ZoComponent*>(component));
        userError(kSupportNone, translate("components_deny_implicit_remove") + joinComponents(listed));
    }
    components.applyChanges(changeset);
}

// Remembers the components `mark` requests for removal: the administrator named them.
void NonInteractiveRun::markNamedRemovals(const std::function<void()>& mark) {
    const std::vector<ZoComponent*> before = session_.components().getMarkedForRemoval();
    mark();
    for (const ZoComponent* component : session_.components().getMarkedForRemoval())
        if (std::find(before.begin(), before.end(), component) == before.end()) namedForRemoval_.insert(component);
}

// Unless "--skip-components-check": raises "examine_unpassed" for a critical issue; shows the
// checks that did not pass otherwise, and goes on.
void NonInteractiveRun::examineBeforeInstallation() {
    if (options_.skipComponentsCheck) return;
    const std::vector<ExamineResult> issues = session_.examineBeforeInstallation();
    if (issues.empty()) return;
    const std::string results = ExamineResultFormatter().format(issues);
    if (hasCriticalIssue(issues))
        throw error(kErrorPackages, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << translate("examine_unpassed") << "\n"
            << results;
    LogLine(0) << "Warning: " << translate("examine_presetup") << ":\n"
               << results << trim(translate("examine_skip_yesno"));
}

// Reinstalling the source's patches would replace a newer installed one: the administrator
// decides with "--reinstall-patch" or "--skip-patch". True when the run must stop, said so.
bool NonInteractiveRun::leavesANewerPatchBehind() {
    if (session_.decideOldPatches(false) != RunSession::PatchDecision::kRefuse) return false;
    Reporter(Reporter::STATUS_ERROR,
             translate("warning_old_patch_is_not_reinstalled") + "\n" +
                 translate("warning_old_patch_is_not_reinstalled_non_interactive"),
             "")
        .put(std::cout);
    return true;
}

ModeEnd NonInteractiveRun::finishWithNothingToProcess() {
    if (session_.installPatches()) return ModeEnd::completed;
    for (const ReleasePtr& release : session_.catalogue().getReleases()) {
        if (!release->isInstalled()) continue;
        LogLine(0) << translate("components_allready_installed");
        return ModeEnd::completed;
    }
    return refuse(translate("err_no_installed_product"));
}

ModeEnd NonInteractiveRun::refuse(const std::string& why) {
    LogLine(0) << why;
    // The line reaches the console only: a script reading the XML document must see the failure.
    if (xmlOutputMode()) Reporter(Reporter::STATUS_ERROR, why, "user").put(std::cout);
    return ModeEnd::refused;
}

void NonInteractiveRun::applyChange(const PackageList& packages) {
    const RunSession::DependentChanges changes = session_.checkPackageSet(packages);
    if (!changes.added.empty()) LogLine(0) << translate("added_comps_by_deps") << quotedList(changes.added);
    // Said before anything changes: a conflict or a dependency may take an installed component away.
    std::vector<ZoComponent*> unnamed;
    for (ZoComponent* component : changes.removed)
        if (!namedForRemoval_.count(component)) unnamed.push_back(component);
    if (!unnamed.empty()) LogLine(0) << translate("removed_comps_by_deps") << " " << joinComponents(unnamed);
    session_.installChange();
    LogLine(0) << translate("install_ok");
}

bool confirmRemoval(std::istream& in, std::ostream& out, const std::string& title, const std::string& question) {
    out << title << "\n" << question << " [y/N] ";
    out.flush();
    std::string answer;
    if (!std::getline(in, answer)) return false;
    const std::size_t first = answer.find_first_not_of(" \t\r");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}
