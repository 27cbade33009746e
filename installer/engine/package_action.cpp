#include "installer/engine/package_action.h"

#include <tinyxml.h>

#include "common/package.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tinybind.h"

void BaseAction::load(const tinybind::Element& element, Package& package) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    if (element.get()) element.get()->Accept(&printer);
    elementText_ = printer.Str();
    critical_ = element.attribute("critical") != "false";
    package_ = &package;
    displayName_ = evaluateString(element.attribute("displayname"));
    loadOwn(element);
}

Package& BaseAction::getPackage() const {
    if (!package_) throw ZO_INTERNAL_ERROR() << " (action without its package)";
    return *package_;
}

std::string BaseAction::evaluateString(const std::string& text) const { return getPackage().evaluateString(text); }

void BaseAction::logFinished(const std::string& kind, double seconds, const std::string& description) const {
    LogLine(2) << "Package action: " << kind << ", package: " << getPackage().getName() << ", exec time: " << seconds
               << " sec. desc: " + description;
}
