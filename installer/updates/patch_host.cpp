/*
 * Lets the micro-update code reach the component tree and the post-patch actions through narrow
 * interfaces. ComponentView forwards its calls to the ZoComponent it refers to and caches nothing,
 * so an answer reflects the component at that moment. The host owns the views, and a component
 * must outlive its view.
 */
#include "installer/updates/patch_host.h"

#include "installer/catalog/bootstrapper_action.h"
#include "installer/catalog/build.h"
#include "installer/components/component_manager.h"

namespace {

class ComponentView : public PatchComponent {
public:
    explicit ComponentView(ZoComponent& component) : component_(component) {}

    std::string getId() const override { return component_.id; }
    std::string getDescription() const override { return component_.description; }
    std::shared_ptr<Build> getBuild() const override { return component_.getBuild(); }
    std::string getLocalVersion() const override { return component_.getLocalVersion(); }
    std::string getServerVersion() const override { return component_.getServerVersion(); }
    bool isMarkedForInstall() const override { return component_.isMarkedForInstall(); }
    void setMicroUpdateAvailable() override { component_.setMicroUpdateAvailable(); }

private:
    ZoComponent& component_;
};

}  // namespace

PatchComponent& ComponentPatchHost::getBaseComponent(const std::string& productId) {
    ZoComponent* base = components_.getBaseComponent(productId);
    // operator[] adds a null entry for a component asked for the first time, and the reference
    // lets the next line fill it in place.
    std::unique_ptr<PatchComponent>& view = views_[base];
    if (!view) view = std::make_unique<ComponentView>(*base);
    return *view;
}

void ComponentPatchHost::runPostPatchActions(const Build& build, const Substitutions& substitutions) {
    for (const auto& action : build.getBootstrapperActions()) {
        if (action->sequence != "post-patch") continue;
        // substitute works on the action it is called on, so the clone takes the replacements and
        // the build's own action keeps its texts.
        std::unique_ptr<Bootstrapper::Action> copy = action->clone();
        for (const auto& [from, to] : substitutions) copy->substitute(from, to);
        copy->execute(macros_);
    }
}
