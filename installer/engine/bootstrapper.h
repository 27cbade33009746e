// Bootstrapper action sequences: the actions of the builds and components of a run collected for
// one sequence, stage and operation, ordered by their position, and run: "prep" before the
// packages are installed, "post" after them, each followed by its stage "commit" or, after a
// failure, "rollback"; and the stage "rollback" of "pkgs" after a failed package installation.
#pragma once

#include <string>
#include <vector>

#include "installer/catalog/bootstrapper_action.h"

class ComponentManager;

namespace Bootstrapper {

// Selects the actions whose sequence, stage and operation are each exactly these.
struct SequenceMatch {
    std::string sequence;
    std::string stage;
    std::string operation;

    bool matches(const Action& action) const;
};

// The component tree as collecting a sequence reads it: the components in the component
// manager's visiting order, and the build actions of each product.
class ComponentTree {
public:
    struct Component {
        std::string id;
        // The product of the release of the component's build.
        std::string productId;
        // The request is REQ_INSTALL.
        bool requestedForInstall = false;
        // ZoComponent::willBeInstalled.
        bool willBeInstalled = false;
        // ZoComponent::isMarkedForRemove.
        bool markedForRemove = false;
        // The component's own bootstrapper actions.
        ActionList actions;
    };

    virtual ~ComponentTree() = default;

    // Every component, in visiting order.
    virtual std::vector<Component> components() const = 0;
    // The bootstrapper actions of the build of the product's base component.
    virtual ActionList buildActions(const std::string& productId) const = 0;
};

// The run's component manager as a ComponentTree: its components in the manager's visiting
// order, and the build actions of the build of each product's base component.
class ComponentManagerTree : public ComponentTree {
public:
    explicit ComponentManagerTree(ComponentManager& manager) : manager_(manager) {}

    std::vector<Component> components() const override;
    ActionList buildActions(const std::string& productId) const override;

private:
    ComponentManager& manager_;
};

// Appends to `out` the actions of `match`'s sequence and stage: those of every component
// requested for install (matched with the operation "install"), then, in ascending order of
// product id, those of the build of every product with a component that will be installed
// (operation "install") or else is marked for removal (operation "remove"); `match`'s own
// operation is not used. Then sorts `out` stably by sequence order.
void getActionsSequence(const ComponentTree& tree, const SequenceMatch& match, ActionList& out);

// Executes the actions in order, their texts expanded by the run's macros `macros`; a critical
// action that fails stops the run at once with false, a non-critical one is passed over. True
// otherwise (also for no actions).
bool runActions(const ActionList& actions, const MacroExpander& macros);

// Runs the stage "execute" of `sequence`, then its stage "commit" when that succeeded or else
// "rollback" (whose result is not looked at); returns the result of "execute".
bool performActions(const ComponentTree& tree, const std::string& sequence, const MacroExpander& macros);

// Runs the stage "rollback" of the sequence "pkgs" and returns its result.
bool performPkgsFailureActions(const ComponentTree& tree, const MacroExpander& macros);

// The same three over the run's component manager (ComponentManagerTree).
void getActionsSequence(ComponentManager& manager, const SequenceMatch& match, ActionList& out);
bool performActions(ComponentManager& manager, const std::string& sequence, const MacroExpander& macros);
bool performPkgsFailureActions(ComponentManager& manager, const MacroExpander& macros);

}  // namespace Bootstrapper
