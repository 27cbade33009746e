// The "actions" element of a package description: a named list of package actions run in order,
// and the factory that makes an action of any kind from its element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/engine/package_action.h"

// A package's sequence for one action word ("install", "update", "upgrade", "remove", ...). Its
// children are any action elements, a nested "actions" among them, which runs as one child.
class Action_Sequence final : public ActionsSequence, public BaseAction {
public:
    const std::string& getSequence() const override { return sequence_; }
    const std::vector<std::unique_ptr<BaseAction>>& getChildren() const { return children_; }

    // Runs the children in order: the display name of each is shown first; an exception counts
    // as -1 and is logged. A failing child is reported ("Action '%s' failed with error
    // %d(0x%08x)" at level 2); a critical one ends the sequence with its result, after a
    // non-critical one the next child runs. 0 when every critical child succeeded.
    std::int32_t Perform() override;

protected:
    // "sequence", then every child element through createPackageAction; a child of an unknown
    // kind raises the internal-class `error` "Unable to parse 'action' element NAME ".
    void loadOwn(const tinybind::Element& element) override;

private:
    std::string sequence_;
    std::vector<std::unique_ptr<BaseAction>> children_;
};

// A new action of the kind the element's tag names (exactly, case-sensitively), read for
// `package` with the run's macros `macros`, which both must outlive it; null for a tag that names
// no action. Reading errors pass out.
std::unique_ptr<BaseAction> createPackageAction(const tinybind::Element& element, Package& package,
                                                const MacroExpander& macros);
