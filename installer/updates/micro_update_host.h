// What the micro-updates need of the run's component tree and of the installation engine,
// declared here so that the patches depend on those only through these two small faces: the run
// adapts its component manager, its components and the builds' bootstrapper actions to them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Build;
class MacroExpander;

// The base component of a product as the patches see it.
class PatchComponent {
public:
    virtual ~PatchComponent() = default;

    virtual std::string getId() const = 0;
    virtual std::string getDescription() const = 0;
    // The build the component was loaded from (its release is the product's loaded release).
    virtual std::shared_ptr<Build> getBuild() const = 0;
    // The installed version text; raises the internal error before the installation mode is known.
    virtual std::string getLocalVersion() const = 0;
    // The version text of the loaded build; raises the internal error when none is loaded.
    virtual std::string getServerVersion() const = 0;
    // The component is to be installed or upgraded in this run.
    virtual bool isMarkedForInstall() const = 0;
    // Flags the component (and its build's release) as having a patch available.
    virtual void setMicroUpdateAvailable() = 0;
};

// The run's component tree, installation engine and macros.
class MicroUpdateHost {
public:
    // Text placeholders and their values, applied to the actions' command lines.
    using Substitutions = std::vector<std::pair<std::string, std::string>>;

    virtual ~MicroUpdateHost() = default;

    // Among the loaded components, the first of the product (the empty id matches every product)
    // whose id is "base", else the first of the product. Never null: raises `error` when no
    // component is loaded at all or none belongs to the product.
    virtual PatchComponent& getBaseComponent(const std::string& productId) = 0;
    // Runs, in order, a copy of each of the build's own bootstrapper actions of the sequence
    // "post-patch", with `substitutions` applied to the copy. The actions' results are not
    // looked at; an exception of an action passes out.
    virtual void runPostPatchActions(const Build& build, const Substitutions& substitutions) = 0;
    // The run's macros, through which the patches' commands and targets expand.
    virtual const MacroExpander& macros() const = 0;
};
