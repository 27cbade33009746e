/*
 * Turns the XML of one build description into a filled `BuildInfFile`, all within its constructor:
 * the document is loaded, the required installer version and the root's name are checked, then the
 * system, the product, the directories and the sections are read in turn. Packages may be lifted
 * out of the text before it is parsed; `taken_` and `deferred_` then tie the placeholders left in
 * the tree to those packages, and are dropped when the read ends. `makePackages` hides the
 * difference from the section readers. A missing required attribute ends the read with a
 * repository error, while failures inside the product block or while collecting extension packages
 * are logged and reading goes on.
 */
#include "installer/catalog/build_inf_file.h"

#include <tinyxml.h>

#include <cctype>
#include <optional>

#include "packages/package.h"
#include "packages/package_description.h"
#include "installer/catalog/build_inf_packages.h"
#include "installer/catalog/catalog_error_places.h"
#include "installer/catalog/required_installer.h"
#include "installer/catalog/source_path.h"
#include "installer/catalog/xml_children.h"
#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/tinybind.h"
#include "system/translate.h"

#include <boost/format.hpp>

namespace {

// The four codes shared by the repository errors raised here; the caller streams its own text into
// the returned object before throwing it.
error repositoryError() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

// The match is exact and case-sensitive, so "True" or "1" counts as false.
bool isYesOrTrue(const std::string& value) { return value == "yes" || value == "true"; }

std::vector<std::string> childTexts(const tinybind::Element& parent, const std::string& name) {
    std::vector<std::string> texts;
    xml_children::forEach(parent, name,
                          [&](const tinybind::Element& child) { texts.push_back(tinybind::getElementText(child)); });
    return texts;
}

// Calls itself for nested `group` elements, so the result is a tree of the same shape as the XML,
// with members and subgroups in the order they are visited.
BuildInfFile::group_t readGroup(const tinybind::Element& element) {
    BuildInfFile::group_t group;
    group.radio = element.attribute("type") == "radio";
    group.name = element.attribute("name");
    group.description = element.attribute("description");
    xml_children::forEach(element, "component", [&](const tinybind::Element& member) {
        group.members.push_back(member.requiredAttribute("name"));
        // `members.back()` is the name pushed just above. When several components are marked as
        // default, the last one wins.
        if (member.attribute("default") == "true") group.defaultComponent = group.members.back();
    });
    tinybind::Element rules = xml_children::optional(element, "switch_rules");
    if (!rules.empty()) {
        // Set for the element itself, not for its `allow` children, so an empty `switch_rules` (no
        // switch listed) stays distinct from a group that has no such element.
        group.hasSwitchRules = true;
        xml_children::forEach(rules, "allow", [&](const tinybind::Element& allow) {
            group.switchRules.emplace_back(allow.attribute("from"), allow.attribute("to"));
        });
    }
    xml_children::forEach(element, "group",
                          [&](const tinybind::Element& sub) { group.subGroups.push_back(readGroup(sub)); });
    return group;
}

// "300M" gives 300 * 1024 kilobytes; anything not a decimal number followed by "M" is refused.
long long kilobytesOf(const std::string& value, const std::string& where) {
    // Counts the leading digits; the cast keeps `isdigit` away from negative `char` values, for
    // which it is undefined.
    std::size_t digits = 0;
    while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits]))) ++digits;
    // For "300M" `digits` is 3 and the rest is "M", so it passes; "M", "300", "300MB" and "-5M"
    // are refused. Twelve digits at most keep both `stoll` and the multiplication by 1024 within
    // `long long`: the largest result is about 1.02e15.
    if (digits == 0 || digits > 12 || value.substr(digits) != "M")
        throw repositoryError() << "Invalid disk space value '" << value << "'" << where;
    return std::stoll(value.substr(0, digits)) * 1024;
}

}  // namespace


BuildInfFile::BuildInfFile() = default;

// Defined here and not in the header, where `Package` is only declared: destroying the owned
// packages needs the complete type.
BuildInfFile::~BuildInfFile() = default;

// Only a null pointer counts as absent. An attribute that is present but empty still overwrites
// `target`, so a default set beforehand survives only when the attribute is missing.
void BuildInfFile::readAttribute(const tinybind::Element& element, const std::string& name, std::string& target) {
    if (const char* value = tinybind::attributeValue(*element.get(), name)) target = value;
}

ExamineEntry BuildInfFile::readExamine(const tinybind::Element& element) {
    ExamineEntry entry;
    readRequiredAttribute(element, "scope", entry.scope);
    readRequiredAttribute(element, "name", entry.name);
    readRequiredAttribute(element, "script", entry.script);
    readAttribute(element, "launcher", entry.launcher);
    readAttribute(element, "options", entry.options);
    return entry;
}

void BuildInfFile::readRequiredAttribute(const tinybind::Element& element, const std::string& name,
                                         std::string& target) {
    const char* value = tinybind::attributeValue(*element.get(), name);
    // Required means present, not non-empty: an empty value passes. The throw comes before the
    // assignment, so `target` is untouched on failure.
    if (!value)
        throw repositoryError() << boost::format(translate("err_missing_attr")) % name
                                << source_path::position(element);
    target = value;
}

// The null content selects the branch of the other constructor that loads the file from
// `localPath`.
BuildInfFile::BuildInfFile(const std::string& localPath, const std::string& sourceName, const CatalogReading& reading)
    : BuildInfFile(localPath, nullptr, sourceName, reading) {}

BuildInfFile::BuildInfFile(const std::string& localPath, std::shared_ptr<const std::string> content,
                           const std::string& sourceName, const CatalogReading& reading)
    : sourceName(sourceName), localPath_(localPath) {
    if (localPath.empty()) throw repositoryError() << translate("err_inf_fname");
    LogLine(3) << "Load and parse component list from " << localPath;
    // Handed to the document as part of its text hook, so it runs during loading, before any
    // element exists. When nothing was taken it returns false and leaves both members null, which
    // makes `makePackages` read every element as plain XML. `deferred_` is sized from `taken_`, so
    // it has to be made second.
    const auto keep = [this](std::optional<build_inf_packages::TakenPackages>&& taken) {
        if (!taken) return false;
        taken_ = std::make_shared<const build_inf_packages::TakenPackages>(std::move(*taken));
        deferred_ = std::make_shared<build_inf_packages::DeferredRun>(taken_->packages.size());
        return true;
    };
    // Holds the tree until the constructor ends. The elements passed to the readers point into it,
    // so whatever must outlive the read has to be copied out, as `readBootstrapper` does with
    // `Clone`.
    std::unique_ptr<tinybind::Document> document;
    try {
        if (content)
            document = std::make_unique<tinybind::Document>(
                localPath, std::move(content),
                [&keep](const std::shared_ptr<const std::string>& text, std::string& rewritten) {
                    // The two-argument form puts the changed text into `rewritten`, because the
                    // caller's content is shared and must stay as it is; the file branch below
                    // owns its text and lets it be changed in place.
                    return keep(build_inf_packages::take(text, rewritten));
                });
        else
            document = std::make_unique<tinybind::Document>(
                localPath, [&keep](std::string& text) { return keep(build_inf_packages::take(text)); });
    } catch (const tinybind::parse_err& failure) {
        // A parse failure also carries its place, so the message ends like "(row:12 col:5)"; the
        // handler below has only the message to give.
        throw repositoryError() << boost::format(translate("err_config_parse")) % localPath %
                                       (failure.message + " (row:" + std::to_string(failure.row) +
                                        " col:" + std::to_string(failure.column) + ")");
    } catch (const tinybind::err& failure) {
        throw repositoryError() << boost::format(translate("err_config_parse")) % localPath % failure.message;
    }
    tinybind::Element root;
    try {
        root = document->root();
    } catch (const tinybind::err&) {
        throw repositoryError() << boost::format(translate("err_inf3_root")) % localPath;
    }
    // Comes before the root's name and the sections are looked at, so a description that needs
    // another installer is reported as such, and not as a malformed one.
    SelfUpgrade::check_required_ZO_version(root, reading);
    if (root.name() != "build" && root.name() != "build_1")
        throw repositoryError() << boost::format(translate("err_binf3_build")) % localPath;
    readOsBlock(root);
    // Must precede `readSections`, because the extension catalogue is asked for by
    // `product.releaseVersion`.
    readProductBlock(root);
    readDirectories(root);
    try {
        readSections(root, reading);
    } catch (error& failure) {
        // The handler takes the error by reference and rethrows the same object, so its codes are
        // kept and only the path is added. Errors from the blocks read before this `try`, and any
        // `tinybind::err`, pass without the addition.
        failure << ". Error while parse " << localPath;
        throw;
    }
    readAttribute(root, "apt_repository", os.aptRepository);
    readAttribute(root, "apt_source", os.aptSource);
    // The packages taken are made, and their placeholders go with the parsed document: the
    // deferred elements keep packed copies of their own texts, and the description's text goes.
    taken_.reset();
    if (deferred_) deferred_->texts.shrink_to_fit();
    deferred_.reset();
}

// A plain element gives one package, a placeholder one for each package it stands for.
// Placeholders are recognised only while `taken_` is set, that is, during the constructor; later
// calls go through `createFromXml`.
PackageOwners BuildInfFile::makePackages(const tinybind::Element& element, char type) const {
    PackageOwners packages;
    // `get()` is tested before it is dereferenced, so an element without a node goes to
    // `createFromXml`.
    if (taken_ && element.get() && build_inf_packages::isPlaceholder(*element.get())) {
        build_inf_packages::FieldsReader fields(*taken_);
        for (const auto& [taken, deferred] : build_inf_packages::deferredPackages(taken_, *element.get(), deferred_))
            packages.push_back(
                package_description::createFromFields(fields.of(*taken), Package::kTypeUnclassified, deferred));
    } else {
        packages.push_back(Package::createFromXml(element, Package::kTypeUnclassified));
    }
    // Both branches create the packages as unclassified, and the caller's type is set in this one
    // place, so it is the same whichever way a package was read.
    for (const std::unique_ptr<Package>& package : packages) package->setType(type);
    return packages;
}

namespace {

// Moves every package of `from` to the end of `to`.
void appendPackages(PackageOwners&& from, PackageOwners& to) {
    for (std::unique_ptr<Package>& package : from) to.push_back(std::move(package));
}

}  // namespace

// Expects an element that holds a node. `readUpdates` uses the answer to tell a package to install
// from a mere table of options.
bool BuildInfFile::hasFileAttribute(const tinybind::Element& element) const {
    // Only packages with a "file" attribute are taken before the parse.
    if (taken_ && build_inf_packages::isPlaceholder(*element.get())) return true;
    // TinyXML returns null only for an absent attribute, so `file=""` still counts as having one.
    return element.get()->Attribute("file") != nullptr;
}

// Works by raising: a path that passes comes back unchanged, and the readers here ignore the
// result and call it just for the error.
std::string BuildInfFile::checkedPath(const tinybind::Element& element, const std::string& name,
                                      const std::string& value) const {
    // The error's text is made only for a path that needs it.
    if (source_path::staysInside(value)) return value;
    source_path::check(value, "'" + name + "'", source_path::position(localPath_, element));
    return value;
}

void BuildInfFile::readOsBlock(const tinybind::Element& root) {
    readRequiredAttribute(root, "os_name", os.name);
    readRequiredAttribute(root, "os_vendor", os.vendor);
    readRequiredAttribute(root, "os_version", os.version);
    readRequiredAttribute(root, "os_arch", os.arch);
    readRequiredAttribute(root, "environment", os.environment);
    readAttribute(root, "os_release_name", os.releaseName);
    readAttribute(root, "ez-template-prefix", os.templatePrefix);
    readAttribute(root, "ez-template-suffix", os.templateSuffix);
    readAttribute(root, "deprecated", os.deprecated);
    // Only "yes" counts here; "true" does not, unlike the flags that go through `isYesOrTrue`.
    os.repodata = root.attribute("repodata") == "yes";
    tinybind::Element yum = xml_children::optional(root, "yum");
    // Without a `yum` element both yum fields stay empty; with one, both of its attributes become
    // mandatory.
    if (yum.empty()) return;
    readRequiredAttribute(yum, "source", os.yumSource);
    readRequiredAttribute(yum, "minimal_version", os.yumMinimalVersion);
    LogLine(3) << "DEBUG: release " << product.releaseId << " have facilities for install/update and use yum.";
}

// The block is optional as a whole. The first failure ends it with a warning, and the fields
// assigned until then keep their values: if `release` cannot be found, the id and key packages
// stay while the release fields remain empty.
void BuildInfFile::readProductBlock(const tinybind::Element& root) {
    try {
        tinybind::Element block = root.child("product");
        product.id = block.attribute("id");
        xml_children::forEach(block, "keypackages", [&](const tinybind::Element& keys) {
            // Each `keypackages` element keeps a list of its own, while the codes below are merged
            // over all of them. Two elements with packages a, b and c, and upgrade codes x and y,
            // give [[a, b], [c]] but [x, y].
            product.keyPackages.push_back(childTexts(keys, "keypackage"));
            for (const std::string& code : childTexts(keys, "upgrade_code")) product.upgradeCodes.push_back(code);
            for (const std::string& code : childTexts(keys, "product_code")) product.productCodes.push_back(code);
        });
        tinybind::Element release = block.child("release");
        product.releaseId = release.attribute("id");
        product.releaseName = release.attribute("name");
        product.releaseVersion = release.attribute("version");
        product.upgradeAllowedFrom = release.attribute("upgrade_allowed_from");
        product.parametersFile = release.attribute("parameters_file");
    } catch (const error& failure) {
        LogLine(1) << "Warning: There is some error during read optional config section 'product': " << failure.text();
    } catch (const tinybind::err& failure) {
        LogLine(1) << "Warning: There is some error during read optional config section 'product': " << failure.message;
    }
}

// The directory is mandatory and the headers file optional. Both are checked right after being
// read, before any package section is processed.
void BuildInfFile::readDirectories(const tinybind::Element& root) {
    readRequiredAttribute(root, "build_dir", buildDir);
    checkedPath(root, "build_dir", buildDir);
    readAttribute(root, "headers_file", buildHeadersFile);
    checkedPath(root, "headers_file", buildHeadersFile);
}

void BuildInfFile::readSections(const tinybind::Element& root, const CatalogReading& reading) {
    // Components come first because `readExtCatalog` later searches them for missing descriptions.
    readComponentSection(root);
    readInstallationTypes(root);
    tinybind::Element groups = xml_children::optional(root, "component_groups");
    if (!groups.empty())
        xml_children::forEach(groups, "group",
                              [&](const tinybind::Element& group) { componentGroups.push_back(readGroup(group)); });
    readDiskUsage(root);
    readUpdates(root);
    readThirdparty(root);
    readExtCatalog(root, reading);
    readPackageLists(root);
    readBuildFlags(root);
    readBootstrapper(root);
    xml_children::forEach(root, "examine",
                          [&](const tinybind::Element& examine) { os.examinations.push_back(readExamine(examine)); });
}

void BuildInfFile::readInstallationTypes(const tinybind::Element& root) {
    tinybind::Element types = xml_children::optional(root, "installation_types");
    if (types.empty()) return;
    xml_children::forEach(types, "type", [&](const tinybind::Element& type) {
        installation_type_t record{type.attribute("name"), type.attribute("description"), {}};
        record.components = childTexts(type, "component");
        // A type without components is an error that ends the whole read, whereas an absent
        // `installation_types` section is accepted. The check precedes the push, so no empty type
        // reaches the list.
        if (record.components.empty()) throw internalError(internal_errors::kInstallationTypeWithoutComponent) << ".";
        installationTypes.push_back(std::move(record));
    });
}

void BuildInfFile::readDiskUsage(const tinybind::Element& root) {
    tinybind::Element diskspace = xml_children::optional(root, "diskspace");
    if (diskspace.empty()) {
        LogLine(2) << "Warning: no 'diskspace' section in config";
        return;
    }
    xml_children::forEach(diskspace, "directory_use", [&](const tinybind::Element& use) {
        std::string path, value;
        readRequiredAttribute(use, "path", path);
        readRequiredAttribute(use, "value", value);
        // Assignment by key means that a path listed twice keeps its last value, not the sum. A
        // value of "2M" is stored as 2048.
        diskUsage[path] = kilobytesOf(value, source_path::position(localPath_, use));
    });
}

void BuildInfFile::readUpdates(const tinybind::Element& root) {
    tinybind::Element updates = xml_children::optional(root, "updates");
    if (updates.empty()) {
        LogLine(1) << "No updates section in this build";
        return;
    }
    readRequiredAttribute(updates, "updates_dir", updatesDir);
    checkedPath(updates, "updates_dir", updatesDir);
    readAttribute(updates, "headers_file", updatesHeadersFile);
    checkedPath(updates, "headers_file", updatesHeadersFile);
    xml_children::forEach(updates, "package", [&](const tinybind::Element& element) {
        // The section mixes two kinds of `package` element: with a file it is a package of the
        // update, without one it only names a package and gives options for it.
        if (hasFileAttribute(element)) {
            appendPackages(makePackages(element, Package::kTypeUpdate), updatesPackages);
            return;
        }
        std::string name;
        readRequiredAttribute(element, "name", name);
        std::map<std::string, std::string> options;
        xml_children::forEach(element, "option", [&](const tinybind::Element& option) {
            std::string optionName, value;
            readRequiredAttribute(option, "name", optionName);
            readRequiredAttribute(option, "value", value);
            options[optionName] = value;
        });
        // Stored even when there are no `option` children, so the name then maps to an empty
        // table. A repeated name replaces the earlier table as a whole; the two are not merged.
        packageOptions[name] = options;
    });
}

void BuildInfFile::readThirdparty(const tinybind::Element& root) {
    tinybind::Element thirdparty = xml_children::optional(root, "thirdparty");
    if (thirdparty.empty()) {
        LogLine(1) << "No thirdparty section in this build";
        return;
    }
    readRequiredAttribute(thirdparty, "thirdparty_dir", thirdpartyDir);
    checkedPath(thirdparty, "thirdparty_dir", thirdpartyDir);
    readAttribute(thirdparty, "headers_file", thirdpartyHeadersFile);
    checkedPath(thirdparty, "headers_file", thirdpartyHeadersFile);
    // Every `package` element is made into a package here, with no options-only form as in
    // `readUpdates`.
    xml_children::forEach(thirdparty, "package", [&](const tinybind::Element& element) {
        appendPackages(makePackages(element, Package::kTypeThirdParty), thirdpartyPackages);
    });
}

// Once a URL is settled, a repository error in collecting the packages does not stop the build
// from being read: it is logged, and the build goes on without extension packages.
void BuildInfFile::readExtCatalog(const tinybind::Element& root, const CatalogReading& reading) {
    tinybind::Element catalog = xml_children::optional(root, "ext_catalog");
    if (catalog.empty()) {
        LogLine(3) << "No ext_catalog section in this build";
        return;
    }
    if (xml_children::optional(catalog, "package").empty()) {
        LogLine(3) << "No package section in ext_catalog section";
        return;
    }
    std::string url = reading.extCatalogUrl;
    // The URL given in `reading` takes precedence, and the attribute is required only when there
    // is none. This stands outside the `try`, so a missing attribute does end the read.
    if (url.empty()) readRequiredAttribute(catalog, "url", url);
    try {
        // Raised as an ordinary error so that a caller without a reader ends in the same handler
        // as a reader that failed.
        if (!reading.readExtCatalog) throw error() << "no reader of the extension catalogue is given";
        extCatalogPackages = reading.readExtCatalog(catalog, url, product.releaseVersion);
        // Components the file left without a description take the name of their extension.
        std::vector<component_t*> undescribed;
        // The text compared must stay equal to the one given to a component without a description:
        // for "php" it is "php (description empty)". A component with any other description is
        // left alone.
        for (const ComponentPtr& component : components)
            if (component->description == component->name + " (description empty)")
                undescribed.push_back(component.get());
        for (const auto& package : extCatalogPackages) {
            const std::string displayName = package->getProperty(ExtCatalogPackage::kDisplayNameProperty);
            if (displayName.empty()) continue;
            // Each package names at most one component, and each component takes the first package
            // that matches. If packages p1 and p2 are both key packages of one component, p1 gives
            // the description, and p2 can only serve another component still in the list.
            for (auto it = undescribed.begin(); it != undescribed.end(); ++it) {
                bool named = false;
                // Only `keyPackages` is searched; a name in `noKeyPackages` or `keyProvides` does
                // not link a component to the package.
                for (const keypackages_t& set : (*it)->keyPackageSets)
                    for (const std::string& key : set.keyPackages)
                        if (key == package->getName()) named = true;
                if (!named) continue;
                (*it)->description = displayName;
                // Erasing invalidates `it`, so the loop must be left at once.
                undescribed.erase(it);
                break;
            }
        }
    } catch (const error& failure) {
        // Drops whatever was collected, so the list is either the complete result or empty.
        extCatalogPackages.clear();
        LogLine(2) << boost::format(translate("err_ext_catalog_collect_packages")) % failure.text();
    }
}

void BuildInfFile::readPackageLists(const tinybind::Element& root) {
    struct List {
        const char* section;
        const char* absent;
        std::vector<std::string>* names;
        bool nameRequired;
    };
    // The pointers refer to this object's own lists, which lets one loop fill all three. The flag
    // carries the one difference in parsing: whether an entry without a name is an error.
    const List lists[] = {
        {"removable_packages", "No removers section in this build.", &removablePackages, true},
        {"force_remove_packages", "No force remove packages list in this build.", &forceRemovePackages, false},
        {"preferred_packages", "No preferrers section in this build.", &preferredPackages, true},
    };
    for (const List& list : lists) {
        tinybind::Element section = xml_children::optional(root, list.section);
        if (section.empty()) {
            LogLine(1) << list.absent;
            continue;
        }
        xml_children::forEach(section, "package", [&](const tinybind::Element& package) {
            std::string name;
            if (list.nameRequired)
                readRequiredAttribute(package, "name", name);
            else
                readAttribute(package, "name", name);
            list.names->push_back(name);
        });
    }
}

void BuildInfFile::readBuildFlags(const tinybind::Element& root) {
    os.sendFeedback = isYesOrTrue(root.attribute("send_feedback"));
    os.uninstallSupport = isYesOrTrue(root.attribute("uninstall_support"));
    // "deb" and "rpm" turn the check on only if `Opsys()` reports a system of that family, so the
    // same description may give different results on different systems. Any other value is an
    // ordinary flag: "yes" turns the check on, "no" turns it off.
    std::string gpgcheck = root.attribute("gpgcheck");
    if (gpgcheck == "deb")
        os.gpgcheck = Opsys().isDebianLike();
    else if (gpgcheck == "rpm")
        os.gpgcheck = Opsys().isRedHatLike();
    else
        os.gpgcheck = isYesOrTrue(gpgcheck);
    tinybind::Element key = xml_children::optional(root, "gpg_public_key");
    if (!key.empty()) os.gpgPublicKey = tinybind::getElementText(key, true);
}

void BuildInfFile::readBootstrapper(const tinybind::Element& root) {
    tinybind::Element bootstrapper = xml_children::optional(root, "bootstrapper");
    if (bootstrapper.empty()) return;
    LogLine(3) << "parse bootstrapper for build";
    readBootstrapperPackages(bootstrapper, os.bootstrapperPackages);
    // `Clone` makes a deep copy that the caller owns, and the shared pointer takes it over; the
    // original goes with the document when the constructor ends. The cast holds because cloning an
    // element gives an element.
    os.bootstrapperElement.reset(static_cast<TiXmlElement*>(bootstrapper.get()->Clone()));
}

// Static, so it has no access to `taken_` and cannot use `makePackages`; it creates and types the
// packages itself in the same two steps. New packages go after those already in `packages`.
void BuildInfFile::readBootstrapperPackages(const tinybind::Element& bootstrapper, PackageOwners& packages) {
    std::size_t count = 0;
    xml_children::forEach(bootstrapper, "package", [&](const tinybind::Element& element) {
        // Bootstrapper packages are never taken before the parse.
        packages.push_back(Package::createFromXml(element, Package::kTypeUnclassified));
        packages.back()->setType(Package::kTypeBuild);
        LogLine(3) << " add package " << packages.back()->getFileName();
        // Counted separately because `packages` may hold entries from before this call, so its
        // size would not tell how many were added.
        ++count;
    });
    LogLine(3) << count << " build packages added from bootstrapper";
}
