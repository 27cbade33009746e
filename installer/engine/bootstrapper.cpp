/*
 * Collects bootstrapper actions from the component tree, sorts them and runs them until a critical
 * one fails. The overloads for a `ComponentManager` wrap it in a `ComponentManagerTree`, and the
 * selection works on that view alone. Performing a sequence collects twice, first for the stage
 * "execute" and then for "commit" or "rollback", so the second stage is chosen from the tree as it
 * stands after the first has run.
 */
#include "installer/engine/bootstrapper.h"

#include <algorithm>
#include <map>

#include "installer/components/component_manager.h"
#include "installer/components/zo_component.h"
#include "system/log.h"

namespace Bootstrapper {

namespace {

// Whether a product gets its build actions of the operation "install" or "remove".
enum class ProductMark { remove = 1, install = 2 };

void appendMatching(const ActionList& actions, const SequenceMatch& match, ActionList& out) {
    for (Action* action : actions)
        if (match.matches(*action)) out.push_back(action);
}

std::string matchText(const SequenceMatch& match) { return match.sequence + "/" + match.stage + "/" + match.operation; }

bool collectAndRun(const ComponentTree& tree, const SequenceMatch& match, const MacroExpander& macros) {
    ActionList actions;
    getActionsSequence(tree, match, actions);
    return runActions(actions, macros);
}

}  // namespace

std::vector<ComponentTree::Component> ComponentManagerTree::components() const {
    // Collects what the sequences read of each component, in the manager's visiting order.
    class SequenceGetter : public ComponentManager::Visitor {
    public:
        void visit(ZoComponent& component) override {
            Component seen;
            seen.id = component.id;
            seen.productId = component.getProductId();
            seen.requestedForInstall = component.getRequest() == REQ_INSTALL;
            seen.willBeInstalled = component.willBeInstalled();
            seen.markedForRemove = component.isMarkedForRemove();
            seen.actions = listOf(component.bootstrapperActions);
            collected.push_back(std::move(seen));
        }
        std::vector<Component> collected;
    } getter;
    manager_.accept(getter);
    // The list is a member of a local object, so without `std::move` it would be copied.
    return std::move(getter.collected);
}

ActionList ComponentManagerTree::buildActions(const std::string& productId) const {
    return listOf(manager_.getBaseComponent(productId)->getBuild()->getBootstrapperActions());
}

void getActionsSequence(ComponentManager& manager, const SequenceMatch& match, ActionList& out) {
    getActionsSequence(ComponentManagerTree(manager), match, out);
}

bool performActions(ComponentManager& manager, const std::string& sequence, const MacroExpander& macros) {
    return performActions(ComponentManagerTree(manager), sequence, macros);
}

bool performPkgsFailureActions(ComponentManager& manager, const MacroExpander& macros) {
    return performPkgsFailureActions(ComponentManagerTree(manager), macros);
}

bool SequenceMatch::matches(const Action& action) const {
    return action.sequence == sequence && action.stage == stage && action.operation == operation;
}

void getActionsSequence(const ComponentTree& tree, const SequenceMatch& match, ActionList& out) {
    SequenceMatch wanted = match;
    // One entry per product: a build's actions are taken once, however many of the product's
    // components are concerned.
    std::map<std::string, ProductMark> products;
    for (const ComponentTree::Component& component : tree.components()) {
        if (component.requestedForInstall && !component.actions.empty()) {
            wanted.operation = kOperationInstall;
            LogLine(3) << component.id << ": get component specific actions for " << matchText(wanted);
            appendMatching(component.actions, wanted, out);
        }
        // Assignment lets an install mark replace a remove mark, while `emplace` leaves an
        // existing mark alone. Components marked remove, install, remove therefore leave their
        // product at install.
        if (component.willBeInstalled)
            products[component.productId] = ProductMark::install;
        else if (component.markedForRemove)
            products.emplace(component.productId, ProductMark::remove);
    }
    // The map's key order gives the ascending product ids, which the stable sort below keeps among
    // equal positions.
    for (const auto& [productId, mark] : products) {
        wanted.operation = mark == ProductMark::install ? kOperationInstall : kOperationRemove;
        LogLine(3) << productId << ": get build specific actions for " << matchText(wanted);
        appendMatching(tree.buildActions(productId), wanted, out);
    }
    // Positions 5, 1, 5 come out as 1, 5, 5, the two fives in the order they were appended, so a
    // component's action stays ahead of a build's. Whatever `out` held before the call is sorted
    // along with the rest.
    std::stable_sort(out.begin(), out.end(),
                     [](const Action* a, const Action* b) { return a->sequenceOrder < b->sequenceOrder; });
}

bool runActions(const ActionList& actions, const MacroExpander& macros) {
    for (Action* action : actions)
        if (!action->execute(macros) && action->critical) return false;
    return true;
}

bool performActions(const ComponentTree& tree, const std::string& sequence, const MacroExpander& macros) {
    // The operation is left empty because `getActionsSequence` fills it in for each component and
    // product.
    const bool ok = collectAndRun(tree, {sequence, kStageExecute, ""}, macros);
    collectAndRun(tree, {sequence, ok ? kStageCommit : kStageRollback, ""}, macros);
    return ok;
}

bool performPkgsFailureActions(const ComponentTree& tree, const MacroExpander& macros) {
    return collectAndRun(tree, {kSequencePkgs, kStageRollback, ""}, macros);
}

}  // namespace Bootstrapper
