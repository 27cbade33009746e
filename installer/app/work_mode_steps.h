// The steps the change-capable work modes (non-interactive, console wizard, web interface) share:
// choosing releases and components from the options, the micro-updates' view of the run's
// component tree, and the lists written to the log.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/updates/micro_update_host.h"

class BuildManager;
class ComponentManager;
class ZoComponent;

// Selects every release the options' release selections name, in their order: the newest
// release of the product, its installed release, or the release of that id. Raises the user error
// "err_rel_nocurrent" for a "current" selection of a product with no installed release, what
// BuildManager::selectRelease raises for a name it does not know, and the internal error for a
// null catalogue.
void selectReleasesFromOptions(BuildManager* buildManager);

// Requests the install of the components of installation type `typeName` of `productId`: every
// component for the "Full" kind, the first type's components (else the base component alone)
// for the "Custom" kind, the type's own list otherwise. Raises what InstTypes raises for a
// product or type that does not exist.
void selectComponentsByInstallationType(ComponentManager& components, const std::string& typeName,
                                        const std::string& productId);

// The texts joined by ", ".
std::string joinList(const std::vector<std::string>& texts);
// Each component as its description, " (", its id and ")", joined by ", ".
std::string joinComponents(const std::vector<ZoComponent*>& components);

// The micro-updates' view of the run: the base component of a product in the component tree.
// The tree must outlive it.
class ComponentTreePatchHost : public MicroUpdateHost {
public:
    explicit ComponentTreePatchHost(ComponentManager& components) : components_(components) {}

    // Raises ComponentManager::getBaseComponent's errors.
    PatchComponent& getBaseComponent(const std::string& productId) override;
    // The builds of this source carry no post-patch actions yet: logs that none ran.
    void runPostPatchActions(const Build& build, const Substitutions& substitutions) override;

private:
    ComponentManager& components_;
    std::vector<std::unique_ptr<PatchComponent>> views_;
};
