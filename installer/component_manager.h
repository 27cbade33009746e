// `ComponentManager`: the component tree of the loaded products. The work mode creates it and
// the build loader fills it; the installed-system sources only need to know it is there.
#pragma once

class ComponentManager {
public:
    // An empty tree.
    ComponentManager() = default;
    virtual ~ComponentManager() = default;

    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;
};
