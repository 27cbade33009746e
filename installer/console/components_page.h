// The components page: the component tree of one product at a time (numbered components,
// alternatives of radio groups, sub-groups to open), a component toggled by its number through
// the change states of its installation mode, all of a level selected or deselected; the wizard
// goes on only with a component selected.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class BuildManager;
class ComponentManager;
class DlgMaker;
class ZoCompNode;
class ZoComponent;
class ZoSubGroup;

class DlgComponents : public Dialog {
public:
    // Requires the base component when it is to be installed, then what the required components
    // need. `components` and `maker` must outlive the page.
    DlgComponents(ComponentManager& components, DlgMaker& maker);

    // The products whose components the page lists; the wizard sets them before every run.
    void setShownProducts(const std::set<std::string>& products) { shownProducts_ = products; }

    // The next state of `component`: its request changed in the component manager together with
    // what the components' relations imply, once the administrator agreed to the implied changes.
    // Raises a dependencies error for a change that cannot be resolved, and the errors of a
    // component that cannot take another state (not available, cannot be removed).
    void toggle(ZoComponent& component);

protected:
    ComponentManager& components_;
    DlgMaker& maker_;
    std::set<std::string> shownProducts_;
};

// A number toggles a component or opens a group (or, with several products, shows another); at
// the top level A selects and D deselects everything, N gives DLG_NEXT with a selection, P
// DLG_PREVIOUS, Q DLG_QUIT; inside a group A and D act on it, L and N leave it. DLG_QUIT at once
// when everything is installed and nothing can be removed.
class TextDlgComponents : public DlgComponents, public TextDialog {
public:
    // Requests the upgrade of every outdated component. Raises the internal error when no
    // release is selected.
    TextDlgComponents(Terminal& terminal, DlgMaker& maker, ComponentManager& components, BuildManager& catalogue);
    DialogResult run() override;

private:
    void show();
    void showTopLevel();
    void showGroup();
    // The node lines of `nodes` numbered from `number`.
    std::string nodeLines(const std::vector<std::shared_ptr<ZoCompNode>>& nodes, std::int32_t number);
    std::string countText(const std::string& productId);
    std::vector<std::pair<std::string, std::string>> shownProductLines() const;
    void select(std::int32_t number);
    bool canContinue();
    static bool hasSubGroups(const std::vector<std::shared_ptr<ZoCompNode>>& nodes);

    // (product id, name) of each selected release, in catalogue order.
    std::vector<std::pair<std::string, std::string>> products_;
    std::string currentProduct_;
    std::vector<ZoSubGroup*> groupStack_;
    bool removalPossible_ = false;
};
