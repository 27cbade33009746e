/*
 * Turns the child elements of a package's action list into action objects and runs them one after
 * another. Loading looks each tag up in a table of factories, makes the object and lets it read
 * its element; a nested list takes the same path, so lists may hold lists. Running turns an
 * exception into a failure code, reports failures and decides whether the rest still runs.
 */
#include "installer/engine/action_sequence.h"

#include <boost/format.hpp>

#include <map>

#include "installer/engine/msi_actions.h"
#include "installer/engine/program_actions.h"
#include "installer/engine/registry_actions.h"
#include "installer/engine/service_control_action.h"
#include "installer/engine/sleep_action.h"
#include "installer/error_report/error_report.h"
#include "installer/run/progress.h"
#include "system/error.h"
#include "system/exception_frame.h"
#include "system/log.h"
#include "system/log_manager.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"

namespace {

// Gives each action class a plain function of one common signature, so that the table can hold
// them as function pointers.
template <class Kind>
std::unique_ptr<BaseAction> make() {
    return std::make_unique<Kind>();
}

// The action vocabulary of package descriptions.
const std::map<std::string, std::unique_ptr<BaseAction> (*)()>& actionKinds() {
    // Built on the first call and reused afterwards. A tag without a row here makes
    // `createPackageAction` return null.
    static const std::map<std::string, std::unique_ptr<BaseAction> (*)()> kinds = {
        {"actions", make<Action_Sequence>},
        {"execute", make<Action_Execute>},
        {"install-exe-package", make<Action_InstallExe>},
        {"install-msi-file", make<Action_InstallMsiFile>},
        {"install-msi-package", make<Action_InstallMsiPackage>},
        {"remove-msi-package", make<Action_RemoveMsi>},
        {"service-control", make<Action_ServiceControl>},
        {"write-registry-string", make<Action_WriteRegistryString>},
        {"write-registry-dword", make<Action_WriteRegistryDWORD>},
        {"sleep", make<Action_Sleep>},
    };
    return kinds;
}

// The child's result; an exception is logged with the action's element and counts as -1.
std::int32_t performLogged(BaseAction& child) {
    try {
        return child.Perform();
    } catch (...) {
        const std::wstring context = wstr("Error occured while performing action '" + child.getElementText() + "'");
        LogManager::instance().logException(1,
                                            caughtAsVException(frameOf(context, "ActionsSequence::Perform", __LINE__)));
        return -1;
    }
}

}  // namespace

std::unique_ptr<BaseAction> createPackageAction(const tinybind::Element& element, Package& package,
                                                const MacroExpander& macros) {
    const auto& kinds = actionKinds();
    auto kind = kinds.find(element.name());
    if (kind == kinds.end()) return nullptr;
    std::unique_ptr<BaseAction> action = kind->second();
    // If reading the element throws, the `unique_ptr` deletes the half-read action on the way out.
    action->load(element, package, macros);
    return action;
}

void Action_Sequence::loadOwn(const tinybind::Element& element) {
    sequence_ = element.requiredAttribute("sequence");
    for (auto child = element.children(); child != element.childrenEnd(); ++child) {
        std::unique_ptr<BaseAction> action = createPackageAction(*child, getPackage(), getMacros());
        if (!action)
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << (boost::format("Unable to parse 'action' element %s ") % (*child).name());
        children_.push_back(std::move(action));
    }
}

// An empty list gives 0. Results 0, 5, 0 give 0 when the second child is not critical and no stop
// was asked; when it is critical they give 5, and the third child does not run.
std::int32_t Action_Sequence::Perform() {
    for (const auto& child : children_) {
        if (!child->getDisplayName().empty()) LogLine(0) << child->getDisplayName();
        const std::int32_t result = performLogged(*child);
        if (result == 0) continue;
        // The cast gives the hexadecimal form its unsigned value: the -1 of an exception prints as
        // -1(0xffffffff).
        ReportLog(2) << boost::format("Action '%s' failed with error %d(0x%08x)") % child->getElementText() % result %
                            static_cast<std::uint32_t>(result)
                     << std::endl;
        // After a stop nothing more runs: the failure may be the stop's own doing.
        if (child->isCritical() || stopAsked()) return result;
    }
    return 0;
}
