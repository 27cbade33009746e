/*
 * Drives the console installation as a numbered sequence of steps: each handler leaves its outcome
 * in `last_`, and the loop in `run()` turns it into a move of `current_`. `applied_` is the
 * highest step whose results still hold; the handlers from the source to the components compute
 * again when it is below their number, and a changed answer lowers it so that later steps follow.
 * A step with nothing to show or compute leaves `last_` alone, so the user passes through it in
 * the direction already taken. Pages come from the maker, and the data they work on lives in the
 * session.
 */
#include "installer/console/console_wizard.h"

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/console/components_page.h"
#include "installer/console/dlg_maker.h"
#include "installer/console/installation_types_page.h"
#include "installer/console/packages_page.h"
#include "installer/console/proxy_page.h"
#include "installer/console/releases_page.h"
#include "installer/console/settings_page.h"
#include "installer/console/source_page.h"
#include "installer/console/welcome_page.h"
#include "installer/engine/installer.h"
#include "installer/error_report/error_report.h"
#include "installer/run/progress.h"
#include "installer/run/run_failure.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/session/choices.h"
#include "installer/updates/micro_update_manager.h"
#include "system/error.h"
#include "system/log.h"
#include "system/stopwatch.h"
#include "system/translate.h"

namespace {

// Matches the number of the last step, kInstallation = 10, so a step added to the enum needs a
// change here too.
constexpr int kSteps = 10;

// Shows the caution of each selected release on a message page.
class CautionCollector : public BuildManager::Visitor {
public:
    explicit CautionCollector(DlgMaker& maker) : maker_(maker) {}
    void visit(Build&) override {}
    void visit(Addon&) override {}
    void visit(const ReleasePtr& release) override {
        if (!release->isSelected()) return;
        const std::string caution = release->getCaution();
        if (!caution.empty()) showMessagePage(maker_, caution);
    }

private:
    DlgMaker& maker_;
};

// The components requested for install, then those requested for removal (marked "-"): a
// removal chosen alone changes the packages as much as an install.
std::vector<std::string> requestedChanges(ComponentManager& components) {
    // With component A chosen and B marked for removal the result is {"A", "-B"}. These lists are
    // compared with `!=`, so the order counts as well as the names.
    std::vector<std::string> names = components.getSelection();
    for (const ZoComponent* removed : components.getMarkedForRemoval()) names.push_back("-" + removed->getFullName());
    return names;
}

}  // namespace

ConsoleWizard::ConsoleWizard(const Options& options, DlgMaker& maker) : maker_(maker), session_(options) {}

// Defined here, where the page headers are included: destroying a `unique_ptr` needs the complete
// page class, and the wizard's header only declares those classes.
ConsoleWizard::~ConsoleWizard() = default;

void ConsoleWizard::run() {
    start();
    for (;;) {
        try {
            runStep(current_);
        } catch (const error& failure) {
            recordRunFailure(failure);
            throw;
        }
        // `last_` may also be 0, DLG_YES or DLG_NO; these have no case, so `current_` keeps its
        // value for the next round. A handler can thus jump by setting `current_` itself and
        // putting 0 in `last_`, as `readCatalogue()` does.
        switch (last_) {
            case DLG_NEXT: ++current_; break;
            case DLG_PREVIOUS: --current_; break;
            case DLG_QUIT: return;
            default: break;
        }
    }
}

// A restarted run (the interaction mode given) comes back to the releases, or with releases
// chosen to their loading, showing no page before. Its failures are not the wizard's.
void ConsoleWizard::start() {
    Progress::stage(1, kSteps);
    Progress::step("check_system_packages", translate("check_system_packages"));
    ReportError::set_source_url(session_.source().text());
    const Options& options = session_.options();
    if (!options.interactionModeChosen) return;
    // The steps before the releases count as done, so visiting them with unchanged answers
    // computes nothing. `last_` needs a direction as well: the loading step does not set it, and
    // with the initial 0 the wizard would stay on that step.
    applied_ = kProxy;
    current_ = kReleases;
    last_ = DLG_NEXT;
    if (options.releaseSelections.empty()) return;
    if (session_.readCatalogue() == RunSession::Reading::kNeedsNewerInstaller) restartInNewerInstaller(nullptr);
    session_.offerReleases();
    releasesPage_ = maker_.createReleases(session_.catalogue(), options.filtersByTier());
    // Has to follow `createReleases`, which selects what is installed, so that the choices given
    // in the options are applied last.
    session_.selectReleasesFromOptions();
    // Kept as the baseline for `releases()`: if the user goes back there and leaves with the same
    // selection, the loaded builds stay valid.
    selectedReleases_ = session_.catalogue().getSelectedReleases();
    applied_ = kReleases;
    current_ = kLoading;
}

void ConsoleWizard::runStep(int step) {
    switch (step) {
        case kWelcome: welcome(); return;
        case kSource: source(); return;
        case kProxy: proxy(); return;
        case kReleases: releases(); return;
        case kLoading: loadBuilds(); return;
        case kInstallationTypes: installationTypes(); return;
        case kComponents: components(); return;
        case kSettings: settings(); return;
        case kPackages: packages(); return;
        // Reached for kInstallation, the one step without a case of its own.
        default: install(); return;
    }
}

// With `applied_` at 7, `changedAt(kReleases)` gives min(7, 3) = 3, so the releases, loading,
// types and components are computed again. With `applied_` at 2 it stays 2, since the call can
// only lower it.
void ConsoleWizard::changedAt(int step) { applied_ = std::min(applied_, step - 1); }

void ConsoleWizard::welcome() {
    if (!hello_) hello_ = maker_.createHello();
    last_ = hello_->run();
    // `max` keeps later results when the user has come back to this page and goes on again: 7
    // stays 7.
    if (last_ == DLG_NEXT) applied_ = std::max(applied_, static_cast<int>(kWelcome));
}

void ConsoleWizard::source() {
    if (!sourcePage_) sourcePage_ = maker_.createSource(session_.source().text(), session_.target());
    last_ = sourcePage_->run();
    if (last_ != DLG_NEXT) return;
    // A difference lowers `applied_` to at most 1, which gets past the return below and leaves the
    // catalogue and what follows from it to be computed again for the new source.
    if (sourcePage_->source.text() != session_.source().text() || sourcePage_->target != session_.target())
        changedAt(kSource);
    if (applied_ >= kSource) return;
    session_.setSource(SourceUrl(sourcePage_->source.text()));
    session_.setTarget(sourcePage_->target);
    ReportError::set_source_url(session_.source().text());
    LogLine(2) << "Sources page: source=" << session_.source().shown() << ", target_dir=" << session_.target();
    applied_ = kSource;
}

// A local medium needs no proxy: the page is passed over in the direction the user goes. Only a
// proxy that changes the one in force reads the catalogue again.
void ConsoleWizard::proxy() {
    // This return leaves `applied_` at 2 after a new local source. `releases()` needs it only to
    // be below 4 to read the catalogue, and sets it to 4 itself.
    if (session_.source().isAbsolutePath()) return;
    if (!proxyPage_) proxyPage_ = maker_.createProxy(session_.options().proxy);
    last_ = proxyPage_->run();
    if (last_ != DLG_NEXT) return;
    if (session_.setProxy(proxyPage_->proxy)) changedAt(kProxy);
    if (applied_ >= kProxy) return;
    const ProxySettings used = session_.proxy();
    LogLine(2) << "Proxy page: proxy host is '" << used.host << "', proxy port is " << used.port;
    applied_ = kProxy;
}

// False when the catalogue could not be read: the error was shown and the source page is next.
bool ConsoleWizard::readCatalogue() {
    try {
        if (session_.readCatalogue() == RunSession::Reading::kNeedsNewerInstaller) restartInNewerInstaller(nullptr);
        session_.offerReleases();
    } catch (const error& failure) {
        showMessagePage(maker_, failure.report());
        // With `last_` at 0 the loop does not move `current_`, so the source page really comes
        // next. `applied_` stays below kReleases, so going on with the same source and proxy tries
        // the catalogue again.
        current_ = kSource;
        last_ = 0;
        return false;
    }
    releasesPage_ = maker_.createReleases(session_.catalogue(), session_.options().filtersByTier());
    return true;
}

void ConsoleWizard::releases() {
    if (applied_ < kReleases && !readCatalogue()) return;
    // Shown on each visit to the page, also when the catalogue was read on an earlier one.
    for (const std::string& warning : session_.catalogue().getWarnings()) showMessagePage(maker_, warning);
    last_ = releasesPage_->run();
    if (last_ != DLG_NEXT) return;
    const std::vector<std::string> selected = session_.catalogue().getSelectedReleases();
    // An unchanged selection leaves `applied_` where it was, so the loaded builds and later
    // choices survive a trip back to this page. After a new reading `applied_` is already below
    // kReleases, and the selection is recorded either way.
    if (selected != selectedReleases_) changedAt(kReleases);
    if (applied_ >= kReleases) return;
    selectedReleases_ = selected;
    LogLine(2) << "Product page: selected releases:" << quotedList(selected);
    applied_ = kReleases;
}

// No page of its own: the last result stays, so the wizard passes on in its direction.
void ConsoleWizard::loadBuilds() {
    // When the user comes back through this step `applied_` is 5 or more, so nothing is loaded
    // twice and the cautions are not repeated.
    if (applied_ >= kLoading) return;
    if (session_.loadBuilds() == RunSession::Reading::kNeedsNewerInstaller)
        restartInNewerInstaller(&session_.catalogue());
    CautionCollector cautions(maker_);
    session_.catalogue().accept(cautions);
    session_.settleComponentStates();
    applied_ = kLoading;
}

// The newer installer takes the run over where it is: the releases, the source, the target,
// the proxy in use; its exit code is this run's.
void ConsoleWizard::restartInNewerInstaller(BuildManager* catalogue) {
    SelfUpgrade::download_new_version(session_.source());
    // This function is declared `[[noreturn]]` and its callers have no path for a return, so
    // `do_restart` must end the process or throw.
    SelfUpgrade::do_restart(SelfUpgrade::get_arguments_with_state("textUI", session_.source(), session_.target(),
                                                                  session_.proxy(), catalogue));
}

std::set<std::string> ConsoleWizard::productsForComponentSelection() const {
    std::set<std::string> products;
    for (const ReleasePtr& release : session_.catalogue().getReleases()) {
        if (!release->isSelected()) continue;
        const int mode = release->getUpdateMode();
        if (mode != Release::kModeUpdate && mode != Release::kModeUpgrade) products.insert(release->getProduct()->getId());
    }
    return products;
}

// A page that lists no product is never run: it would give DLG_NEXT at once, whatever the
// direction, and send Previous forward again.
void ConsoleWizard::installationTypes() {
    ComponentManager& components = session_.components();
    // While the step is applied the existing page is kept with the choices made on it. Otherwise
    // it is built again with the default types.
    if (applied_ < kInstallationTypes) {
        if (components.getBaseComponent("")->getMode() == kComponentModeUpgrade) components.requireBaseComponent();
        installationTypesPage_ = maker_.createInstTypes(components);
    }
    if (installationTypesPage_->selection.empty()) {
        // Computed at each visit, whatever `applied_` is. `last_` is left alone, so the wizard
        // passes on to the components or back to the loading.
        offeredProducts_ = productsForComponentSelection();
        return;
    }
    last_ = installationTypesPage_->run();
    if (last_ != DLG_NEXT) return;
    // `componentsViewAsked_` covers this case: L was pressed, the user came back and now presses N
    // with the same types. The lists are equal and `customize` is false, yet `offeredProducts_`
    // still holds the products that L added and must be worked out again. The flag is cleared
    // first; `applyInstallationTypes()` sets it again if L was pressed this time.
    if (installationTypesPage_->selection != typeChoices_ || installationTypesPage_->customize ||
        componentsViewAsked_) {
        componentsViewAsked_ = false;
        changedAt(kInstallationTypes);
    }
    if (applied_ < kInstallationTypes) applyInstallationTypes();
}

// Each product's components are chosen afresh by its type; a custom type, or the components
// page asked for, offers the product on the components page.
void ConsoleWizard::applyInstallationTypes() {
    ComponentManager& components = session_.components();
    typeChoices_ = installationTypesPage_->selection;
    offeredProducts_ = productsForComponentSelection();
    for (const auto& [productId, typeName] : typeChoices_) {
        LogLine(2) << "Installation types page: product: " << productId << ", installation type: " << typeName;
        session_.selectInstallationType(productId, typeName, true);
        // The type decides first and `customize` after it: with L pressed, a product of a
        // non-custom type is erased here and put back below. In the reverse order the erase would
        // win and L would have no effect on it.
        if (components.instTypes.getProduct(productId).getType(typeName).flag == InstTypes::kCustom)
            offeredProducts_.insert(productId);
        else
            offeredProducts_.erase(productId);
        if (installationTypesPage_->customize) {
            componentsViewAsked_ = true;
            offeredProducts_.insert(productId);
        }
    }
    applied_ = kInstallationTypes;
}

void ConsoleWizard::components() {
    ComponentManager& components = session_.components();
    if (applied_ < kComponents) componentsPage_ = maker_.createComponents(components, session_.catalogue());
    if (!offeredProducts_.empty()) {
        componentsPage_->setShownProducts(offeredProducts_);
        last_ = componentsPage_->run();
        if (last_ != DLG_NEXT) return;
        // `checkedSelection_` is what the checks last saw. If it is unchanged and `applied_` is 7,
        // the step passes without examining the system or searching the packages a second time.
        if (requestedChanges(components) != checkedSelection_) changedAt(kComponents);
    }
    // Also reached when no product is offered, so a selection made without the components page is
    // still checked.
    if (applied_ < kComponents) checkSelection();
}

void ConsoleWizard::checkSelection() {
    ComponentManager& components = session_.components();
    checkedSelection_ = requestedChanges(components);
    LogLine(2) << "The following components were selected:" << quotedList(components.getSelection());
    // The marks of this selection alone.
    session_.changeset() = ComponentsChangeset();
    session_.collectChanges();
    if (!session_.options().skipComponentsCheck) {
        const std::vector<ExamineResult> issues = session_.examineBeforeInstallation();
        if (!issues.empty()) confirmFailedExaminations(issues);
    }
    session_.prepareSettings();
    const PackageList& packages = session_.findPackages();
    if (packages.empty()) return finishWithNothingToInstall();
    confirmPatchAndDependents(packages);
}

// The administrator may go on despite the checks; the error report learns either way.
void ConsoleWizard::confirmFailedExaminations(const std::vector<ExamineResult>& issues) {
    const std::string results = ExamineResultFormatter().format(issues);
    // Checks that only warn found no critical issue, and are not said to have.
    const std::string lead =
        hasCriticalIssue(issues) ? translate("examine_unpassed") : "Warning: " + translate("examine_presetup") + ":";
    const int answer = maker_
                           .createStrongYesNo(lead + "\n" + results + "\n" + translate("examine_skip_yesno") + "\n" +
                                              translate("question_continue"))
                           ->run();
    // A Yes stays in `last_` through the remaining checks, until `confirmPatchAndDependents()`
    // turns it into DLG_NEXT or `finishWithNothingToInstall()` replaces it.
    last_ = answer;
    ReportLog(-1) << translate("examine_unpassed") << "\n"
                  << results << "\n"
                  << "User continued installation: " << (answer == DLG_NO ? "No" : "Yes") << "\n";
    ReportError::send_report(translate("examine_unpassed") + "\n");
    if (answer != DLG_NO) return;
    error stopped(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe);
    stopped << translate("err_stopped_by_user") << translate("err_examine_stopped");
    // A report has already gone out above; the tag marks this error, which `run()` passes to
    // `recordRunFailure()`, as one that needs no other.
    stopped.addTag(kTagNoReport);
    throw stopped;
}

void ConsoleWizard::finishWithNothingToInstall() {
    Stopwatch stopwatch;
    // Started before the patches are installed, so that the logged time covers them.
    stopwatch.start();
    if (session_.installPatches())
        LogLine(0) << translate("install_ok");
    else
        LogLine(0) << translate("components_allready_installed");
    logInstallationTime(2, stopwatch);
    last_ = DLG_QUIT;
}

void ConsoleWizard::confirmPatchAndDependents(const PackageList& packages) {
    if (session_.decideOldPatches(true) == RunSession::PatchDecision::kAsk) {
        last_ = maker_.createStrongYesNo(translate("confirm_reinstallation_of_old_patch"))->run();
        if (last_ == DLG_YES) {
            LogLine(3) << "DEBUG: old patch reinstallation is confirmed";
            session_.microUpdates().setForceReinstall(true);
        } else {
            LogLine(3) << "DEBUG: old patch reinstallation is cancelled";
        }
    }
    const RunSession::DependentChanges changes = session_.checkPackageSet(packages);
    if (!changes.added.empty()) showMessagePage(maker_, translate("need_also_message") + joinList(changes.added));
    bool denying = false;
    const std::vector<ZoComponent*> removed =
        session_.components().needAlsoRemove(packages, session_.repository(), &denying);
    if (!removed.empty()) {
        const std::string text =
            translate(denying ? "components_deny_implicit_remove" : "need_also_remove_message") + "\n" +
            joinComponents(removed);
        if (denying) {
            showMessagePage(maker_, text);
            return backFromChecks(DLG_NO);
        }
        const int answer = maker_.createYesNo(text)->run();
        if (answer != DLG_YES) return backFromChecks(answer);
        last_ = DLG_NEXT;
    }
    applied_ = kComponents;
    // `run()` has no case for DLG_YES: left as it is, the wizard would stay on this step although
    // the user agreed.
    if (last_ == DLG_YES) last_ = DLG_NEXT;
    // No to the patch: the components page again, as it was.
    if (last_ == DLG_NO && offeredProducts_.empty()) backFromChecks(DLG_NO);
}

void ConsoleWizard::backFromChecks(int result) {
    // Lowering 7 to 6 makes `components()` build its page and run the checks again. DLG_NO as the
    // result then keeps `current_` on that step.
    changedAt(kComponents);
    last_ = offeredProducts_.empty() ? DLG_PREVIOUS : result;
}

void ConsoleWizard::settings() {
    ParamManager& settings = session_.settings();
    // `last_` still holds DLG_NEXT from the components step, so this return leads on to the
    // packages.
    if (settings.countComponentsWithParams() == 0) {
        LogLine(3) << "DEBUG: Skipping the component options page because no components need to be set up";
        return;
    }
    LogLine(2) << "Custom configuration page: create";
    settingsPage_ = maker_.createOptions(settings);
    last_ = settingsPage_->run();
    LogLine(2) << "Custom configuration page: close";
}

// Back from the packages goes to the components, passing the settings by.
void ConsoleWizard::packages() {
    packagesPage_ = maker_.createPackages(session_.installer().getPackageList(), session_.repository());
    last_ = packagesPage_->run();
    // The loop still subtracts one after this: 8 - 1 = 7, the components step.
    if (last_ == DLG_PREVIOUS) current_ = kSettings;
}

void ConsoleWizard::install() {
    session_.installChange();
    LogLine(0) << translate("install_ok");
    // Ends the loop in `run()`. An error from `installChange()` leaves before this point, so
    // success is not logged for it.
    last_ = DLG_QUIT;
}
