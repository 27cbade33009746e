/*
 * Draws the component selection page on a text terminal and turns typed numbers and letters into
 * requests to the component manager. The run loop draws the open level of the component tree,
 * reads one choice and acts on it, until a letter ends the page. A number goes through select to
 * toggle, which finds the component's status and mark in a table, takes the state that follows and
 * has it resolve, confirm and apply the change. nodeLines and select count the same nodes with the
 * same filters, because a typed number is matched by counting again, so a change to one needs the
 * same change in the other. Marks are read from the components at each redraw and not kept here.
 */
#include "installer/console/components_page.h"

#include <boost/format.hpp>

#include <iomanip>
#include <sstream>

#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/components/component_manager.h"
#include "installer/console/console_error_places.h"
#include "installer/console/dlg_maker.h"
#include "installer/session/choices.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

// --- Change states: what a toggle does to a component in its present state ---

// 0 up to date, 1 outdated, 2 not installed, 3 not usable.
int statusOf(const ZoComponent& component) {
    // An unknown stored mode overrides whatever getMode reports, so such a component falls to the
    // default and counts as not usable.
    switch (component.getStoredMode() == kComponentModeUnknown ? kComponentModeUnknown : component.getMode()) {
        case kComponentModeUp2date: return 0;
        case kComponentModeUpgrade: return 1;
        case kComponentModeInstall: return 2;
        default: return 3;
    }
}

bool removalPossible(const ZoComponent& component) {
    return component.getBuild()->getUninstallSupport() && component.uninstallSupport;
}

// One step in a component's cycle of marks. It holds a reference to the component, which must
// outlive the state.
class ChangeState {
public:
    ChangeState(int status, char mark, ZoComponent& component) : status(status), mark(mark), component(component) {}
    virtual ~ChangeState() = default;

    // Applies the state's request; false when the administrator refused the implied changes.
    virtual bool apply(ComponentManager& components, DlgMaker& maker) = 0;
    // Whether the implied changes of `changeset` may be made: asked when there are any.
    static bool confirm(const ComponentsChangeset& changeset, DlgMaker& maker);

    // The state of `component` as it is.
    static std::unique_ptr<ChangeState> forComponent(ZoComponent& component);
    // The state a toggle leads to.
    std::unique_ptr<ChangeState> next() const { return create(status, mark, component, true); }
    // With wantNext false this gives the state that belongs to `mark` itself, with true the one
    // after it in the table row.
    static std::unique_ptr<ChangeState> create(int status, char mark, ZoComponent& component, bool wantNext);

    const int status;
    const char mark;
    ZoComponent& component;

protected:
    bool change(ComponentManager& components, DlgMaker& maker, ComponentRequest request);
};

// Binds the request at compile time, so the table can choose what a toggle asks for by choosing a
// class.
template <ComponentRequest kRequest>
class RequestingState : public ChangeState {
public:
    using ChangeState::ChangeState;
    bool apply(ComponentManager& components, DlgMaker& maker) override { return change(components, maker, kRequest); }
};

// The six classes from here on differ only in name and in the request they bind; updating and
// installing both ask for REQ_INSTALL, and the three that change nothing ask for REQ_LEAVE.
class ChangeStateInstall : public RequestingState<REQ_INSTALL> {
    using RequestingState::RequestingState;
};
class ChangeStateUpdate : public RequestingState<REQ_INSTALL> {
    using RequestingState::RequestingState;
};
class ChangeStateRemove : public RequestingState<REQ_REMOVE> {
    using RequestingState::RequestingState;
};
class ChangeStateNoUpdate : public RequestingState<REQ_LEAVE> {
    using RequestingState::RequestingState;
};
class ChangeStateLeaveInstalled : public RequestingState<REQ_LEAVE> {
    using RequestingState::RequestingState;
};
class ChangeStateLeaveNotInstalled : public RequestingState<REQ_LEAVE> {
    using RequestingState::RequestingState;
};

// A toggle that leads nowhere: says why.
class ChangeStateInvalid : public ChangeState {
public:
    using ChangeState::ChangeState;
    bool apply(ComponentManager&, DlgMaker&) override {
        // Tested first, as create gives this state for these two cases before it looks at any
        // table.
        if (status == 3 || mark == '!')
            throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << (boost::format(translate("err_comp_notavail")) % component.getFullName()).str();
        // What is left is an up-to-date component that cannot be removed. The build is asked
        // before the component, so when neither supports removal the message is the one about the
        // build.
        if (!component.getBuild()->getUninstallSupport())
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                << (boost::format(translate("err_comp_instalr")) % component.description).str();
        if (mark == '=' && !component.uninstallSupport)
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                << (boost::format(translate("err_comp_uninstall_not_supported")) % component.description).str();
        LogLine(2) << "Warning: components state machine reached ChangeStateInvalid with unrecognized state";
        throw internalError(internal_errors::kInvalidChangeState);
    }
};

using StateMaker = std::unique_ptr<ChangeState> (*)(int, char, ZoComponent&);

// A constructor has no address to store in a table, so each state class gets a plain function of
// the StateMaker signature.
template <typename State>
std::unique_ptr<ChangeState> makeState(int status, char mark, ZoComponent& component) {
    return std::make_unique<State>(status, mark, component);
}

struct TableEntry {
    char mark;
    StateMaker make;
};

// Per status 0 to 2, the marks a component cycles through and the state of each.
const std::vector<TableEntry>& changeStateTable(int status) {
    // The order within a row is the order of toggling, and the last entry leads back to the first:
    // an outdated component goes from '*' to ' ' to 'X' and back to '*'.
    static const std::vector<TableEntry> tables[] = {
        {{'=', &makeState<ChangeStateLeaveInstalled>}, {'X', &makeState<ChangeStateRemove>}},
        {{'*', &makeState<ChangeStateUpdate>},
         {' ', &makeState<ChangeStateNoUpdate>},
         {'X', &makeState<ChangeStateRemove>}},
        {{' ', &makeState<ChangeStateLeaveNotInstalled>}, {'*', &makeState<ChangeStateInstall>}},
    };
    // The index is not checked here: status must be 0 to 2, and create turns status 3 away
    // beforehand.
    return tables[status];
}

// Finds the mark in its status row and steps to the following entry, wrapping at the end. For
// status 1, mark ' ' and no removal support, at is 1, next becomes 2, which is 'X' and is skipped,
// and (2 + 1) % 3 gives 0, the '*' of an update.
std::unique_ptr<ChangeState> ChangeState::create(int status, char mark, ZoComponent& component, bool wantNext) {
    // Must stay ahead of the lookup, since there is no row for status 3 and no row contains '!'.
    if (status == 3 || mark == '!') return std::make_unique<ChangeStateInvalid>(status, mark, component);
    const std::vector<TableEntry>& table = changeStateTable(status);
    std::size_t at = 0;
    while (at < table.size() && table[at].mark != mark) ++at;
    if (at == table.size()) throw internalError(internal_errors::kUnknownComponentMark);
    if (!wantNext) return table[at].make(status, mark, component);
    std::size_t next = (at + 1) % table.size();
    // One skip is enough because a row has at most one 'X'.
    if (table[next].mark == 'X' && !removalPossible(component)) next = (next + 1) % table.size();
    // Happens for status 0 with '=': next is 1, the skipped 'X' sends it back to 0, and the
    // component has nowhere to go. The state returned explains why once it is applied.
    if (next == at) return std::make_unique<ChangeStateInvalid>(status, mark, component);
    // The new state carries the mark the component has now, not the mark it leads to; its class
    // alone decides the request.
    return table[next].make(status, mark, component);
}

std::unique_ptr<ChangeState> ChangeState::forComponent(ZoComponent& component) {
    return create(statusOf(component), component.getMark(), component, false);
}

// Starts from the single request of the toggled component, lets the manager resolve it, and
// applies the result only after confirm agrees. A failed resolution throws and a refusal returns
// false, both before applyChanges is reached.
bool ChangeState::change(ComponentManager& components, DlgMaker& maker, ComponentRequest request) {
    ComponentsChangeset changeset;
    changeset.requests[&component] = request;
    if (!components.resolveComponents(&changeset))
        throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (boost::format("Unable to change state for %s due to inter-component dependencies") %
                component.getFullName())
                   .str();
    if (!confirm(changeset, maker)) return false;
    components.applyChanges(changeset);
    return true;
}

bool ChangeState::confirm(const ComponentsChangeset& changeset, DlgMaker& maker) {
    const std::vector<std::string> install = changeset.getAlsoInstall();
    const std::vector<std::string> remove = changeset.getAlsoRemove();
    const std::vector<std::string> unmark = changeset.getAlsoUnmark();
    // A change that touches nothing but the toggled component needs no question.
    if (install.empty() && remove.empty() && unmark.empty()) return true;
    const std::vector<const ZoComponent*> denying = changeset.getDenyImplicitRemoval();
    // A component that denies implicit removal cannot be overruled by the administrator: the page
    // names those components and the whole change is dropped without a yes/no question.
    if (!denying.empty()) {
        std::vector<ZoComponent*> listed;
        for (const ZoComponent* component : denying) listed.push_back(const_cast<ZoComponent*>(component));
        showMessagePage(maker, translate("components_deny_implicit_remove") + "\n" + joinComponents(listed) + "\n");
        return false;
    }
    std::string text = translate("components_toggle_also") + "\n";
    // Skips an empty list together with its heading, so the question shows only the kinds of
    // change that occur.
    const auto addList = [&](const char* key, const std::vector<std::string>& names) {
        if (!names.empty()) text += translate(key) + joinList(names) + "\n";
    };
    addList("components_install_also", install);
    addList("components_remove_also", remove);
    addList("components_unmark_also", unmark);
    text += "\n" + translate("components_install_remove_them");
    // Any answer other than DLG_YES counts as a refusal.
    return maker.createYesNo(text)->run() == DLG_YES;
}

// --- What the page lists ---

bool isVisible(const ZoComponent& component) {
    // A hidden component still appears when it is installed and flagged showInstalledHidden.
    return !component.hidden || (component.showInstalledHidden && component.isInstalled());
}

// Applies to components placed directly in a level. Members of a radio group are tested with
// isVisible alone, so a legacy member is still shown there.
bool isListed(const ZoComponent& component) { return !component.legacy && isVisible(component); }

// Pads to two places so that the lists line up: 7 becomes " 7", 12 stays "12", and a longer number
// is not cut.
std::string number(std::int32_t value) {
    std::ostringstream text;
    text << std::setw(2) << value;
    return text.str();
}

}  // namespace

// --- DlgComponents ---

DlgComponents::DlgComponents(ComponentManager& components, DlgMaker& maker) : components_(components), maker_(maker) {
    if (components_.getBaseComponent("")->getMode() == kComponentModeInstall) components_.requireBaseComponent();
    // The same pass is made again after everything is deselected at the top level.
    ComponentManager::MarkNeedForRequired needs(components_);
    components_.accept(needs);
}

void DlgComponents::toggle(ZoComponent& component) {
    const std::unique_ptr<ChangeState> present = ChangeState::forComponent(component);
    // The result of apply is dropped: after a refusal there is nothing to undo, and the page
    // simply draws the component as it stands.
    present->next()->apply(components_, maker_);
}

// --- TextDlgComponents ---

TextDlgComponents::TextDlgComponents(Terminal& terminal, DlgMaker& maker, ComponentManager& components,
                                     BuildManager& catalogue)
    : DlgComponents(components, maker), TextDialog(terminal) {
    // Only selected releases count, both for the products offered and for removalPossible_, which
    // becomes true as soon as one of their builds supports uninstalling.
    for (const ReleasePtr& release : catalogue.getReleases()) {
        if (!release->isSelected()) continue;
        for (const BuildPtr& build : release->getBuilds())
            removalPossible_ = removalPossible_ || build->getUninstallSupport();
        products_.emplace_back(release->getProduct()->getId(), release->getProduct()->getName());
    }
    // Guards the front() call below, which needs at least one entry.
    if (products_.empty()) throw internalError(internal_errors::kNoSelectedRelease);
    currentProduct_ = products_.front().first;
    ComponentManager::MarkComponentsForUpgrade upgrades;
    components_.accept(upgrades);
    ComponentsChangeset changeset = upgrades.getChangeset();
    // Unlike a toggle, these upgrades are requested without asking the administrator.
    if (!changeset.requests.empty()) components_.applyChangeset(changeset);
}

DialogResult TextDlgComponents::run() {
    groupStack_.clear();
    // The set is sorted by product id, so the page opens on the lowest id and not on the first
    // product in catalogue order.
    if (!shownProducts_.empty()) currentProduct_ = *shownProducts_.begin();
    if (components_.isAllInstalled() && !removalPossible_) {
        terminal().write("\n" + translate("components_allready_installed") + "\n");
        return DLG_QUIT;
    }
    for (;;) {
        show();
        const Choice choice = readChoice(groupStack_.empty() ? 'N' : 'L');
        if (choice.isNumber) {
            // Errors raised by a toggle are shown as a message and the loop draws the page again.
            // Only numbers are covered; an error from drawing or from a letter leaves run unless
            // it is caught elsewhere.
            try {
                select(choice.number);
            } catch (const error& failure) {
                showMessage(failure.text());
            }
            continue;
        }
        const bool topLevel = groupStack_.empty();
        // Worked out anew on each turn, because the previous choice may have opened or closed a
        // group.
        const ZoCompNodeList& level = topLevel ? components_.nodes : groupStack_.back()->children;
        switch (choice.letter) {
            case 'A': setRequestForComponents(level, REQ_INSTALL, currentProduct_, true); break;
            case 'D':
                setRequestForComponents(level, REQ_LEAVE, currentProduct_, true);
                if (topLevel) {
                    // Deselecting the whole level can also reach components that required ones
                    // depend on, so their needs are marked again.
                    ComponentManager::MarkNeedForRequired needs(components_);
                    components_.accept(needs);
                }
                break;
            case 'N':
                if (!topLevel) {
                    groupStack_.pop_back();
                } else if (canContinue()) {
                    return DLG_NEXT;
                }
                break;
            case 'L':
                if (topLevel) showMessage(translate("wizard_listed_only"));
                else groupStack_.pop_back();
                break;
            case 'P':
                if (topLevel) return DLG_PREVIOUS;
                showMessage(translate("wizard_listed_only"));
                break;
            case 'Q': return DLG_QUIT;
            default: showMessage(translate("wizard_listed_only"));
        }
    }
}

bool TextDlgComponents::canContinue() {
    if (!components_.isAnySelected()) {
        showMessage(translate("components_atleast_one"));
        return false;
    }
    // Selecting all passes no resolution: two components in conflict stay on the page to be
    // chosen between.
    try {
        // Caught here because the letters are handled outside the try block in run; otherwise a
        // conflict would end the page instead of being shown.
        components_.checkConflicts();
    } catch (const error& conflict) {
        showMessage(conflict.text());
        return false;
    }
    return true;
}

// Keeps the order of products_. Both the page and select number the products from this list, so
// they agree on it.
std::vector<std::pair<std::string, std::string>> TextDlgComponents::shownProductLines() const {
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& product : products_)
        if (shownProducts_.count(product.first)) shown.push_back(product);
    return shown;
}

std::string TextDlgComponents::countText(const std::string& productId) {
    ComponentManager::SelectedCounter counter(productId);
    components_.accept(counter);
    // Boost.Format throws when it is fed more arguments than the text has places for, so every
    // translation of this text must take both counts.
    return (boost::format(translate("components_page_num_selected")) % counter.selected() % counter.total()).str();
}

// Looks at the given level only and does not descend into the groups.
bool TextDlgComponents::hasSubGroups(const ZoCompNodeList& nodes) {
    for (const ZoCompNodePtr& node : nodes)
        if (dynamic_cast<const ZoSubGroup*>(node.get())) return true;
    return false;
}

void TextDlgComponents::show() {
    if (groupStack_.empty()) showTopLevel();
    else showGroup();
}

void TextDlgComponents::showTopLevel() {
    const std::vector<std::pair<std::string, std::string>> shown = shownProductLines();
    std::ostringstream page;
    // Product lines use up numbers only when two or more products are shown: with three products
    // the components start at 4, with one they start at 1.
    std::int32_t first = 1;
    std::string currentName;
    if (shown.size() < 2) {
        if (shown.empty()) throw internalError(internal_errors::kNoShownProduct);
        currentProduct_ = shown.front().first;
        currentName = shown.front().second;
        showHeader(translate("components_page_hdr1") + currentName);
        page << " " << countText(currentProduct_) << "\n";
    } else {
        showHeader(translate("components_page_hdr"));
        page << translate("components_page_body1") << "\n\n";
        for (const auto& [id, name] : shown) {
            page << number(first++) << ". (" << (id == currentProduct_ ? '*' : ' ') << ") " << name << "  ........ "
                 << countText(id) << "\n";
            if (id == currentProduct_) currentName = name;
        }
    }
    page << "\n" << (boost::format(translate("components_page_body2")) % currentName).str() << "\n\n";
    page << nodeLines(components_.nodes, first);
    page << "\n"
         << translate("components_page_bottom_head_main")
         << translate(hasSubGroups(components_.nodes) ? "components_page_bottom_toggle_groups"
                                                       : "components_page_bottom_toggle_components")
         << translate("components_page_bottom_bottom_main");
    terminal().write(page.str());
}

void TextDlgComponents::showGroup() {
    // show calls this only while a group is open, so back() is valid.
    const ZoSubGroup& group = *groupStack_.back();
    showHeader(translate("components_page_hdr") + " / " + group.getName());
    std::ostringstream page;
    page << translate("components_page_body3") << "\n\n" << nodeLines(group.children, 1);
    page << "\n"
         << translate("components_page_bottom_head_group")
         << translate(hasSubGroups(group.children) ? "components_page_bottom_toggle_groups"
                                                    : "components_page_bottom_toggle_components")
         << translate("components_page_bottom_bottom_group");
    terminal().write(page.str());
}

// Numbers only the lines that can be chosen. A component, a radio group with two visible members
// and a sub-group, in that order, take 1, then 2 and 3, then 4.
std::string TextDlgComponents::nodeLines(const ZoCompNodeList& nodes, std::int32_t first) {
    std::ostringstream lines;
    std::int32_t at = first;
    for (const ZoCompNodePtr& node : nodes) {
        if (node->getProductId() != currentProduct_) continue;
        if (auto* component = dynamic_cast<ZoComponent*>(node.get())) {
            if (!isListed(*component)) continue;
            // A required component is drawn without brackets but still takes a number, just as
            // select counts it.
            if (component->isRequired())
                lines << number(at++) << ".  *  " << component->getDescription() << "\n";
            else
                lines << number(at++) << ". [" << component->getMark() << "] " << component->getDescription() << "\n";
        } else if (auto* group = dynamic_cast<ZoRadioGroup*>(node.get())) {
            lines << "\n  " << group->getDescription() << "\n";
            for (ZoComponent* member : group->getMembers())
                if (isVisible(*member))
                    lines << number(at++) << ". (" << member->getMark() << ") " << member->getDescription() << "\n";
            lines << "\n";
        } else {
            lines << number(at++) << ". [" << node->getMark() << "] " << node->getDescription() << "\n";
        }
    }
    return lines.str();
}

// Counts the lines again as they were numbered on the page and acts when the count reaches
// `wanted`. With two products shown and 4 typed, the products take 1 and 2, the first listed
// component 3, and the second is toggled.
void TextDlgComponents::select(std::int32_t wanted) {
    std::int32_t at = 1;
    const bool topLevel = groupStack_.empty();
    if (topLevel) {
        const std::vector<std::pair<std::string, std::string>> shown = shownProductLines();
        if (shown.size() >= 2) {
            for (const auto& product : shown) {
                if (at++ == wanted) {
                    currentProduct_ = product.first;
                    return;
                }
            }
        }
    }
    const ZoCompNodeList& nodes = topLevel ? components_.nodes : groupStack_.back()->children;
    for (const ZoCompNodePtr& node : nodes) {
        if (node->getProductId() != currentProduct_) continue;
        if (auto* component = dynamic_cast<ZoComponent*>(node.get())) {
            if (!isListed(*component)) continue;
            if (at++ == wanted) return toggle(*component);
        } else if (auto* group = dynamic_cast<ZoRadioGroup*>(node.get())) {
            // Visibility is tested before the count goes up, so a hidden member uses no number.
            for (ZoComponent* member : group->getMembers())
                if (isVisible(*member) && at++ == wanted) return toggle(*member);
        } else if (auto* subGroup = dynamic_cast<ZoSubGroup*>(node.get())) {
            if (at++ == wanted) {
                // The stack borrows the pointer from the tree, which must keep the node while the
                // group is open.
                groupStack_.push_back(subGroup);
                return;
            }
        } else if (at++ == wanted) {
            throw internalError(internal_errors::kUnexpectedComponentNode);
        }
    }
    // Reached for zero, for a negative number and for one past the last line, since counting
    // starts at 1.
    showMessage(translate("wizard_no_item_num"));
}
