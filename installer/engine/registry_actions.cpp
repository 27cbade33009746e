/*
 * Writes one registry value per action, in two stages. Reading the description fixes the root and
 * the view and keeps the other attributes unexpanded; Perform then expands them, opens the key and
 * passes it to write, where the subclass chooses the value type. Failures leave as exceptions, so
 * a returned 0 means that the value was written.
 */
#include "installer/engine/registry_actions.h"

#include "system/error.h"
#include "system/stopwatch.h"
#include "system/text.h"
#include "system/tinybind.h"

namespace {

HKEY rootKeyOf(const tinybind::Element& element, const std::string& root) {
    if (root == "HKLM") return HKEY_LOCAL_MACHINE;
    if (root == "HKCU") return HKEY_CURRENT_USER;
    // Refused while the description is read, not when the package is half installed.
    throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
        << "Unknown registry root '" << root << "' in element " << element.name() << " (row " << element.row()
        << ", col " << element.column() << ")";
}

// Unlike the root, an unknown or absent context is not refused: it selects the process's default
// view.
RegistryView viewOf(const std::string& context) {
    if (context == "system" || context == "x64") return RegistryView::bits64;
    if (context == "x86") return RegistryView::bits32;
    return RegistryView::processDefault;
}

}  // namespace

void Action_WriteRegistry::loadOwn(const tinybind::Element& element) {
    root_ = rootKeyOf(element, element.requiredAttribute("root"));
    view_ = viewOf(element.attribute("context"));
    key_ = element.requiredAttribute("key");
    valueName_ = element.requiredAttribute("value-name");
    valueData_ = element.requiredAttribute("value-data");
}

std::int32_t Action_WriteRegistry::Perform() {
    Stopwatch stopwatch;
    stopwatch.start();
    registry key(root_, wstr(evaluateString(key_)), KEY_SET_VALUE | registry::viewFlags(view_), false);
    write(key, wstr(evaluateString(valueName_)), evaluateString(valueData_));
    // Shows the attributes as written, with references unexpanded.
    logFinished(kind(), stopwatch.elapsed(),
                "key='" + key_ + "', value-name='" + valueName_ + "', value-data='" + valueData_ + "'");
    return 0;
}

void Action_WriteRegistryString::write(registry& key, const std::wstring& name, const std::string& data) const {
    key.set(name, wstr(data));
}

void Action_WriteRegistryDWORD::write(registry& key, const std::wstring& name, const std::string& data) const {
    // The conversion to the unsigned DWORD wraps modulo 2^32, so -2 is stored as 0xFFFFFFFE.
    key.set(name, static_cast<DWORD>(leadingDecimal(data).value_or(0)));
}
