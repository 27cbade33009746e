// The component listing ("--show-components"): every component of the loaded builds with its
// mode, versions and relations, so that a script can decide what to install; with
// "--show-options" the text form also shows each component's settings with their choices and
// their current or default values.
#pragma once

#include "installer/components/param_manager.h"
#include "installer/report/reporter.h"
#include "system/checked_pointer.h"

class BuildManager;
class ComponentManager;
class Repository;
class ZoComponent;

class ComponentsReporter : public Reporter {
public:
    // Prints the settings of one component, indented, with the choices of enumerations and the
    // current value (else the default); secret values show one "*" per character.
    class OptionsPrinter : public ParamManager::Visitor {
    public:
        OptionsPrinter(const ZoComponent& component, std::ostream& out) : component_(component), out_(out) {}
        // Raises the internal error for a boolean value other than "true" and "false".
        void visit(const ParamPtr& param) override;
        void enterBranch(const ParamPtr& param, const std::string& branchId) override;
        void leaveBranch(const ParamPtr& param, const std::string& branchId) override;

    private:
        void putValueLine(const Param& param);

        const ZoComponent& component_;
        std::ostream& out_;
        int indent_ = 4;
        // Whether the setting visited last belongs to the component: its branches are counted.
        bool ownSetting_ = false;
    };

    // Every manager must outlive `put`; a null one raises the internal error when printed.
    // `withSettings` ("--show-options") lists the components' settings too.
    ComponentsReporter(Repository* repository, BuildManager* buildManager, ComponentManager* componentManager,
                       ParamManager* paramManager, bool withSettings);

    // Text: every component of the tree, in tree order (with the settings when asked for).
    // XML: the components grouped under the selected releases. Raises the internal error for
    // "--show-options" in XML output mode once a component of a selected release is met, and
    // what the component and setting queries raise (a mode not determined yet, say).
    std::ostream& put(std::ostream& out) const override;

private:
    checked_pointer<Repository> repository_;
    checked_pointer<BuildManager> buildManager_;
    checked_pointer<ComponentManager> componentManager_;
    checked_pointer<ParamManager> paramManager_;
    bool withSettings_;
};
