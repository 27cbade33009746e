// The run's component tree and the builds' bootstrapper actions as the micro-updates see them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "installer/updates/micro_update_host.h"

class ComponentManager;
class MacroExpander;
class ZoComponent;

class ComponentPatchHost : public MicroUpdateHost {
public:
    // `macros` are the run's, through which the post-patch actions and the patches expand; both
    // must outlive the host.
    ComponentPatchHost(ComponentManager& components, const MacroExpander& macros)
        : components_(components), macros_(macros) {}

    // ComponentManager::getBaseComponent: "base", else the first top-level component of the
    // product; the internal error when the tree is empty or holds none of the product.
    PatchComponent& getBaseComponent(const std::string& productId) override;
    // The build's actions of the sequence "post-patch", each run as a copy with the
    // substitutions applied.
    void runPostPatchActions(const Build& build, const Substitutions& substitutions) override;
    const MacroExpander& macros() const override { return macros_; }

private:
    ComponentManager& components_;
    const MacroExpander& macros_;
    // One view per component asked for, kept for the life of the host.
    std::map<const ZoComponent*, std::unique_ptr<PatchComponent>> views_;
};
