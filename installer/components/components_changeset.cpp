/*
 * Answers what components will be once a set of requests is carried out, without changing the
 * components. A component with an entry is judged by its request and its mode, and one without an
 * entry answers from its own state. The lists of implicit changes are the entries whose ids are
 * not among the explicit names. The relation questions of components and radio groups build on
 * these answers, and take a null changeset as an empty one.
 */
#include "installer/components/components_changeset.h"

#include <algorithm>

#include "installer/components/zo_component.h"

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const ComponentsChangeset& ComponentsChangeset::getEmpty() {
    static const ComponentsChangeset empty;
    return empty;
}

// REQ_UNSPECIFIED can mean no entry, so the questions below ask hasEntry first.
ComponentRequest ComponentsChangeset::getRequest(const ZoComponent* component) const {
    auto entry = requests.find(component);
    return entry == requests.end() ? REQ_UNSPECIFIED : entry->second;
}

// REQ_INSTALL does not help a component in error mode, and REQ_LEAVE keeps whatever is there now.
bool ComponentsChangeset::willBeInstalled(const ZoComponent& component) const {
    if (!hasEntry(&component)) return component.willBeInstalled();
    switch (getRequest(&component)) {
        case REQ_INSTALL: return component.getMode() != kComponentModeError;
        case REQ_LEAVE: return component.isInstalled();
        default: return false;
    }
}

// Differs from willBeInstalled for REQ_LEAVE: in upgrade mode the component stays installed but is
// not the latest.
bool ComponentsChangeset::willBeLatest(const ZoComponent& component) const {
    if (!hasEntry(&component)) return component.willBeLatest();
    switch (getRequest(&component)) {
        case REQ_INSTALL: return component.getMode() != kComponentModeError;
        case REQ_LEAVE: return component.getMode() == kComponentModeUp2date;
        default: return false;
    }
}

bool ComponentsChangeset::willStayOutdated(const ZoComponent& component) const {
    if (!hasEntry(&component)) return component.willStayOutdated();
    return getRequest(&component) == REQ_LEAVE && component.getMode() == kComponentModeUpgrade;
}

// Not the exact opposite of willBeInstalled: for REQ_INSTALL in error mode both are false.
bool ComponentsChangeset::willBeAbsent(const ZoComponent& component) const {
    if (!hasEntry(&component)) return component.willBeAbsent();
    switch (getRequest(&component)) {
        case REQ_INSTALL: return false;
        case REQ_LEAVE: return !component.isInstalled();
        case REQ_REMOVE: return true;
        default: return false;
    }
}

bool ComponentsChangeset::isRequested(const ZoComponent* component) const {
    return component && explicitNames.count(component->id) != 0;
}

bool ComponentsChangeset::isConflicting(const ZoComponent* component) const {
    return component && conflictNames.count(component->id) != 0;
}

std::vector<std::string> ComponentsChangeset::implicitIds(ComponentRequest request) const {
    std::vector<std::string> ids;
    for (const auto& [component, entry] : requests)
        if (entry == request && explicitNames.count(component->id) == 0) ids.push_back(component->id);
    // The entries are ordered by address, which can differ from run to run; sorting gives the
    // lists a stable order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> ComponentsChangeset::getAlsoInstall() const { return implicitIds(REQ_INSTALL); }

std::vector<std::string> ComponentsChangeset::getAlsoRemove() const { return implicitIds(REQ_REMOVE); }

std::vector<std::string> ComponentsChangeset::getAlsoUnmark() const { return implicitIds(REQ_LEAVE); }

bool ComponentsChangeset::hasImplicitChanges() const {
    return !getAlsoInstall().empty() || !getAlsoRemove().empty() || !getAlsoUnmark().empty();
}

// Removals that nobody asked for, of components that refuse to be removed that way. The result
// keeps the changeset's order.
std::vector<const ZoComponent*> ComponentsChangeset::getDenyImplicitRemoval() const {
    std::vector<const ZoComponent*> denying;
    for (const auto& [component, entry] : requests)
        if (entry == REQ_REMOVE && component->denyImplicitRemoval && explicitNames.count(component->id) == 0)
            denying.push_back(component);
    return denying;
}

// --- The component questions asked under a changeset ---

bool ZoComponent::requiresComponent(const ZoComponent& other, const ComponentsChangeset* changeset) const {
    const ComponentsChangeset& under = changeset ? *changeset : ComponentsChangeset::getEmpty();
    if (!sameProductAs(other)) return false;
    if (contains(requiredComponents, other.id) && under.willBeAbsent(other)) return true;
    if (contains(other.hardwiredWith, id) && under.willStayOutdated(other)) return true;
    const ZoRadioGroup* group = other.getRadioGroup();
    // For a requirement on a whole group, one selected member is enough, and then no single member
    // is required.
    if (!group || !contains(requiredComponents, group->getName()) || group->hasSelected(&under)) return false;
    // With nothing selected, the installed member being removed counts as required, so its removal
    // reaches the components that need the group.
    if (other.isInstalled() && under.getRequest(&other) == REQ_REMOVE) return true;
    // The group's default member as getDefault has it: never a legacy one, even one the group
    // names as its default; the first other member stands in then, as it does where none is named.
    return !other.legacy && &other == group->getDefault();
}

// The declaration is read from `other`, which lists this component, and it counts only while
// `other` stays outdated. Swapping the two asks a different question.
bool ZoComponent::isHardwiredWith(const ZoComponent& other, const ComponentsChangeset* changeset) const {
    const ComponentsChangeset& under = changeset ? *changeset : ComponentsChangeset::getEmpty();
    if (!sameProductAs(other)) return false;
    return contains(other.hardwiredWith, id) && under.willStayOutdated(other);
}

// It is enough that one side declares the conflict, so the answer is the same from both sides.
bool ZoComponent::conflictsWith(const ZoComponent& other) const {
    return (contains(conflicts, other.id) || contains(other.conflicts, id)) && sameProductAs(other);
}

bool ZoComponent::sameProductAs(const ZoComponent& other) const {
    return build_ == other.build_ || getProductId() == other.getProductId();
}

// The first member in group order that will be installed. Legacy members are passed over, so a
// group with just a legacy member installed counts as having none selected.
ZoComponent* ZoRadioGroup::getSelected(const ComponentsChangeset* changeset) const {
    const ComponentsChangeset& under = changeset ? *changeset : ComponentsChangeset::getEmpty();
    for (const ZoComponentPtr& member : members_)
        if (!member->legacy && under.willBeInstalled(*member)) return member.get();
    return nullptr;
}
