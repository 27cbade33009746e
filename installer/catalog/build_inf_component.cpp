// The component section of a build description: `component`, `component_1` and `include`.
#include <tinyxml.h>

#include <boost/format.hpp>

#include "packages/package.h"
#include "packages/package_description.h"
#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/build_inf_packages.h"
#include "installer/catalog/source_path.h"
#include "installer/catalog/xml_children.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// Gives a fresh error with the repository classification; the caller streams its message into it.
error repositoryError() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

// Collects the "name" attribute of each matching child, in document order. The reader fills its
// last argument, so an entry is added first and then written in place.
std::vector<std::string> requiredNames(const tinybind::Element& parent, const std::string& name) {
    std::vector<std::string> names;
    xml_children::forEach(parent, name, [&](const tinybind::Element& child) {
        names.emplace_back();
        BuildInfFile::readRequiredAttribute(child, "name", names.back());
    });
    return names;
}

// Unlike `requiredNames`, this reads the attribute without demanding it, so each matching child
// adds exactly one entry.
std::vector<std::string> optionalNames(const tinybind::Element& parent, const std::string& name) {
    std::vector<std::string> names;
    xml_children::forEach(parent, name,
                          [&](const tinybind::Element& child) { names.push_back(child.attribute("name")); });
    return names;
}

// The texts of the `name` children; a child without text adds nothing.
void appendTexts(const tinybind::Element& parent, const std::string& name, std::vector<std::string>& list) {
    xml_children::forEach(parent, name, [&](const tinybind::Element& child) {
        std::string text = tinybind::getElementText(child, true);
        if (!text.empty()) list.push_back(text);
    });
}

// Shared by both component parsers, so the two forms get the same defaults. Uninstall support is
// on unless the text is exactly "false"; the other flags are off unless it is exactly "true". The
// name is read before the description and classes because the fallback text and the error message
// use it.
void readAttributes(const tinybind::Element& element, BuildInfFile::component_t& component) {
    component.uninstallSupport = element.attribute("uninstall_support") != "false";
    component.legacy = element.attribute("legacy") == "true";
    BuildInfFile::readRequiredAttribute(element, "name", component.name);
    BuildInfFile::readRequiredAttribute(element, "description", component.description);
    // A component "db" with an empty description is shown as "db (description empty)".
    if (component.description.empty()) component.description = component.name + " (description empty)";
    std::string classes = element.attribute("classes");
    try {
        for (const std::string& value : splitCommaList(classes)) component.classes.push_back(value);
    } catch (const error&) {
        // Replaces the list parser's error by a repository error that names the component, so the
        // user can tell which entry is malformed.
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << (boost::format("Failed to parse list of classes for product component '%s'.") % component.name);
    }
    component.hidden = element.attribute("hidden") == "true";
    component.showInstalledHidden = element.attribute("show_installed_hidden") == "true";
    component.denyImplicitRemoval = element.attribute("deny_implicit_removal") == "true";
    BuildInfFile::readAttribute(element, "environment", component.environment);
}

void readKeyPackages(const tinybind::Element& element, BuildInfFile::component_t& component) {
    xml_children::forEach(element, "keypackages", [&](const tinybind::Element& keys) {
        // The three lists are given by position and must follow the member order of
        // `keypackages_t`. Each `keypackages` element forms its own set; sets are not merged.
        BuildInfFile::keypackages_t set{requiredNames(keys, "keypackage"), requiredNames(keys, "nokeypackage"),
                                        requiredNames(keys, "keyprovide")};
        // A set without a single name would give nothing to look for, so it is refused instead of
        // stored.
        if (set.keyPackages.empty() && set.noKeyPackages.empty() && set.keyProvides.empty())
            throw repositoryError() << boost::format(translate("err_binf3_compkey")) % component.name;
        component.keyPackageSets.push_back(std::move(set));
    });
}

void readPackages(const BuildInfFile& description, const tinybind::Element& element,
                  BuildInfFile::component_t& component) {
    xml_children::forEach(element, "package", [&](const tinybind::Element& package) {
        // One `package` element can yield several packages, and the component takes ownership of
        // each.
        for (std::unique_ptr<Package>& made : description.makePackages(package, Package::kTypeBuild))
            component.packages.push_back(std::move(made));
        tinybind::Element settings = xml_children::optional(package, "settings");
        // The component owns a copy, so the settings do not depend on the lifetime of the parsed
        // document. It has room for one: when several packages carry settings, the last one's
        // replace the earlier.
        if (!settings.empty()) component.settingsElement.reset(static_cast<TiXmlElement*>(settings.get()->Clone()));
    });
}

// Builds a two-level map from port name to option name to value. Later duplicates win: option "x"
// given as 1 and then 2 ends as 2, and a second port of the same name replaces the whole option
// map of the first.
void readPortOptions(const tinybind::Element& element, BuildInfFile::component_t& component) {
    tinybind::Element ports = xml_children::optional(element, "comp_ports_options");
    if (ports.empty()) return;
    xml_children::forEach(ports, "port", [&](const tinybind::Element& port) {
        std::map<std::string, std::string> options;
        xml_children::forEach(port, "option", [&](const tinybind::Element& option) {
            options[option.attribute("name")] = option.attribute("value");
        });
        component.portOptions[port.attribute("name")] = options;
    });
}

}  // namespace

// Drops `component` with a warning when it has nothing to install or look for.
void BuildInfFile::addComponent(const ComponentPtr& component) {
    // Only these four lists count. A component that has nothing but bootstrapper packages,
    // requirements or conflicts is dropped too, while a single template is enough to keep it.
    if (component->packages.empty() && component->keyPackageSets.empty() && component->templates.empty() &&
        component->portOptions.empty()) {
        LogLine(0) << "Warning: component " << component->name << " have no build or keypackages, ignore.";
        return;
    }
    components.push_back(component);
}

// Rebuilds a component from the data held in `taken_`, using the placeholder element only to look
// it up. It fills the attributes, key package sets and packages; the other members keep their
// defaults.
void BuildInfFile::parseTakenComponent(const TiXmlElement& placeholder) {
    const build_inf_packages::TakenComponent& taken = build_inf_packages::takenComponent(*taken_, placeholder);
    auto component = std::make_shared<component_t>();
    component->secondFormat = taken.secondFormat;
    // The attributes are read by the same reader as those of a parsed element, from a stand-in.
    TiXmlElement attributes("component");
    for (const auto& [name, value] : taken.attributes) attributes.SetAttribute(name, value);
    readAttributes(tinybind::Element(&attributes), *component);
    for (const build_inf_packages::KeyNames& set : taken.keyPackageSets)
        component->keyPackageSets.push_back({set.keyPackages, set.noKeyPackages, set.keyProvides});
    build_inf_packages::FieldsReader fields(*taken_);
    for (const auto& [package, deferred] :
         build_inf_packages::deferredComponentPackages(taken_, placeholder, deferred_)) {
        component->packages.push_back(
            package_description::createFromFields(fields.of(*package), Package::kTypeUnclassified, deferred));
        // The package is created as unclassified and gets its type here, ending with the same type
        // that `readPackages` requests for parsed elements.
        component->packages.back()->setType(Package::kTypeBuild);
    }
    addComponent(component);
}

// Reads a component whose content is still in the XML tree. The attributes come first because the
// later log and error texts name the component.
void BuildInfFile::parseComponent(const tinybind::Element& element) {
    auto component = std::make_shared<component_t>();
    component->secondFormat = element.name() == "component_1";
    readAttributes(element, *component);
    tinybind::Element bootstrapper = xml_children::optional(element, "bootstrapper");
    if (!bootstrapper.empty()) {
        LogLine(3) << "parse bootstrapper for component " << component->name;
        readBootstrapperPackages(bootstrapper, component->bootstrapperPackages);
        // Only the packages are read from the element here; a copy of the whole element is kept
        // with the component, independent of the parsed document.
        component->bootstrapperElement.reset(static_cast<TiXmlElement*>(bootstrapper.get()->Clone()));
    }
    readKeyPackages(element, *component);
    tinybind::Element extra = xml_children::optional(element, "expackages");
    if (!extra.empty()) component->extraPackages = optionalNames(extra, "expackage");
    tinybind::Element remove = xml_children::optional(element, "rmpackages");
    if (!remove.empty()) component->packagesToRemove = optionalNames(remove, "rmpackage");
    component->templates = requiredNames(element, "eztemplate");
    appendTexts(element, "hardwired_with", component->hardwiredWith);
    appendTexts(element, "requires", component->requiredComponents);
    appendTexts(element, "conflicts", component->conflicts);
    readPackages(*this, element, *component);
    xml_children::forEach(element, "examine", [&](const tinybind::Element& examine) {
        component->examinations.push_back(readExamine(examine));
    });
    readPortOptions(element, *component);
    // This has to come last: the test for an empty component looks at the packages, key package
    // sets, templates and port options filled above.
    addComponent(component);
}

// For an include entry `description` holds the path from its "config" attribute, which is taken
// relative to the directory of this description. With source "a/b/build.xml" and config "c.xml"
// the result is "a/b/c.xml".
std::string BuildInfFile::includedPath(const component_t& include) const {
    return source_path::normalise(source_path::join(fileops::dirname(sourceName), include.description));
}

void BuildInfFile::readComponentSection(const tinybind::Element& root) {
    // The empty name asks for children of every name, so components and includes are stored in the
    // order they appear in the document.
    xml_children::forEach(root, "", [&](const tinybind::Element& child) {
        const std::string name = child.name();
        // A placeholder is also named "component", so this test must precede the general one;
        // otherwise it would be parsed as an ordinary element.
        if (taken_ && name == "component" && build_inf_packages::isComponentPlaceholder(*child.get())) {
            parseTakenComponent(*child.get());
        } else if (name == "component" || name == "component_1") {
            parseComponent(child);
        } else if (name == "include") {
            // An include is stored as a component entry with a reserved name and its path in
            // `description`. It is pushed directly, since `addComponent` would drop an entry
            // without packages.
            auto include = std::make_shared<component_t>();
            include->name = kIncludeName;
            readRequiredAttribute(child, "config", include->description);
            checkedPath(child, "include", include->description);
            components.push_back(include);
        }
    });
    // Components dropped by `addComponent` do not count, so a description whose components were
    // all dropped is refused as well. One include entry is enough to pass.
    if (components.empty()) throw repositoryError() << boost::format(translate("err_binf3_comps")) % sourceName;
}
