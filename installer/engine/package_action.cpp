/*
 * Keeps what package actions have in common: load stores the element's text and flags with
 * pointers to the package and macros, and the other methods expand texts and write log lines from
 * them. load must run first, since getPackage and getMacros throw until it has set their pointers.
 * A separate helper reads a leading integer from a text.
 */
#include "installer/engine/package_action.h"

#include <tinyxml.h>

#include <algorithm>

#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tinybind.h"

void BaseAction::load(const tinybind::Element& element, Package& package, const MacroExpander& macros) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    if (element.get()) element.get()->Accept(&printer);
    elementText_ = printer.Str();
    critical_ = element.attribute("critical") != "false";
    // Both pointers must be set before the next steps: evaluateString reaches the package and
    // macros through them, and loadOwn may do the same.
    package_ = &package;
    macros_ = &macros;
    displayName_ = evaluateString(element.attribute("displayname"));
    loadOwn(element);
}

Package& BaseAction::getPackage() const {
    if (!package_) throw ZO_INTERNAL_ERROR() << " (action without its package)";
    return *package_;
}

const MacroExpander& BaseAction::getMacros() const {
    if (!macros_) throw ZO_INTERNAL_ERROR() << " (action without its macros)";
    return *macros_;
}

std::string BaseAction::evaluateString(const std::string& text) const {
    return getPackage().evaluateString(text, getMacros());
}

ExpandedCommandLine BaseAction::evaluateCommandLine(const std::string& commandTemplate, CommandSyntax syntax) const {
    // This is the free function, not the MsiAction method of the same name. The first callback
    // supplies the value of a reference, the second tells whether that value must be hidden in the
    // shown form.
    return expandCommandLine(
        commandTemplate, [this](const std::string& reference) { return evaluateString(reference); }, syntax,
        [this](const std::string& reference) { return getMacros().isSecretReference(reference); });
}

void BaseAction::logFinished(const std::string& kind, double seconds, const std::string& description) const {
    LogLine(2) << "Package action: " << kind << ", package: " << getPackage().getName() << ", exec time: " << seconds
               << " sec. desc: " + description;
}

std::optional<long long> leadingDecimal(const std::string& text) {
    constexpr long long kLimit = 1000000000000000LL;
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // A sign without a digit after it gives no number, just like an empty text; leading blanks are
    // not skipped either.
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    long long value = 0;
    // Capping after each digit prevents overflow for any length: the product never exceeds 10^16
    // plus one digit, which fits a long long. "-12abc" stops at "a" with 12 and returns -12.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(kLimit, value * 10 + (text[at] - '0'));
    return negative ? -value : value;
}
