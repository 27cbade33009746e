#include "installer/components/component_manager.h"

#include <algorithm>
#include <map>
#include <sstream>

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
                replacement->setRadioGroup(nullptr);
                auto firstGroup = std::find_if(list.begin(), list.end(), [](const ZoCompNodePtr& node) {
                    return dynamic_cast<ZoGroup*>(node.get()) != nullptr;
                });
                if (firstGroup != list.end()) std::iter_swap(list.begin() + static_cast<std::ptrdiff_t>(i), firstGroup);
            }
            throw done();
        }
        if (auto sub = std::dynamic_pointer_cast<ZoSubGroup>(list[i]))
            find_and_edit(sub->children, target, replacement);
    }
}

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
        if (!productId.empty() && component.getProductId() != productId) return;
        component.markForInstall();
        component.markRequired();
    });
}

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

std::vector<std::string> ComponentManager::getComponentsForCheckWith(ZoComponent& examined) {
    std::vector<ZoComponent*> work;
    std::vector<ZoComponent*> others;
    forEachComponent(*this, [&](ZoComponent& component) {
        if (&component == &examined || component.getMode() == kComponentModeUp2date) return;
        (examined.requiresComponent(component) ? work : others).push_back(&component);
    });
    std::vector<std::string> names;
    // Most components require none: the ordered map below is made only for one that does.
    if (work.empty()) return names;
    // Ordered by address, as the relation scan takes them.
    std::map<ZoComponent*, bool> pending;
    for (ZoComponent* other : others) pending[other] = true;
    for (std::size_t i = 0; i < work.size(); ++i) {
        ZoComponent* needed = work[i];
        for (auto& [candidate, isPending] : pending) {
            if (!isPending || !needed->requiresComponent(*candidate)) continue;
            work.push_back(candidate);
            isPending = false;
        }
        if (needed->getRequest() != REQ_INSTALL) names.push_back(needed->id);
    }
    return names;
}

ZoComponent* ComponentManager::getBaseComponent(const std::string& productId) {
    if (nodes.empty())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_binf3_nocomps2");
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
    if (base->getBuild()->getUninstallSupport()) return;
    base->markForInstall();
    base->markRequired();
}

void ComponentManager::checkRadioGroupsMultiselect(const ComponentsChangeset& changeset) {
    for (const auto& [component, request] : changeset.requests) {
        const ZoRadioGroup* group = component->getRadioGroup();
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
            component = radio->getActive();
        } else if (auto* sub = dynamic_cast<ZoSubGroup*>(node.get())) {
            setRequestForComponents(sub->children, request, "", skipHidden);
            continue;
        } else {
            throw ZO_INTERNAL_ERROR();
        }
        if (skipHidden && component->hidden && !(component->showInstalledHidden && component->isInstalled())) continue;
        if (component->getMode() == kComponentModeError) continue;
        if (request == REQ_LEAVE && component->isRequired()) continue;
        component->setRequest(request);
    }
}

// --- CheckInstalled ---

ComponentManager::CheckInstalled::CheckInstalled(Repository& repository, SystemSpecificConfigurator* configurator)
    : repository_(repository), configurator_(configurator) {
    progressStep("checking_comps_status", translate("checking_comps_status"));
}

void ComponentManager::CheckInstalled::visit(ZoComponent& component) {
    component.checkInstallationState(repository_, configurator_);
}

// --- ShriveledRadioGroupsRemover ---

void ComponentManager::ShriveledRadioGroupsRemover::visit(ZoRadioGroup& group) {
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
    if (!pending_) return;
    toReplace_.emplace_back(pending_, &component);
    pending_ = nullptr;
}

ComponentManager::ShriveledRadioGroupsRemover::~ShriveledRadioGroupsRemover() {
    try {
        for (ZoRadioGroup* group : toRemove_) manager_.edit_components_tree_remove(*group);
        for (const auto& [group, component] : toReplace_) {
            // The group goes away with the edit: keep what is needed of it.
            const std::string name = group->getName();
            const ZoComponentPtr kept = group->members().front();
            manager_.edit_components_tree_replace(*group, kept);
            LogLine(3) << "rename component " << component->id << "(" << addressOf(component) << ") to " << name;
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
    if (!classes_.empty() && std::none_of(classes_.begin(), classes_.end(),
                                          [&](const std::string& name) { return component.classes.count(name) != 0; }))
        return;
    changeset_.requests[&component] = REQ_INSTALL;
}

// --- MarkNeedForChecked, MarkNeedForRequired ---

namespace {

// Whether `component` may require another, so that getComponentsForCheckWith may name some.
bool mayRequireAnother(ComponentManager& manager, const ZoComponent& component,
                       ComponentManager::HardwiredIds& hardwired) {
    if (!component.requiredComponents.empty()) return true;
    if (!hardwired.gathered) {
        forEachComponent(manager, [&](ZoComponent& each) {
            hardwired.ids.insert(each.hardwiredWith.begin(), each.hardwiredWith.end());
        });
        hardwired.gathered = true;
    }
    return hardwired.ids.count(component.id) != 0;
}

// The walks below run for each of thousands of components: those that require none are spared.
void markNeeded(ComponentManager& manager, ZoComponent& component, const char* label,
                ComponentManager::HardwiredIds& hardwired) {
    const std::vector<std::string> names = mayRequireAnother(manager, component, hardwired)
                                               ? manager.getComponentsForCheckWith(component)
                                               : std::vector<std::string>();
    LogLine(3) << label << component.id << " " << component.description << " also need: " << names;
    // Marking no names changes nothing.
    if (names.empty()) return;
    ComponentManager::MarkSpecifiedNamesComponents marker(manager, component.getProductId(), names, REQ_INSTALL);
    manager.accept(marker);
}

}  // namespace

void ComponentManager::MarkNeedForChecked::visit(ZoComponent& component) {
    if (component.getRequest() == REQ_INSTALL) markNeeded(manager_, component, "MarkNeedForChecked: for ", hardwired_);
}

void ComponentManager::MarkNeedForRequired::visit(ZoComponent& component) {
    if (component.isRequired()) markNeeded(manager_, component, "MarkNeedForRequired: for ", hardwired_);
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
    names_.erase(name);
    return true;
}

void ComponentManager::MarkSpecifiedNamesComponents::visit(ZoComponent& component) {
    if (!take(component.id, component.getProductId())) return;
    if (component.getMode() == kComponentModeError) {
        LogLine(2) << " skip component " << component.id << ": not available";
        return;
    }
    switch (request_) {
        case REQ_LEAVE: component.unmark(); break;
        case REQ_INSTALL:
            if (component.getMode() == kComponentModeUp2date)
                component.unmark();
            else
                component.markForInstall();
            component.markDirectlySelected();
            break;
        case REQ_REMOVE:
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
        case REQ_LEAVE: break;
        default: throw ZO_INTERNAL_ERROR();
    }
}

ComponentManager::MarkSpecifiedNamesComponents::~MarkSpecifiedNamesComponents() {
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
    ++total_;
    if (group.hasSelected()) ++selected_;
}

void ComponentManager::SelectedCounter::visit(ZoComponent& component) {
    if (component.getProductId() != productId_ || insideRadioGroup_) return;
    ++total_;
    if (component.getRequest() == REQ_INSTALL) ++selected_;
}
