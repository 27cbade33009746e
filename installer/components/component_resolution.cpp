// Component-level resolution: a proposal of changes is extended along the relations the build
// descriptions declare between components until nothing more follows, then checked for a pair of
// changes that cannot both hold; an accepted proposal is written into the components.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/components/component_manager.h"
#include "system/error.h"
#include "system/log.h"

namespace {

// Resolves one changeset. The visit collects the undecided components; `resolve` propagates.
class Resolver : public ComponentManager::Visitor {
public:
    explicit Resolver(ComponentsChangeset* changeset) : changeset_(changeset) {
        // A null changeset is stopped here, before the visit or any rule dereferences it.
        if (!changeset_) throw ZO_INTERNAL_ERROR();
    }

    // Collects the components the relation rules may still decide. A component in error mode is
    // left out because no request could install it, and one with an entry is left out because its
    // request is already given.
    void visit(ZoComponent& component) override {
        if (component.getMode() == kComponentModeError || changeset_->hasEntry(&component)) return;
        undecided_[&component] = true;
    }
    using Visitor::visit;

    // True when no conflict remains.
    bool resolve();

private:
    void takeInitialChanges();
    void propagate(const ZoComponent& changed);
    void switchRadioGroup(const ZoComponent& changed);
    // The request the first rule that holds gives `target`; REQ_UNSPECIFIED when none holds.
    ComponentRequest relationRequest(const ZoComponent& changed, const ZoComponent& target) const;
    void setRequest(const ZoComponent& component, ComponentRequest request, bool isExplicit);
    void decide(const ZoComponent& component);
    bool findConflict();
    bool conflicting(const ZoComponent& a, const ZoComponent& b) const;
    void logConflict(const ZoComponent& a, const ZoComponent& b) const;
    std::string initialChangesText() const;

    ComponentsChangeset* changeset_;
    // Changed components whose consequences are still to be followed, oldest first. One can stand
    // here twice when a radio-group switch replaces its earlier request.
    std::deque<const ZoComponent*> queue_;
    // Ordered by address, as the changeset's entries are.
    std::map<const ZoComponent*, bool> undecided_;
    // The changes the caller proposed. They decide whether a switch counts as explicit, and the
    // conflict log names them.
    std::set<const ZoComponent*> initial_;
};

// Follows the changes breadth first. The loop ends because a relation rule decides a component at
// most once, and a member removed by a switch is never turned back to install, so it cannot start
// a switch of its own.
bool Resolver::resolve() {
    takeInitialChanges();
    while (!queue_.empty()) {
        propagate(*queue_.front());
        queue_.pop_front();
    }
    return !findConflict();
}

// Queues the whole proposal before any rule runs, since propagation adds entries to the same map.
// Marking the ids as explicit keeps them out of the "also" lists.
void Resolver::takeInitialChanges() {
    for (const auto& [component, request] : changeset_->requests) {
        queue_.push_back(component);
        initial_.insert(component);
        changeset_->explicitNames.insert(component->id);
    }
}

// The radio group is switched first, so the relation rules below already see the other members as
// removed.
void Resolver::propagate(const ZoComponent& changed) {
    switchRadioGroup(changed);
    for (auto& [target, isUndecided] : undecided_) {
        if (!isUndecided) continue;
        const ComponentRequest request = relationRequest(changed, *target);
        if (request == REQ_UNSPECIFIED) continue;
        setRequest(*target, request, false);
        // From here on no relation rule can give the target another request. If a later change
        // contradicts this one, findConflict has to catch it.
        isUndecided = false;
    }
}

// A member that will be installed takes its group's place from the other members.
void Resolver::switchRadioGroup(const ZoComponent& changed) {
    const ZoRadioGroup* group = changed.getRadioGroup();
    // This also goes on for an installed member with REQ_LEAVE, not just for REQ_INSTALL. A member
    // that is being removed switches nothing.
    if (!group || !changeset_->willBeInstalled(changed)) return;
    for (const ZoComponent* other : group->getMembers()) {
        if (other == &changed) continue;
        // Not listed as an implicit removal: the member would not have been installed anyway,
        // or the user made the switch.
        const bool isExplicit = !other->willBeInstalled() || initial_.count(&changed) != 0;
        // Replaces even a request from the proposal: with two installable members of one group
        // both at REQ_INSTALL, the first taken from the queue turns the other to REQ_REMOVE.
        setRequest(*other, REQ_REMOVE, isExplicit);
        // Otherwise a relation rule could later overwrite the removal.
        decide(*other);
    }
}

// The rules are tried in order and the first that holds wins, so a conflict outranks a
// requirement. `changed` is judged under the changeset, while `target` is asked directly because
// an undecided component has no entry yet.
ComponentRequest Resolver::relationRequest(const ZoComponent& changed, const ZoComponent& target) const {
    const ComponentsChangeset& under = *changeset_;
    if (under.willBeInstalled(changed) && changed.conflictsWith(target) && target.willBeInstalled()) return REQ_REMOVE;
    // A target hardwired with a component that stays outdated must not become the latest. In
    // upgrade mode it can keep its old copy, hence REQ_LEAVE; in install or up2date mode there is
    // no older copy to keep, hence REQ_REMOVE.
    if (under.willStayOutdated(changed) && target.isHardwiredWith(changed, &under) && target.willBeLatest())
        return target.getMode() == kComponentModeUpgrade ? REQ_LEAVE : REQ_REMOVE;
    // The same relation from the other side: `changed` becomes the latest, so the outdated target
    // it is hardwired with is brought up too.
    if (under.willBeLatest(changed) && changed.isHardwiredWith(target, &under) && target.willStayOutdated())
        return REQ_INSTALL;
    // The need may also come through a radio group, in which case the target can be the default
    // member of a group with nothing selected.
    if (under.willBeInstalled(changed) && changed.requiresComponent(target, &under) && target.willBeAbsent())
        return REQ_INSTALL;
    if (under.willBeAbsent(changed) && target.requiresComponent(changed, &under) && target.willBeInstalled())
        return REQ_REMOVE;
    return REQ_UNSPECIFIED;
}

void Resolver::setRequest(const ZoComponent& component, ComponentRequest request, bool isExplicit) {
    changeset_->requests[&component] = request;
    queue_.push_back(&component);
    if (isExplicit) changeset_->explicitNames.insert(component.id);
}

void Resolver::decide(const ZoComponent& component) {
    auto entry = undecided_.find(&component);
    if (entry != undecided_.end()) entry->second = false;
}

// Compares entries with entries, so a component that got no request is not checked. The search
// stops at the first pair found, and conflictNames gains just those two ids.
bool Resolver::findConflict() {
    for (const auto& [a, requestA] : changeset_->requests) {
        for (const auto& [b, requestB] : changeset_->requests) {
            if (a == b || !conflicting(*a, *b)) continue;
            changeset_->conflictNames.insert(a->id);
            changeset_->conflictNames.insert(b->id);
            logConflict(*a, *b);
            return true;
        }
    }
    return false;
}

// Tests requirements in both directions, then declared conflicts, then two installed members of
// one radio group. Two components that were both in the proposal can fail here, because
// propagation does not decide between them.
bool Resolver::conflicting(const ZoComponent& a, const ZoComponent& b) const {
    const ComponentsChangeset& under = *changeset_;
    if (a.requiresComponent(b, &under) && under.willBeInstalled(a) && under.willBeAbsent(b)) return true;
    if (b.requiresComponent(a, &under) && under.willBeInstalled(b) && under.willBeAbsent(a)) return true;
    if (a.conflictsWith(b) && under.willBeInstalled(a) && under.willBeInstalled(b)) return true;
    return a.getRadioGroup() && a.getRadioGroup() == b.getRadioGroup() && under.willBeInstalled(a) &&
           under.willBeInstalled(b);
}

void Resolver::logConflict(const ZoComponent& a, const ZoComponent& b) const {
    const ComponentsChangeset& under = *changeset_;
    LogLine(2) << "Warning: found inter-component dependencies conflict between "
               << "'" << a.id << "' (will be installed: " << (under.willBeInstalled(a) ? "1" : "0")
               << ", request = " << requestName(under.getRequest(&a)) << ") and "
               << "'" << b.id << "' (will be installed: " << (under.willBeInstalled(b) ? "1" : "0")
               << ", request = " << requestName(under.getRequest(&b)) << ") "
               << "while trying to resolve " << initialChangesText();
}

// Names the initial change with the lowest address and counts the rest, so three changes give one
// name "and 2 more change(s)". The request shown is the current one, which a radio-group switch
// may have altered.
std::string Resolver::initialChangesText() const {
    if (initial_.empty()) return "";
    const ZoComponent* first = *initial_.begin();
    std::string text = std::string(requestName(changeset_->getRequest(first))) + " of component '" + first->id + "'";
    if (initial_.size() > 1) text += " and " + std::to_string(initial_.size() - 1) + " more change(s)";
    return text;
}

// The ids of the entries with `request`, in the changeset's order.
std::vector<std::string> idsWith(const ComponentsChangeset& changeset, ComponentRequest request) {
    std::vector<std::string> ids;
    for (const auto& [component, entry] : changeset.requests)
        if (entry == request) ids.push_back(component->id);
    return ids;
}

std::string seeTheLog() { return "Check '" + getLogFilePath() + "' for more details."; }

}  // namespace

// The walk must come before resolve, as it fills the undecided components the rules work on. The
// changeset is extended in place, also when the result is false.
bool ComponentManager::resolveComponents(ComponentsChangeset* changeset) {
    Resolver resolver(changeset);
    accept(resolver);
    return resolver.resolve();
}

void ComponentManager::applyChanges(const ComponentsChangeset& changeset) {
    if (changeset.requests.empty()) return;
    // One product id, that of the first entry, serves all three walks, so the entries are expected
    // to belong to one product.
    const std::string productId = changeset.requests.begin()->first->getProductId();
    // All three live to the end, so their not-found warnings follow the three walks.
    MarkSpecifiedNamesComponents removals(*this, productId, idsWith(changeset, REQ_REMOVE), REQ_REMOVE);
    accept(removals);
    MarkSpecifiedNamesComponents installs(*this, productId, idsWith(changeset, REQ_INSTALL), REQ_INSTALL);
    accept(installs);
    MarkSpecifiedNamesComponents unmarks(*this, productId, idsWith(changeset, REQ_LEAVE), REQ_LEAVE);
    accept(unmarks);
}

// Throws before anything is applied, so on a conflict the components keep their requests. The
// caller's changeset still holds the added entries and the conflicting names.
void ComponentManager::applyChangeset(ComponentsChangeset& changeset) {
    if (!resolveComponents(&changeset))
        throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Unable to resolve components request mode changeset due to inter-component dependencies. "
            << "You possibly need to remove some of the conflicting components. " << seeTheLog();
    applyChanges(changeset);
}

// Resolves a proposal of one entry, so the single change may carry others along with it. On a
// conflict nothing is applied.
void ComponentManager::changeComponentState(ZoComponent& component, ComponentRequest request) {
    ComponentsChangeset changeset;
    changeset.requests[&component] = request;
    if (!resolveComponents(&changeset))
        throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Unable to change state for " << component.getFullName() << " due to inter-component dependencies. "
            << seeTheLog();
    applyChanges(changeset);
}
