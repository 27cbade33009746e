#include "installer/catalog/required_installer.h"

#include "installer/catalog/xml_children.h"
#include "installer/options/options.h"
#include "system/build_constants.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"

namespace SelfUpgrade {

namespace {

RequirementHandler& installedHandler() {
    static RequirementHandler handler = nullptr;
    return handler;
}

void checkRequirement(const tinybind::Element& root) {
    tinybind::Element required = xml_children::optional(root, "required_zolvane");
    if (required.empty()) required = xml_children::optional(root, "required_installer");
    if (required.empty()) return;
    std::string requiredText = required.attribute("version");
    if (requiredText.empty()) return;
    Version own(build::kVersion);
    Version wanted(requiredText);
    LogLine(3) << "Current zolvane version '" << own << "', required = '" << wanted << "'";
    if (!(own < wanted)) return;
    if (!Options::instance().selfUpgrade) {
        LogLine(1) << "Current zolvane version '" << own << "', required = '" << wanted
                   << "', but won't upgrade self due --disable-self-upgrade";
        return;
    }
    // Reading on would misread a source made for a newer installer.
    RequirementHandler handler = installedHandler();
    if (!handler) throw ZO_INTERNAL_ERROR();
    handler(required);
}

}  // namespace

void setRequirementHandler(RequirementHandler handler) { installedHandler() = handler; }

void check_required_ZO_version(const tinybind::Element& root) {
    LogLine(3) << "DEBUG: SelfUpgrade::check_required_ZO_version entry";
    try {
        checkRequirement(root);
    } catch (error& failure) {
        failure.pushMessage();
        failure << translate("err_self_upgrade_failed");
        throw;
    }
}

}  // namespace SelfUpgrade
