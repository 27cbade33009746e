/*
 * Walks and edits the tree of components, radio groups and subgroups, and works out which further
 * components a request pulls in. Operations go mostly through accept(), either as a lambda wrapped
 * in a visitor or as a visitor class, and two of those classes finish their work in the
 * destructor, so their lifetime matters. Edits find a group by address and leave the recursion by
 * throwing `done`. Dependencies are looked up in a name index, Relations, which is a snapshot: it
 * has to be built after the tree is filled and dropped once ids or nodes change.
 */
#include "installer/components/component_manager.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "installer/run/progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/translate.h"

namespace {

std::string addressOf(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

// A visitor over components alone, made of one function.
template <typename Function>
class ComponentWalk : public ComponentManager::Visitor {
public:
    explicit ComponentWalk(Function function) : function_(std::move(function)) {}
    void visit(ZoComponent& component) override { function_(component); }
    using Visitor::visit;

private:
    Function function_;
};

// Members of radio groups and children of subgroups are reached too, because accept() descends
// into them. The callers' lambdas hand their results back through captured references, since
// accept() returns nothing.
template <typename Function>
void forEachComponent(ComponentManager& manager, Function function) {
    ComponentWalk<Function> walk(std::move(function));
    manager.accept(walk);
}

}  // namespace

// --- Traversal ---

void ComponentManager::accept(Visitor& visitor) {
    // A copy of the list: a visitor may replace nodes while the walk goes on.
    const ZoCompNodeList topLevel = nodes;
    for (const ZoCompNodePtr& node : topLevel) acceptNode(visitor, node);
}

// Visitors may rely on this order: a radio group comes first, its members directly after it, then
// leaveRadioGroup; a subgroup is entered, its children walked recursively, then left.
// ShriveledRadioGroupsRemover depends on the first part. A null node or one of an unknown type
// matches no cast and raises the internal error.
void ComponentManager::acceptNode(Visitor& visitor, const ZoCompNodePtr& node) {
    if (auto component = std::dynamic_pointer_cast<ZoComponent>(node)) {
        visitor.visit(*component);
    } else if (auto radio = std::dynamic_pointer_cast<ZoRadioGroup>(node)) {
        visitor.visit(*radio);
        // Taken after the group's visit, which may drop members.
        const std::vector<ZoComponentPtr> members = radio->members();
        for (const ZoComponentPtr& member : members) visitor.visit(*member);
        visitor.leaveRadioGroup(*radio);
    } else if (auto sub = std::dynamic_pointer_cast<ZoSubGroup>(node)) {
        visitor.enterSubGroup(*sub);
        // Copied after enterSubGroup, so changes made there are walked, while edits made during
        // the children's visits neither disturb the loop nor free a node still to be visited.
        const ZoCompNodeList children = sub->children;
        for (const ZoCompNodePtr& child : children) acceptNode(visitor, child);
        visitor.leaveSubGroup(*sub);
    } else {
        throw ZO_INTERNAL_ERROR();
    }
}

// --- Tree edits ---

void ComponentManager::find_and_edit(ZoCompNodeList& list, const ZoGroup& target, const ZoComponentPtr& replacement) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == &target) {
            // Released only after the edit: the group's destructor logs and unlinks its members.
            const ZoCompNodePtr released = list[i];
            if (!replacement) {
                LogLine(3) << "DEBUG: find_and_edit: erase " << addressOf(&target);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                LogLine(3) << "DEBUG: find_and_edit: replace " << target.getName() << " (" << addressOf(&target)
                           << ") with " << replacement->id << " (" << addressOf(replacement.get()) << ")";
                list[i] = replacement;
                // The component is now a plain node of the list. Its link to the group is cleared
                // while `released` still holds the group, which may be destroyed on leaving this
                // block.
                replacement->setRadioGroup(nullptr);
                auto firstGroup = std::find_if(list.begin(), list.end(), [](const ZoCompNodePtr& node) {
                    return dynamic_cast<ZoGroup*>(node.get()) != nullptr;
                });
                if (firstGroup != list.end()) std::iter_swap(list.begin() + static_cast<std::ptrdiff_t>(i), firstGroup);
            }
            // Ends the whole search at once, through all levels of recursion, so no loop goes on
            // over a list that was just edited. The callers take `done` as success; a normal
            // return means the target was not found.
            throw done();
        }
        if (auto sub = std::dynamic_pointer_cast<ZoSubGroup>(list[i]))
            find_and_edit(sub->children, target, replacement);
    }
}

// A null replacement tells find_and_edit to erase the group. A group that is not in the tree is
// only logged.
void ComponentManager::edit_components_tree_remove(ZoGroup& group) {
    try {
        find_and_edit(nodes, group, nullptr);
    } catch (const done&) {
        return;
    }
    LogLine(3) << "DEBUG: edit_components_tree_remove: " << addressOf(&group) << " not found!";
}

void ComponentManager::edit_components_tree_replace(ZoGroup& group, const ZoComponentPtr& component) {
    try {
        find_and_edit(nodes, group, component);
    } catch (const done&) {
        return;
    }
    LogLine(3) << "DEBUG: edit_components_tree_replace: " << addressOf(&group) << " not found!";
}

// --- Operations on the tree ---

void ComponentManager::markAllAsRequired(const std::string& productId) {
    forEachComponent(*this, [&](ZoComponent& component) {
        // An empty product id stands for all products; setRequestForComponents, getBaseComponent
        // and MarkSpecifiedNamesComponents keep the same convention.
        if (!productId.empty() && component.getProductId() != productId) return;
        component.markForInstall();
        // The required flag makes the mark last: setRequestForComponents skips a required
        // component when it is asked to set REQ_LEAVE.
        component.markRequired();
    });
}

// An empty tree counts as installed. One component in any mode other than up to date, be it
// upgrade or error, makes the answer false.
bool ComponentManager::isAllInstalled() {
    bool all = true;
    forEachComponent(*this, [&](ZoComponent& component) {
        if (component.getMode() != kComponentModeUp2date) all = false;
    });
    return all;
}

bool ComponentManager::isAnySelected() {
    bool any = false;
    forEachComponent(*this, [&](ZoComponent& component) {
        if (component.getRequest() == REQ_INSTALL || component.getRequest() == REQ_REMOVE) any = true;
    });
    return any;
}

std::vector<std::string> ComponentManager::getSelection() {
    std::vector<std::string> names;
    forEachComponent(*this, [&](ZoComponent& component) {
        if (component.getRequest() == REQ_INSTALL) names.push_back(component.getFullName());
    });
    return names;
}

std::vector<ZoComponent*> ComponentManager::getMarkedForRemoval() {
    std::vector<ZoComponent*> marked;
    forEachComponent(*this, [&](ZoComponent& component) {
        if (component.isMarkedForRemove()) marked.push_back(&component);
    });
    return marked;
}

// Adds to `changeset` without clearing it, so entries for other components stay. Components in
// error mode are left out even if they carry a mark, and each one recorded also counts as
// explicitly named.
void ComponentManager::getCurrentChanges(ComponentsChangeset& changeset) {
    forEachComponent(*this, [&](ZoComponent& component) {
        if (component.getMode() == kComponentModeError) return;
        ComponentRequest request = REQ_UNSPECIFIED;
        if (component.isMarkedForInstall())
            request = REQ_INSTALL;
        else if (component.isMarkedForRemove())
            request = REQ_REMOVE;
        if (request == REQ_UNSPECIFIED) return;
        changeset.requests[&component] = request;
        changeset.explicitNames.insert(component.id);
    });
}

// Who may need whom, by the names the relations use: a component needs another only when it
// names it, or its radio group, among its required components, or the other names it among those
// it is hardwired with. Found by name instead of asked of every component, so that each of
// thousands of components does not ask all the others; the relations themselves are still asked.
class ComponentManager::Relations {
public:
    explicit Relations(ComponentManager& manager) {
        forEachComponent(manager, [&](ZoComponent& component) {
            // size() is read before the insertion, so the first component met gets position 0 and
            // the next 1. These positions later bring address-sorted lists back into tree order.
            walkPositions_.emplace(&component, walkPositions_.size());
            // A radio group member is filed under its own id and under its group's name, so a
            // requirement that names the group finds all its members as candidates.
            byName_[component.id].push_back(&component);
            if (const ZoRadioGroup* group = component.getRadioGroup())
                byName_[group->getName()].push_back(&component);
            // Filed in reverse: when component A lists "x" in hardwiredWith, A is stored under
            // "x", and looking up the component with id "x" yields A.
            for (const std::string& name : component.hardwiredWith) hardwiredWith_[name].push_back(&component);
        });
    }

    // The components `component` may need, each once, by address.
    std::vector<ZoComponent*> candidatesOf(const ZoComponent& component) const {
        std::vector<ZoComponent*> candidates;
        auto add = [&](const Index& index, const std::string& name) {
            auto found = index.find(name);
            if (found != index.end()) candidates.insert(candidates.end(), found->second.begin(), found->second.end());
        };
        for (const std::string& name : component.requiredComponents) add(byName_, name);
        add(hardwiredWith_, component.id);
        // One component can be found by its id, by its group's name and through hardwiredWith.
        // unique() drops only neighbouring duplicates, so the list must be sorted first.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        return candidates;
    }

    // Orders `components` as the walk of the tree meets them.
    void sortByWalk(std::vector<ZoComponent*>& components) const {
        // at() throws for a component the walk has not met, so the list must come from the tree
        // this index was built on.
        std::sort(components.begin(), components.end(), [&](const ZoComponent* a, const ZoComponent* b) {
            return walkPositions_.at(a) < walkPositions_.at(b);
        });
    }

private:
    using Index = std::unordered_map<std::string, std::vector<ZoComponent*>>;
    Index byName_;          // by id and by radio group name
    Index hardwiredWith_;   // by a name in their hardwiredWith
    std::unordered_map<const ZoComponent*, std::size_t> walkPositions_;
};

// Builds the index for this one call. Code that examines many components should make one Relations
// and pass it to the other overload, as markNeeded does.
std::vector<std::string> ComponentManager::getComponentsForCheckWith(ZoComponent& examined) {
    return getComponentsForCheckWith(examined, Relations(*this));
}

std::vector<std::string> ComponentManager::getComponentsForCheckWith(ZoComponent& examined,
                                                                     const Relations& relations) {
    // Up-to-date components are neither named nor followed, so what they need is not reached
    // through them. Leaving out the examined component stops a cycle from leading back to it.
    auto takesPart = [&](const ZoComponent* component) {
        return component != &examined && component->getMode() != kComponentModeUp2date;
    };
    // What the examined component needs itself, in the walk's order.
    std::vector<ZoComponent*> work;
    // The index only narrows the search; requiresComponent still decides. A candidate found
    // through a group's name, for one, has to pass it as well.
    for (ZoComponent* candidate : relations.candidatesOf(examined))
        if (takesPart(candidate) && examined.requiresComponent(*candidate)) work.push_back(candidate);
    relations.sortByWalk(work);
    std::unordered_set<const ZoComponent*> taken(work.begin(), work.end());
    std::vector<std::string> names;
    // A breadth-first search over a list that grows while it is read, hence the index instead of
    // iterators. Say A is examined and needs B, B needs C, and C needs B: `work` starts as B,
    // gains C, and C adds nothing because B is in `taken`. The result is B, C.
    for (std::size_t i = 0; i < work.size(); ++i) {
        ZoComponent* needed = work[i];
        // Then what each of those needs, not taken yet, by address (the candidates come sorted).
        std::vector<ZoComponent*> found;
        for (ZoComponent* candidate : relations.candidatesOf(*needed))
            if (takesPart(candidate) && !taken.count(candidate) && needed->requiresComponent(*candidate))
                found.push_back(candidate);
        for (ZoComponent* candidate : found) {
            work.push_back(candidate);
            taken.insert(candidate);
        }
        // A component already requested for install is not named, but its own needs have been
        // followed above. If B is requested and needs C, which is not, only C is returned.
        if (needed->getRequest() != REQ_INSTALL) names.push_back(needed->id);
    }
    return names;
}

ZoComponent* ComponentManager::getBaseComponent(const std::string& productId) {
    if (nodes.empty())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_binf3_nocomps2");
    // Looks at top-level components only, not inside radio groups or subgroups. The first pass
    // wants the id "base", the second takes the first component of the product, so "base" wins
    // wherever it stands in the list. With neither, the internal error is raised.
    auto topLevelComponent = [&](bool baseOnly) -> ZoComponent* {
        for (const ZoCompNodePtr& node : nodes) {
            auto* component = dynamic_cast<ZoComponent*>(node.get());
            if (!component || (!productId.empty() && component->getProductId() != productId)) continue;
            if (!baseOnly || component->id == "base") return component;
        }
        return nullptr;
    };
    if (ZoComponent* base = topLevelComponent(true)) return base;
    if (ZoComponent* first = topLevelComponent(false)) return first;
    throw ZO_INTERNAL_ERROR();
}

void ComponentManager::requireBaseComponent() {
    ZoComponent* base = getBaseComponent("");
    // With uninstall support in its build the base component keeps its present request; otherwise
    // it is marked and made required, so that it stays in the run.
    if (base->getBuild()->getUninstallSupport()) return;
    base->markForInstall();
    base->markRequired();
}

void ComponentManager::checkRadioGroupsMultiselect(const ComponentsChangeset& changeset) {
    for (const auto& [component, request] : changeset.requests) {
        const ZoRadioGroup* group = component->getRadioGroup();
        // The component is judged by the changeset, the other members by their direct-selection
        // flag. With a group of "a" and "b", "b" directly selected and a changeset that installs
        // "a", the error names "a" and "b".
        if (!group || !changeset.willBeInstalled(*component)) continue;
        for (const ZoComponent* other : group->getMembers()) {
            if (other == component || !other->isDirectlySelected()) continue;
            throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << (messageFormat("err_radiogroup_multiselect") % component->id % other->id);
        }
    }
}

void setRequestForComponents(const ZoCompNodeList& nodes, ComponentRequest request, const std::string& productId,
                             bool skipHidden) {
    for (const ZoCompNodePtr& node : nodes) {
        if (!productId.empty() && node->getProductId() != productId) continue;
        ZoComponent* component = nullptr;
        if (auto* own = dynamic_cast<ZoComponent*>(node.get())) {
            if (own->legacy) continue;
            component = own;
        } else if (auto* radio = dynamic_cast<ZoRadioGroup*>(node.get())) {
            // Only the active member receives the request, so a bulk install does not choose
            // several alternatives of one group.
            component = radio->getActive();
        } else if (auto* sub = dynamic_cast<ZoSubGroup*>(node.get())) {
            // The subgroup has passed the product test itself, so its children are taken without
            // one; hence the empty product id.
            setRequestForComponents(sub->children, request, "", skipHidden);
            continue;
        } else {
            throw ZO_INTERNAL_ERROR();
        }
        // With skipHidden on, a hidden component is passed over unless it is installed and asks to
        // be shown in that case; both conditions are needed.
        if (skipHidden && component->hidden && !(component->showInstalledHidden && component->isInstalled())) continue;
        if (component->getMode() == kComponentModeError) continue;
        // Required components resist only the clearing of requests. Install and remove requests
        // are still set on them.
        if (request == REQ_LEAVE && component->isRequired()) continue;
        component->setRequest(request);
    }
}

// --- CheckInstalled ---

ComponentManager::CheckInstalled::CheckInstalled(Repository& repository, SystemSpecificConfigurator* configurator)
    : repository_(repository), configurator_(configurator) {
    // The progress step is announced on construction, before any component is checked, so the
    // visitor should be made right before its walk.
    progressStep("checking_comps_status", translate("checking_comps_status"));
}

void ComponentManager::CheckInstalled::visit(ZoComponent& component) {
    component.checkInstallationState(repository_, configurator_);
}

// --- ShriveledRadioGroupsRemover ---

void ComponentManager::ShriveledRadioGroupsRemover::visit(ZoRadioGroup& group) {
    // Members are dropped before they are counted, since the count decides the group's fate: two
    // or more leave it alone, none has it removed, one has it replaced by that member. The edits
    // wait for the destructor, so the tree keeps its shape during the walk.
    group.drop_not_allowed_switches();
    const std::size_t members = group.members().size();
    if (members == 1) {
        pending_ = &group;
    } else if (members == 0) {
        if (!group.isEmpty()) throw ZO_INTERNAL_ERROR();
        toRemove_.push_back(&group);
    }
}

void ComponentManager::ShriveledRadioGroupsRemover::visit(ZoComponent& component) {
    // The component visited right after a group with one member is that member, as acceptNode
    // guarantees. Clearing `pending_` keeps later components from being paired with the same
    // group.
    if (!pending_) return;
    toReplace_.emplace_back(pending_, &component);
    pending_ = nullptr;
}

// The tree changes only here, so the visitor must be destroyed after its walk and before the
// simplified tree is used. Failures are logged and not passed on, because an exception leaving a
// destructor would end the program; edits made before the failure stay.
ComponentManager::ShriveledRadioGroupsRemover::~ShriveledRadioGroupsRemover() {
    try {
        for (ZoRadioGroup* group : toRemove_) manager_.edit_components_tree_remove(*group);
        for (const auto& [group, component] : toReplace_) {
            // The group goes away with the edit: keep what is needed of it.
            const std::string name = group->getName();
            const ZoComponentPtr kept = group->members().front();
            manager_.edit_components_tree_replace(*group, kept);
            LogLine(3) << "rename component " << component->id << "(" << addressOf(component) << ") to " << name;
            // Relations and the marking visitors look components up by id, so taking the group's
            // name keeps requirements on the group working. A group "db" left with the single
            // member "db-small" becomes a component "db".
            component->id = name;
        }
    } catch (const std::exception& failure) {
        LogLine(1) << "Warning: radio groups could not be simplified: " << failure.what();
    } catch (const error& failure) {
        LogLine(1) << "Warning: radio groups could not be simplified: " << failure.text();
    }
}

// --- MarkComponentsForUpgrade ---

void ComponentManager::MarkComponentsForUpgrade::visit(ZoComponent& component) {
    if (component.legacy || component.getMode() != kComponentModeUpgrade) return;
    // Without classes every upgradable component is taken; otherwise one shared class is enough.
    // With classes "a" and "b", a component of class "b" alone passes. Requests are only collected
    // in the changeset, and the component is not touched.
    if (!classes_.empty() && std::none_of(classes_.begin(), classes_.end(),
                                          [&](const std::string& name) { return component.classes.count(name) != 0; }))
        return;
    changeset_.requests[&component] = REQ_INSTALL;
}

void ComponentManager::checkConflicts() {
    std::vector<ZoComponent*> installed;
    forEachComponent(*this, [&](ZoComponent& component) {
        if (component.willBeInstalled()) installed.push_back(&component);
    });
    // Each pair is asked once, from the component met earlier in the walk, so conflictsWith has to
    // give the same answer in both directions.
    for (std::size_t a = 0; a < installed.size(); ++a)
        for (std::size_t b = a + 1; b < installed.size(); ++b) {
            const ZoComponent& first = *installed[a];
            const ZoComponent& second = *installed[b];
            // A conflict counts only if at least one of the two is newly marked for install, so
            // two conflicting components already on the machine do not block an unrelated change.
            if (!first.conflictsWith(second) || (!first.isMarkedForInstall() && !second.isMarkedForInstall())) continue;
            throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportNone)
                << "The components '" << first.id << "' and '" << second.id << "' cannot be installed together.";
        }
}

// --- MarkNeedForChecked, MarkNeedForRequired ---

namespace {

void markNeeded(ComponentManager& manager, ZoComponent& component, const char* label,
                std::shared_ptr<const ComponentManager::Relations>& relations) {
    // Built for the first component that needs it and kept by the calling visitor, so one walk
    // indexes the tree once. The marks set below change requests, not ids or nodes, and leave the
    // index valid.
    if (!relations) relations = std::make_shared<const ComponentManager::Relations>(manager);
    const std::vector<std::string> names = manager.getComponentsForCheckWith(component, *relations);
    LogLine(3) << label << component.id << " " << component.description << " also need: " << names;
    // Nothing to mark, nothing to walk for.
    if (names.empty()) return;
    // Runs a second walk inside the visitor's own walk. A component marked here may still lie
    // ahead in the outer one and is then examined in turn, but needs that are already requested
    // are not named again.
    ComponentManager::MarkSpecifiedNamesComponents marker(manager, component.getProductId(), names, REQ_INSTALL);
    manager.accept(marker);
}

}  // namespace

void ComponentManager::MarkNeedForChecked::visit(ZoComponent& component) {
    if (component.getRequest() == REQ_INSTALL)
        markNeeded(manager_, component, "MarkNeedForChecked: for ", relations_);
}

void ComponentManager::MarkNeedForRequired::visit(ZoComponent& component) {
    if (component.isRequired()) markNeeded(manager_, component, "MarkNeedForRequired: for ", relations_);
}

// --- MarkSpecifiedNamesComponents ---

ComponentManager::MarkSpecifiedNamesComponents::MarkSpecifiedNamesComponents(ComponentManager& manager,
                                                                             std::string productId,
                                                                             const std::vector<std::string>& names,
                                                                             ComponentRequest request)
    : manager_(manager), productId_(std::move(productId)), request_(request), names_(names.begin(), names.end()) {}

bool ComponentManager::MarkSpecifiedNamesComponents::take(const std::string& name, const std::string& productId) {
    if (names_.count(name) == 0) return false;
    if (!productId_.empty() && productId != productId_) return false;
    // A name is used up by its first match, so a later node with the same id is left alone. What
    // remains at the end was not found, and the destructor reports it.
    names_.erase(name);
    return true;
}

void ComponentManager::MarkSpecifiedNamesComponents::visit(ZoComponent& component) {
    if (!take(component.id, component.getProductId())) return;
    // Tested after take(), so a component that exists but is unavailable gets this message and is
    // not also reported as missing.
    if (component.getMode() == kComponentModeError) {
        LogLine(2) << " skip component " << component.id << ": not available";
        return;
    }
    switch (request_) {
        case REQ_LEAVE: component.unmark(); break;
        case REQ_INSTALL:
            // An up-to-date component has nothing to install, so its mark is cleared. It still
            // counts as directly selected, which checkRadioGroupsMultiselect looks at.
            if (component.getMode() == kComponentModeUp2date)
                component.unmark();
            else
                component.markForInstall();
            component.markDirectlySelected();
            break;
        case REQ_REMOVE:
            // A component in install mode only loses its mark; in the other modes reaching this
            // point it is marked for removal.
            if (component.getMode() == kComponentModeInstall)
                component.unmark();
            else
                component.markForRemove();
            break;
        default: throw ZO_INTERNAL_ERROR();
    }
}

void ComponentManager::MarkSpecifiedNamesComponents::visit(ZoRadioGroup& group) {
    if (!take(group.getName(), group.getProductId())) return;
    switch (request_) {
        case REQ_INSTALL:
            // A member already selected stands for the group, so that choice is kept. Otherwise
            // the active member is marked, unless it is in error mode.
            if (!group.hasSelected()) {
                ZoComponent* active = group.getActive();
                if (active->getMode() != kComponentModeError) active->markForInstall();
            }
            break;
        case REQ_REMOVE:
            if (group.hasSelected()) {
                ZoComponent* active = group.getActive();
                if (active->getMode() != kComponentModeError) active->markForRemove();
            }
            break;
        // The group's mark is left as it is, yet its name has been used up by take() and is not
        // reported as missing.
        case REQ_LEAVE: break;
        default: throw ZO_INTERNAL_ERROR();
    }
}

ComponentManager::MarkSpecifiedNamesComponents::~MarkSpecifiedNamesComponents() {
    // Names still here matched no node of the wanted product during the walk. They are logged as a
    // warning and do not fail the run.
    if (names_.empty()) return;
    try {
        if (productId_.empty())
            LogLine(0) << "Warning: following component(s) not found: " << names_;
        else
            LogLine(0) << "Warning: following component(s) not found in product " << productId_ << ": " << names_;
    } catch (...) {
        // A destructor cannot report a log failure.
    }
}

// --- SelectedCounter ---

void ComponentManager::SelectedCounter::visit(ZoRadioGroup& group) {
    // Its members are counted as the group, and only for the group's own product.
    insideRadioGroup_ = true;
    if (group.getProductId() != productId_) return;
    // A group adds one to the total however many members it has. Two plain components, one of them
    // requested, and a group of three with a selection give a total of 3 and 2 selected.
    ++total_;
    if (group.hasSelected()) ++selected_;
}

void ComponentManager::SelectedCounter::visit(ZoComponent& component) {
    if (component.getProductId() != productId_ || insideRadioGroup_) return;
    ++total_;
    if (component.getRequest() == REQ_INSTALL) ++selected_;
}
