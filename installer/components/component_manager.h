// `ComponentManager`: owner of the component tree of a run's chosen releases and the one place
// through which the rest of the system reads or changes it. Every traversal is a
// `ComponentManager::Visitor`; visitors that collect edits apply them in their destructors, so
// callers destroy them right after the walk.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "packages/package.h"
#include "installer/components/component_request.h"
#include "installer/components/components_changeset.h"
#include "installer/components/inst_types.h"
#include "installer/components/zo_component.h"

class Repository;
class SystemSpecificConfigurator;

class ComponentManager {
public:
    class Visitor {
    public:
        // Before the group's members.
        virtual void visit(ZoRadioGroup& /*group*/) {}
        // No traversal calls it.
        virtual void reserved() {}
        // Every component: top-level, sub-group child and radio-group member.
        virtual void visit(ZoComponent& component) = 0;
        virtual void enterSubGroup(ZoSubGroup& /*group*/) {}
        virtual void leaveSubGroup(ZoSubGroup& /*group*/) {}
        virtual void leaveRadioGroup(ZoRadioGroup& /*group*/) {}
        virtual ~Visitor() = default;
    };

    // Ends the recursive search of a tree edit once the edit is made.
    struct done {};

    class CheckInstalled;
    class PreparePackagesList;
    class ShriveledRadioGroupsRemover;
    class MarkComponentsForUpgrade;
    class MarkNeedForChecked;
    class MarkNeedForRequired;
    class MarkSpecifiedNamesComponents;
    class SelectedCounter;
    class Relations;

    ComponentManager() = default;
    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;

    // Visits the top-level nodes in order, each held while it is visited.
    void accept(Visitor& visitor);
    // Dispatch by node kind; another kind than component, radio group and sub-group is an
    // internal error.
    void acceptNode(Visitor& visitor, const ZoCompNodePtr& node);

    // Takes the group out of the tree wherever it stands; a debug line when it is not found.
    void edit_components_tree_remove(ZoGroup& group);
    // Puts the component in the group's place; a debug line when the group is not found.
    void edit_components_tree_replace(ZoGroup& group, const ZoComponentPtr& component);

    // Every component of the product ("": of all) marked for install and required. The user
    // error of a component in mode error passes out.
    void markAllAsRequired(const std::string& productId);
    // Every component is up2date (a micro-update available counts as upgrade).
    bool isAllInstalled();
    // Some component is requested for install or removal.
    bool isAnySelected();
    // Full names of the components requested for install, in visiting order.
    std::vector<std::string> getSelection();
    // The installed components requested for removal, in visiting order.
    std::vector<ZoComponent*> getMarkedForRemoval();
    // Records the current marks into `changeset` (components in mode error left out).
    void getCurrentChanges(ComponentsChangeset& changeset);
    // Ids of what `component` needs, transitively, that is not yet requested for install.
    std::vector<std::string> getComponentsForCheckWith(ZoComponent& component);
    // The same, finding who may need whom through `relations`, made of this tree.
    std::vector<std::string> getComponentsForCheckWith(ZoComponent& component, const Relations& relations);
    // The product's top-level component "base", else its first top-level component. Raises
    // err_binf3_nocomps2 (class 3) for an empty tree, the internal error when none matches.
    ZoComponent* getBaseComponent(const std::string& productId);
    // Marks the base component for install and required when its build cannot uninstall.
    void requireBaseComponent();
    // Raises err_radiogroup_multiselect (class 5) when `changeset` would install a radio-group
    // member while another member of its group was directly selected.
    void checkRadioGroupsMultiselect(const ComponentsChangeset& changeset);
    // Raises a dependencies error (class 5) naming two components in conflict that would both be
    // installed, one of them marked for install: a selection no resolution has passed over.
    void checkConflicts();

    // --- Selection (component_resolution.cpp) ---

    // Extends `changeset` in place along the relations of the components (radio groups,
    // conflicts, hardwired_with, requires) until nothing more follows, then looks for a pair of
    // its entries that cannot both hold. True when there is none; otherwise the pair's ids are
    // the conflict names and the pair is logged. Components are not changed. Raises the internal
    // error for a null changeset and while a component's mode is undetermined.
    bool resolveComponents(ComponentsChangeset* changeset);
    // Writes the changeset's requests into the components of the first entry's product: the
    // removals, then the installs, then the unmarks (REQ_UNSPECIFIED is not applied), with the
    // mark operations' rules. Their user errors pass out, earlier changes kept.
    void applyChanges(const ComponentsChangeset& changeset);
    // resolveComponents, then applyChanges; a conflict raises a dependencies error (class 5) and
    // changes no component.
    void applyChangeset(ComponentsChangeset& changeset);
    // applyChangeset of the single change `request` of `component`, with an error that names it.
    void changeComponentState(ZoComponent& component, ComponentRequest request);

    // --- Package lists (component_package_lists.cpp) ---

    // Appends the packages the selection brings: per component in visiting order, the build and
    // key packages of one marked for install (those installed in the same or a newer version
    // left out) and removers of its "rmpackages", dummy removers for the packages of one marked
    // for removal; then the extra removers whose target is installed. Raises err_misheaders
    // (class 1) for a build package the repository does not hold, the list keeping what was
    // appended. `configurator` may be null.
    void getPackagesToInstall(PackageList& packages, Repository& repository, SystemSpecificConfigurator* configurator);
    // Ids, sorted, of the components not requested for install whose package or key-package
    // names the build packages of `resolved` carry without a requested component bringing them.
    std::vector<std::string> needAlsoInstall(const PackageList& resolved);
    // The installed components, not requested for removal, whose key packages the dummy
    // removers of `resolved` remove, in address order. With `denyingOnly` given: only those that
    // deny implicit removal when there are any, `*denyingOnly` telling whether it narrowed.
    std::vector<ZoComponent*> needAlsoRemove(const PackageList& resolved, Repository& repository,
                                             bool* denyingOnly = nullptr);

    // The installation types of the loaded products.
    InstTypes instTypes;
    // The top-level nodes, in the order the build loader appended them.
    ZoCompNodeList nodes;
    // Dummy removers the work mode asks for (owned by the repository).
    std::vector<Package*> extraRemovers;
    // Kilobytes by directory path, summed over the loaded builds.
    std::map<std::string, long long> diskUsage;

private:
    // Edits the first `target` found in `list` or below; throws `done` once it is edited.
    void find_and_edit(ZoCompNodeList& list, const ZoGroup& target, const ZoComponentPtr& replacement);
};

// Writes `request` into the components of `nodes` (see the work modes' "install all", "remove
// all" and the selection dialogs): a radio group gives its active member, legacy, hidden (with
// `skipHidden`, unless installed and shown when installed) and error components are skipped, and
// REQ_LEAVE leaves required components alone. The mark operations' user checks do not apply.
void setRequestForComponents(const ZoCompNodeList& nodes, ComponentRequest request, const std::string& productId,
                             bool skipHidden);

// Runs every component's installation-state check; sets the progress step "checking_comps_status".
class ComponentManager::CheckInstalled : public ComponentManager::Visitor {
public:
    CheckInstalled(Repository& repository, SystemSpecificConfigurator* configurator);
    void visit(ZoComponent& component) override;
    using Visitor::visit;

private:
    Repository& repository_;
    SystemSpecificConfigurator* configurator_;
};

// Collects the excluded and key package names of every component, for the configurator.
class ComponentManager::PreparePackagesList : public ComponentManager::Visitor {
public:
    void visit(ZoComponent& component) override { component.collectKeyPackageNames(names); }
    using Visitor::visit;

    std::vector<std::string> names;
};

// Drops the members that may not be switched to, then removes radio groups left without
// members and replaces those left with one member by that member, renamed after the group.
// The edits are made when the visitor is destroyed.
class ComponentManager::ShriveledRadioGroupsRemover : public ComponentManager::Visitor {
public:
    explicit ShriveledRadioGroupsRemover(ComponentManager& manager) : manager_(manager) {}
    ~ShriveledRadioGroupsRemover() override;
    void visit(ZoRadioGroup& group) override;
    void visit(ZoComponent& component) override;

private:
    ComponentManager& manager_;
    ZoRadioGroup* pending_ = nullptr;
    std::vector<ZoRadioGroup*> toRemove_;
    std::vector<std::pair<ZoRadioGroup*, ZoComponent*>> toReplace_;
};

// Collects REQ_INSTALL for every non-legacy component in mode upgrade (of the given classes,
// when any are given). Resolving and applying the changeset belongs to the selection code.
class ComponentManager::MarkComponentsForUpgrade : public ComponentManager::Visitor {
public:
    explicit MarkComponentsForUpgrade(std::vector<std::string> classes = {}) : classes_(std::move(classes)) {}
    void visit(ZoComponent& component) override;
    using Visitor::visit;

    const ComponentsChangeset& getChangeset() const { return changeset_; }

private:
    std::vector<std::string> classes_;
    ComponentsChangeset changeset_;
};

// For every component requested for install, requests the install of what it needs.
class ComponentManager::MarkNeedForChecked : public ComponentManager::Visitor {
public:
    explicit MarkNeedForChecked(ComponentManager& manager) : manager_(manager) {}
    void visit(ZoComponent& component) override;
    using Visitor::visit;

private:
    ComponentManager& manager_;
    // Made at the first component that needs it, for the whole walk: the walk adds no component.
    std::shared_ptr<const Relations> relations_;
};

// For every required component, requests the install of what it needs.
class ComponentManager::MarkNeedForRequired : public ComponentManager::Visitor {
public:
    explicit MarkNeedForRequired(ComponentManager& manager) : manager_(manager) {}
    void visit(ZoComponent& component) override;
    using Visitor::visit;

private:
    ComponentManager& manager_;
    // Made at the first component that needs it, for the whole walk: the walk adds no component.
    std::shared_ptr<const Relations> relations_;
};

// Applies `request` to the components and radio groups named (each name once, on the first
// match in visiting order, of `productId` when it is not empty). The destructor warns at level 0
// about the names that matched nothing.
class ComponentManager::MarkSpecifiedNamesComponents : public ComponentManager::Visitor {
public:
    MarkSpecifiedNamesComponents(ComponentManager& manager, std::string productId,
                                 const std::vector<std::string>& names, ComponentRequest request);
    ~MarkSpecifiedNamesComponents() override;
    void visit(ZoRadioGroup& group) override;
    void visit(ZoComponent& component) override;

private:
    // Takes `name` out of the names left when it is there and the product fits.
    bool take(const std::string& name, const std::string& productId);

    ComponentManager& manager_;
    std::string productId_;
    ComponentRequest request_;
    std::set<std::string> names_;
};

// Counts a product's selectable entries and the selected ones; a radio group is one entry.
class ComponentManager::SelectedCounter : public ComponentManager::Visitor {
public:
    explicit SelectedCounter(std::string productId) : productId_(std::move(productId)) {}
    void visit(ZoRadioGroup& group) override;
    void visit(ZoComponent& component) override;
    void leaveRadioGroup(ZoRadioGroup& /*group*/) override { insideRadioGroup_ = false; }

    int total() const { return total_; }
    int selected() const { return selected_; }

private:
    std::string productId_;
    int total_ = 0;
    int selected_ = 0;
    bool insideRadioGroup_ = false;
};
