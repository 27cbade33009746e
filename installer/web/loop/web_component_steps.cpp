// The web mode's steps from the loaded builds to the settings: installation types, the user's
// component selection with its dependency information and the patch question, the
// examinations, and the settings until every one has a value.
#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_file_io.h"
#include "installer/components/param_manager.h"
#include "installer/error_report/error_report.h"
#include "installer/web/loop/web_mode.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

constexpr const char* kNotSelected = "releases not selected yet";

// For failures that must hold up the following steps: with initError set, readyFor() turns false
// and those steps pass over their work. refuseChoice() is the counterpart that records nothing.
void failStep(WebModeState& state, BackendProtocol& protocol, const error& failure) {
    LogLine(0) << "Error: " << failure.text();
    state.initError.set(state.pages, failure.text());
    protocol.sendError(failure.text(), failure.className());
}

bool componentsLoaded(const WebModeState& state) { return state.session && state.session->hasComponents(); }

// A step that is not ready returns true and leaves its flag or input in the state, so the rest of
// the cycle still runs.
bool readyFor(const WebModeState& state) { return !state.initError.hasError() && componentsLoaded(state); }

// --- Steps ---

bool presetComponents(WebModeState& state, BackendProtocol& protocol) {
    if (!readyFor(state) || state.requestedReleases.empty()) return true;
    RunSession& session = *state.session;
    try {
        LogLine(3) << "DEBUG: web_ui: select components by product install types preset";
        state.presetProducts.clear();
        bool customise = false;
        for (const ProductChoice& choice : state.requestedReleases) {
            if (!choice.installationType.empty())
                session.selectInstallationType(choice.productId, choice.installationType, false);
            // One customised product is enough to keep the component page. With A as "Typical" and
            // B as "Custom", presetProducts becomes {A}, customise is true, and componentsAccepted
            // is not set here.
            if (choice.customize || choice.installationType == "Custom")
                customise = true;
            else
                state.presetProducts.push_back(choice.productId);
        }
        state.pages.setCurrent("components");
        if (!customise) {
            // The component page, which would resolve the choice, is skipped: what the type's
            // components need (a radio group's member, say) is requested here, as the other faces
            // do after a type.
            ComponentManager::MarkNeedForChecked needs(session.components());
            session.components().accept(needs);
            session.runLazyAddons();
            // acceptComponents() takes this flag later in the same cycle. If the examination finds
            // nothing either, prepareSettings() follows at once, so a preset can get from the
            // releases to the settings without another request.
            state.componentsAccepted = true;
        }
    } catch (const error& failure) {
        state.initError.set(state.pages, failure.text());
        protocol.sendError(failure.text(), failure.className());
    }
    // Cleared after a failure as well, so one choice of releases is applied once.
    state.requestedReleases.clear();
    return true;
}

bool sendComponentList(WebModeState& state, BackendProtocol& protocol) {
    // The flag comes from get_components_for_update. That command may drop the loaded components,
    // so the list is sent from a step behind the release steps instead of from the command itself.
    if (!state.componentsListRequested) return true;
    try {
        state.initError.throwIfSet();
        if (!componentsLoaded(state)) throw webRefusal(kNotSelected);
        protocol.sendComponents(&state.session->components(), state.presetProducts);
        // While a job exists the list is still sent, but the page list is left alone so that the
        // job's page stays current.
        if (!state.jobExists()) {
            state.pages.reset();
            state.pages.setCurrent("components");
        }
    } catch (const error& failure) {
        state.initError.set(state.pages, failure.text());
        protocol.sendError(failure.text(), failure.className());
    }
    state.componentsListRequested = false;
    return true;
}

// The requests on the tree and the changeset before a selection, put back when it is refused:
// what the pages show then is what was in force before.
class SelectionBefore : public ComponentManager::Visitor {
public:
    // The object is its own visitor: walking the tree notes the request of the components visited.
    // It keeps plain pointers to them, so it must not outlive the loaded components, and it has to
    // be made before the first new mark.
    explicit SelectionBefore(RunSession& session) : changeset_(session.changeset()) {
        session.components().accept(*this);
    }
    void visit(ZoComponent& component) override { requests_.emplace_back(&component, component.getRequest()); }
    using Visitor::visit;
    void restore(RunSession& session) const {
        for (const auto& [component, request] : requests_) component->setRequest(request);
        session.changeset() = changeset_;
    }

private:
    std::vector<std::pair<ZoComponent*, ComponentRequest>> requests_;
    ComponentsChangeset changeset_;
};

// A refused choice is answered once and dropped: nothing is recorded that would hold up the
// other pages, and the next request meets the state of before.
void refuseChoice(BackendProtocol& protocol, const error& failure) {
    LogLine(0) << "Error: " << failure.text();
    protocol.sendError(failure.text(), failure.className());
}

void markSelection(ComponentManager& components, const ComponentChoice& choice) {
    // Setting the product's requests to REQ_LEAVE first makes a choice a full statement and not an
    // addition. If "a" and "b" were to be installed and the new choice names only "a", "b" goes
    // back to REQ_LEAVE.
    setRequestForComponents(components.nodes, REQ_LEAVE, choice.productId, false);
    {
        ComponentManager::MarkSpecifiedNamesComponents install(components, choice.productId, choice.install, REQ_INSTALL);
        components.accept(install);
    }
    ComponentManager::MarkSpecifiedNamesComponents remove(components, choice.productId, choice.remove, REQ_REMOVE);
    components.accept(remove);
}

// Reinstalling the source's patches would replace a newer installed one: false when the page
// must ask first (the question is the answer).
bool patchQuestionSettled(WebModeState& state, BackendProtocol& protocol) {
    // The answer arrives with a later component_selection request, which sets this flag, and the
    // question is then not asked again.
    if (state.reinstallOldPatchAnswered) return true;
    LogLine(3) << "DEBUG: web_ui: pre-resolve packages to check for conflicts and whether patch is needed";
    RunSession& session = *state.session;
    if (session.findPackages().empty()) return true;
    if (session.decideOldPatches(true) == RunSession::PatchDecision::kNone) return true;
    // The false result travels through selectComponents() to the loop. The selection is already
    // cleared by then, so the next cycle passes that step and sends the question, while
    // componentsAccepted stays unset.
    protocol.sendConfirmReinstallOldPatch(true);
    return false;
}

bool selectComponents(WebModeState& state, BackendProtocol& protocol) {
    // After a recorded failure a new selection is taken only if the failure's pages include
    // "components". The error is then reset below, since acceptComponents() and the steps after it
    // would otherwise stay idle.
    const bool atComponents = !state.initError.hasError() || state.initError.pages().contains("components");
    if (!atComponents || !componentsLoaded(state) || state.componentSelection.empty()) return true;
    if (state.initError.hasError()) state.initError.reset();
    RunSession& session = *state.session;
    ComponentManager& components = session.components();
    // Taken before markSelection() changes the tree, so the catch block can return to the earlier
    // requests and changeset.
    const SelectionBefore before(session);
    try {
        LogLine(3) << "DEBUG: web_ui: select specified components";
        for (const ComponentChoice& choice : state.componentSelection) markSelection(components, choice);
        ComponentsChangeset& changeset = session.changeset();
        // The reference is to the session's own changeset, so this empties it in place. It is then
        // filled from the requests just marked and resolved, and nothing of an earlier selection
        // is carried over.
        changeset = ComponentsChangeset();
        components.getCurrentChanges(changeset);
        components.resolveComponents(&changeset);
        session.runLazyAddons();
        // Packages are resolved only for a selection that keeps what needs them: the components a
        // removal takes along are offered first (the tree does not hold them as removed yet).
        if (changeset.getAlsoRemove().empty() && changeset.conflictNames.empty())
            for (ZoComponent* forced : components.needAlsoRemove(session.findPackages(), session.repository()))
                changeset.requests[forced] = REQ_REMOVE;
        if (changeset.hasImplicitChanges() || !changeset.conflictNames.empty()) {
            // Implicit additions are shown once and accepted when the same selection comes back.
            // Say "a" also needs "b": the first request differs from the empty last selection and
            // is shown, while the second equals it and falls through to applyChanges(). Conflicts
            // and components to be removed along are shown each time, so repeating the selection
            // does not confirm those.
            const bool show = !changeset.getAlsoRemove().empty() || !changeset.conflictNames.empty() ||
                              state.componentSelection != state.lastComponentSelection;
            if (show) {
                protocol.sendComponents(&components, state.presetProducts);
                protocol.sendComponentsDependenciesInfo(&components, changeset);
                // The selection is remembered for that comparison and then emptied. Left in place,
                // it would equal the last one in the next cycle, and implicit additions would be
                // applied before the page had shown them.
                state.lastComponentSelection = state.componentSelection;
                state.componentSelection.clear();
                return false;
            }
            components.applyChanges(changeset);
        }
        // Both are cleared before the patch question, which may end this cycle early. The
        // selection is thus not processed twice, and a later one is compared with nothing and has
        // its implicit changes shown again.
        state.componentSelection.clear();
        state.lastComponentSelection.clear();
        if (!patchQuestionSettled(state, protocol)) return false;
        state.componentsAccepted = true;
    } catch (const error& failure) {
        // Marks and changeset go back together, as the changeset was computed from the marks. The
        // step still returns true, so the refusal leaves with this cycle's answer.
        before.restore(session);
        state.componentSelection.clear();
        state.lastComponentSelection.clear();
        refuseChoice(protocol, failure);
    }
    return true;
}

bool acceptComponents(WebModeState& state, BackendProtocol& protocol) {
    if (!readyFor(state) || !state.componentsAccepted) return true;
    // Taken before the check, so a refused selection is not tested again in each later cycle.
    state.componentsAccepted = false;
    try {
        // A selection that leaves nothing selected is answered as a user error tagged with
        // kTagNoReport. It goes through refuseChoice(), so the component page can send another
        // selection straight away.
        if (!state.session->components().isAnySelected()) {
            error nothing(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone);
            nothing.addTag(kTagNoReport);
            throw nothing << translate("components_allready_installed");
        }
        state.examineDue = true;
    } catch (const error& failure) {
        refuseChoice(protocol, failure);
    }
    return true;
}

bool examine(WebModeState& state, BackendProtocol& protocol) {
    if (!readyFor(state) || !state.examineDue) return true;
    state.examineDue = false;
    try {
        std::vector<ExamineResult> issues;
        // With skipComponentsCheck the list stays empty and counts as passed, just like an
        // examination without findings.
        if (!state.session->options().skipComponentsCheck) issues = state.session->examineBeforeInstallation();
        // Stored even when empty: examination() tells "not examined yet" from "no issues" by
        // whether this holds a value.
        state.examine = issues;
        state.pages.setCurrent("examine");
        if (issues.empty()) {
            // prepareSettings() takes this in the same cycle. With issues the flag stays unset,
            // and the mode remains on the examine page until set_pre_examine sets it.
            state.preExaminePassed = true;
        } else {
            ReportLog(-1) << translate("examine_unpassed") << "\n"
                          << ExamineResultFormatter().format(issues) << "\n";
            ReportError::send_report(translate("examine_unpassed") + "\n");
        }
    } catch (const error& failure) {
        failStep(state, protocol, failure);
    }
    return true;
}

bool prepareSettings(WebModeState& state, BackendProtocol& protocol) {
    if (!readyFor(state) || !state.preExaminePassed) return true;
    state.preExaminePassed = false;
    LogLine(3) << "DEBUG: web_ui: pre examine passed, go to params page.";
    try {
        ParamManager& settings = state.session->settings();
        settings.loadFromOptions(state.session->options().componentOptions);
        // The params page is shown as soon as a component has settings, even if the options
        // supplied values for them. With none, paramsComplete lets startInstallation(), which is
        // added after these steps, start the job in this same cycle.
        if (settings.countComponentsWithParams() > 0) {
            state.pages.setCurrent("params");
        } else {
            state.paramsComplete = true;
            LogLine(3) << "DEBUG: web_ui: all comp params have answer, jump to installation.";
        }
    } catch (const error& failure) {
        failStep(state, protocol, failure);
    }
    return true;
}

bool applySettingValues(WebModeState& state, BackendProtocol& protocol) {
    if (!readyFor(state) || state.paramValues.empty()) return true;
    LogLine(3) << "DEBUG: web_ui: apply 'component_params' values from user.";
    try {
        ParamManager& settings = state.session->settings();
        // The loader is asked for its problems after state.paramValues has been cleared, so it
        // works on a copy that lasts until the end of the block.
        const OptionValues values = state.paramValues;
        ParamManager::ParamLoader loader(values);
        settings.accept(loader, nullptr, true);
        state.paramValues.clear();
        // Any problem sends the settings back and leaves paramsComplete unset, so the installation
        // does not start. The next set_component_params request tries again with its own values.
        if (!loader.getProblems().empty()) {
            LogLine(3) << "DEBUG: web_ui: error while processing component_params, stay on params page.";
            protocol.sendComponentParams(&settings);
        } else {
            state.paramsComplete = true;
        }
    } catch (const error& failure) {
        LogLine(0) << "Error: " << failure.text();
        state.initError.set(state.pages, failure.text());
        // Dropped here too, so that the failed values are not applied again once the recorded
        // error is reset.
        state.paramValues.clear();
        protocol.sendError(failure.text(), failure.className());
    }
    return true;
}

// --- Commands ---

void requireComponents(const WebModeState& state) {
    // The recorded failure is raised first, so the page learns the real cause and not merely that
    // no releases are selected.
    state.initError.throwIfSet();
    if (!componentsLoaded(state)) throw webRefusal(kNotSelected);
}

void getComponentsList(WebCommandContext& context) {
    WebModeState& state = context.state;
    requireComponents(state);
    context.protocol.sendComponents(&state.session->components(), state.presetProducts);
    if (!state.jobExists()) {
        state.pages.reset();
        state.pages.setCurrent("components");
    }
}

void getComponentsForUpdate(WebCommandContext& context) {
    WebModeState& state = context.state;
    state.initError.throwIfSet();
    if (state.jobExists()) throw WebBadPage();
    if (!state.session || !state.session->hasCatalogue()) throw webRefusal(kNotSelected);
    BuildManager& catalogue = state.session->catalogue();
    // Copied before clearSelection(), because the comparison below needs the selection as it was.
    const std::vector<std::string> old = catalogue.getSelectedReleases();
    catalogue.clearSelection();
    for (const ReleasePtr& release : catalogue.getReleases())
        if (release->isInstalled()) catalogue.selectRelease(release->getProduct()->getId(), release->getId());
    // If the installed releases are the ones already selected, the loaded components are kept.
    // With {r1} selected and r1 and r2 installed, the lists differ and the components are dropped.
    if (catalogue.getSelectedReleases() != old) state.dropComponents();
    state.componentsListRequested = true;
}

void componentSelection(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (state.jobExists()) throw webRefusal(kJobInProgress);
    // The params page may send a selection as well, which is how the user goes back from the
    // settings to the components.
    if (!state.pages.contains("components") && !state.pages.contains("params")) throw WebBadPage();
    LogLine(3) << "DEBUG: web_ui: component_select = wur.parseComponentSelection(root)  - before";
    state.componentSelection = BackendProtocol::parseComponentSelection(context.request);
    LogLine(3) << "DEBUG: web_ui: component_select = wur.parseComponentSelection(root)  - after";
    bool confirm = false;
    // Both fields change only when the parser returns true, so a selection without an answer keeps
    // the earlier one. A parsed "no" gives answered true and confirmed false: the question is
    // settled and startInstallation() does not force the reinstall.
    if (BackendProtocol::parseReinstallOldPatch(context.request, confirm)) {
        state.reinstallOldPatchConfirmed = confirm;
        state.reinstallOldPatchAnswered = true;
    }
    // Rebuilding the list takes "params" out, so values sent for the old selection are answered
    // with "bad_page" until the settings are reached again.
    if (state.pages.contains("params")) {
        state.pages.reset();
        state.pages.setCurrent("components");
    }
}

// Returns a reference into the state, valid until examine() stores a new result. Both examine
// commands go through here and so share the same preconditions.
const std::vector<ExamineResult>& examination(const WebModeState& state) {
    requireComponents(state);
    if (!state.pages.contains("examine")) throw WebBadPage();
    if (!state.examine) throw ZO_INTERNAL_ERROR();
    return *state.examine;
}

void getPreExamine(WebCommandContext& context) { context.protocol.sendExamineWarnings(examination(context.state)); }

void setPreExamine(WebCommandContext& context) {
    const std::vector<ExamineResult>& results = examination(context.state);
    // The flag takes the parser's verdict on these results. If true, prepareSettings() runs in the
    // next cycle before this command's answer leaves, so the answer already follows the move to
    // the settings or any failure in it.
    context.state.preExaminePassed = context.protocol.parseExamineIgnore(context.request, results);
}

void getComponentsSettings(WebCommandContext& context) {
    WebModeState& state = context.state;
    requireComponents(state);
    if (!state.jobExists()) {
        state.pages.reset();
        state.pages.setCurrent("components");
        // Set last so that "params" is the current page, with "components" set before it.
        state.pages.setCurrent("params");
    }
    context.protocol.sendComponentParams(&state.session->settings());
}

void setComponentParams(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (state.jobExists()) throw webRefusal(kJobInProgress);
    if (!state.pages.contains("params")) throw WebBadPage();
    // The values are only recorded. applySettingValues() checks and applies them in the next
    // cycle, and its findings go into the answer to this request.
    state.paramValues = BackendProtocol::parseComponentParams(context.request);
}

}  // namespace

void addComponentSteps(WebCommandLoop& loop) {
    loop.addCommand("get_components_list", &getComponentsList);
    loop.addCommand("get_components_for_update", &getComponentsForUpdate);
    loop.addCommand("component_selection", &componentSelection);
    loop.addCommand("get_pre_examine", &getPreExamine);
    loop.addCommand("set_pre_examine", &setPreExamine);
    loop.addCommand("get_components_settings", &getComponentsSettings);
    loop.addCommand("set_component_params", &setComponentParams);
    // Steps run in the order they are added, and each flag is set before the step that takes it:
    // componentsAccepted, examineDue, preExaminePassed, then paramsComplete for the job step. If a
    // step were moved ahead of the one that feeds it, its work would wait for another cycle, which
    // normally starts only after the next request.
    loop.addWorkStep(&presetComponents);
    addReleaseListStep(loop);
    loop.addWorkStep(&sendComponentList);
    loop.addWorkStep(&selectComponents);
    loop.addWorkStep(&acceptComponents);
    loop.addWorkStep(&examine);
    loop.addWorkStep(&prepareSettings);
    loop.addWorkStep(&applySettingValues);
}
