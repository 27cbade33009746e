// The common part of every package action: what an action element says about itself (display
// name, critical flag), the element's own text that names it in failure lines, the package it
// belongs to, and the expansion of package properties in its texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "packages/package_engine.h"
#include "system/command_line_expansion.h"

class MacroExpander;
class Package;

namespace tinybind {
class Element;
}

// Virtual base: a sequence is both an ActionsSequence for the package model and a BaseAction.
class BaseAction : public virtual Action {
public:
    ~BaseAction() override = default;

    // Reads the action from its element for `package`, with the run's macros `macros` (both must
    // outlive the action): the element text, the critical flag, the display name expanded
    // through the package's properties, then the attributes of the action's own kind. A missing
    // required attribute raises tinybind::err.
    void load(const tinybind::Element& element, Package& package, const MacroExpander& macros);

    std::string getDisplayName() const { return displayName_; }
    // The action's element printed on one line, without indentation.
    const std::string& getElementText() const { return elementText_; }
    // Only the exact text "false" of "critical" makes an action non-critical.
    bool isCritical() const { return critical_; }
    Package& getPackage() const;
    const MacroExpander& getMacros() const;

    // `text` expanded through Package::evaluateString of the owning package, with the action's
    // macros.
    std::string evaluateString(const std::string& text) const;
    // `commandTemplate` with its references expanded through evaluateString, each value kept one
    // argument (one property value for the Windows Installer), the values of secret settings
    // hidden in the shown form whatever their names (MacroExpander::isSecretReference); see
    // expandCommandLine.
    ExpandedCommandLine evaluateCommandLine(const std::string& commandTemplate, CommandSyntax syntax) const;

protected:
    // Reads the attributes of the action's own kind.
    virtual void loadOwn(const tinybind::Element& element) = 0;

    // Writes at level 2 "Package action: KIND, package: NAME, exec time: SECONDS sec. desc: DESCRIPTION".
    void logFinished(const std::string& kind, double seconds, const std::string& description) const;

private:
    std::string displayName_;
    std::string elementText_;
    Package* package_ = nullptr;
    const MacroExpander* macros_ = nullptr;
    bool critical_ = true;
};

// The decimal integer at the start of `text`: an optional sign and digits, whatever follows
// ignored; none when the text does not start so. Far too large values stop growing at 10^15.
std::optional<long long> leadingDecimal(const std::string& text);
