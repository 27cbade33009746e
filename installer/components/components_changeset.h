// `ComponentsChangeset`: a proposal of component changes (a request per component), and the
// questions asked about a component under it. A component without an entry answers with its own
// state. The component relations and the radio-group selection, asked under a changeset, are
// defined with it (components_changeset.cpp). Resolving a proposal along the relations comes
// with the selection code.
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

    // Component to request, in the components' address order.
    std::map<const ZoComponent*, ComponentRequest> requests;
    // Ids of the changes asked for.
    std::set<std::string> explicitNames;
    // Ids of the two components of the conflict found, if any.
    std::set<std::string> conflictNames;
};
