// `ComponentsChangeset`: a proposal of component changes (a request per component), and the
// questions asked about a component under it. A component without an entry answers with its own
// state. The component relations and the radio-group selection, asked under a changeset, are
// defined with it (components_changeset.cpp). `ComponentManager::resolveComponents` extends a
// proposal along the relations; what it added on its own is read back here.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/components/component_request.h"

class ZoComponent;

class ComponentsChangeset {
public:
    // The shared empty changeset, for questions asked without one.
    static const ComponentsChangeset& getEmpty();

    // The request recorded for `component`; REQ_UNSPECIFIED without an entry.
    ComponentRequest getRequest(const ZoComponent* component) const;
    bool hasEntry(const ZoComponent* component) const { return requests.count(component) != 0; }

    bool willBeInstalled(const ZoComponent& component) const;
    bool willBeLatest(const ZoComponent& component) const;
    bool willStayOutdated(const ZoComponent& component) const;
    bool willBeAbsent(const ZoComponent& component) const;

    // The component's id is among the explicit names; false for null.
    bool isRequested(const ZoComponent* component) const;
    // The component's id is among the conflict names; false for null.
    bool isConflicting(const ZoComponent* component) const;

    // Ids of the entries with REQ_INSTALL, REQ_REMOVE or REQ_LEAVE that are not among the
    // explicit names (the changes resolution added on its own), sorted byte-wise.
    std::vector<std::string> getAlsoInstall() const;
    std::vector<std::string> getAlsoRemove() const;
    std::vector<std::string> getAlsoUnmark() const;
    // Some implicit change was added.
    bool hasImplicitChanges() const;
    // The implicitly removed components that deny implicit removal, in the changeset's order.
    std::vector<const ZoComponent*> getDenyImplicitRemoval() const;

    // Component to request, in the components' address order.
    std::map<const ZoComponent*, ComponentRequest> requests;
    // Ids of the changes asked for, and of those resolution counts as asked for.
    std::set<std::string> explicitNames;
    // Ids of the two components of the conflict found, if any.
    std::set<std::string> conflictNames;

private:
    std::vector<std::string> implicitIds(ComponentRequest request) const;
};
