/*
 * Compares the installer version a description asks for with the one built into this program and,
 * with self-upgrade on, leaves the reading by throwing NeedSelfUpgrade. The inner function does
 * the check while the outer one only adds a line to an `error` passing through, including one
 * raised by the recorder. NeedSelfUpgrade is a plain struct of its own, so it goes past that
 * handler to the caller unchanged.
 */
#include "installer/catalog/required_installer.h"

#include "installer/catalog/xml_children.h"
#include "system/build_constants.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"

namespace SelfUpgrade {

namespace {

// The version names the installer's file in the self-upgrade cache: digits and dots only.
void checkVersionText(const std::string& text) {
    // The first test also holds for an empty text, on which front() and back() are undefined, so
    // the caller passes only a non-empty one. "1.20.3" passes; "1..2", ".5" and "5." do not.
    bool dotted = text.find_first_not_of("0123456789.") == std::string::npos && text.front() != '.' &&
                  text.back() != '.' && text.find("..") == std::string::npos;
    if (!dotted)
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "The required installer version '" << text << "' is not made of numbers separated by dots.";
}

void checkRequirement(const tinybind::Element& root, const CatalogReading& reading) {
    tinybind::Element required = xml_children::optional(root, "required_zolvane");
    if (required.empty()) required = xml_children::optional(root, "required_installer");
    if (required.empty()) return;
    std::string requiredText = required.attribute("version");
    // Checked ahead of the recorder, so a malformed version is refused before the element is kept.
    if (!requiredText.empty()) checkVersionText(requiredText);
    if (reading.recordRequirement) reading.recordRequirement(required);
    if (requiredText.empty()) return;
    Version own(build::kVersion);
    Version wanted(requiredText);
    LogLine(3) << "Current zolvane version '" << own << "', required = '" << wanted << "'";
    if (own < wanted && reading.selfUpgrade) {
        // Reading on would misread a source made for a newer installer.
        if (!reading.recordRequirement) throw ZO_INTERNAL_ERROR();
        throw NeedSelfUpgrade{};
    }
    if (own < wanted)
        LogLine(1) << "Current zolvane version '" << own << "', required = '" << wanted
                   << "', but won't upgrade self due --disable-self-upgrade";
    LogLine(3) << "DEBUG: SelfUpgrade::check_required_ZO_version out";
}

}  // namespace

void check_required_ZO_version(const tinybind::Element& root, const CatalogReading& reading) {
    LogLine(3) << "DEBUG: SelfUpgrade::check_required_ZO_version entry";
    try {
        checkRequirement(root, reading);
    } catch (error& failure) {
        failure.pushMessage();
        failure << translate("err_self_upgrade_failed");
        throw;
    }
}

}  // namespace SelfUpgrade
