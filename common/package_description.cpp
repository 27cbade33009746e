/*
 * Builds packages from an XML element, from plain fields or from the information file beside a
 * package file, and reads messages and properties back from the description a package keeps. The
 * XML and field routes share their helpers and one order: package object by type, description,
 * dependencies, self provide, then architecture, file facts and type. DeferredElement stores only
 * a place in a document's text and parses it when the element is wanted. XML text that does not
 * parse raises tinybind::err, which readInfoFile turns into error.
 */
#include "common/package_description.h"

#include <tinyxml.h>

#include <memory>
#include <stdexcept>

#include "common/common_error_places.h"
#include "common/dependency.h"
#include "common/package.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"

namespace package_description {

// Version "1.2" with release "3" gives "1.2-3"; without a release there is no dash.
std::string versionText(const std::string& version, const std::string& release) {
    return release.empty() ? version : version + "-" + release;
}

std::unique_ptr<Package> createFromXmlText(const std::string& text, char type) {
    TiXmlDocument document;
    tinybind::parseText(document, text);
    // Checked before the root, so a syntax error is not reported as a wrong root name.
    if (document.Error()) throw tinybind::err(document.ErrorId(), document.ErrorDesc());
    TiXmlElement* root = document.RootElement();
    if (!root || std::string(root->Value()) != "package") throw tinybind::err(1, "Root element name not match");
    return Package::createFromXml(tinybind::Element(root), type);
}

namespace {

std::optional<std::string> childText(const Package& package, const char* tag) {
    if (!package.hasInfoElement()) return std::nullopt;
    TiXmlElement* child = package.getInfoElement().FirstChildElement(tag);
    if (!child) return std::nullopt;
    return tinybind::getElementText(tinybind::Element(child), true);
}

}  // namespace

// Only the address of the document's text is kept, so that string must outlive this object and
// stay unchanged. The file flag shares length_ with the length.
DeferredElement::DeferredElement(const std::string& document, std::size_t offset, std::size_t length, int row,
                                 int column, bool describesFile)
    : document_(&document),
      offset_(static_cast<std::uint32_t>(offset)),
      length_(static_cast<std::uint32_t>(length) | (describesFile ? kDescribesFile : 0)),
      row_(row),
      column_(column) {
    // A larger length would run into the flag. The check follows the narrowing casts but tests the
    // full values, so no object with a wrapped offset is ever completed.
    if (offset >= kDescribesFile || length >= kDescribesFile) throw std::length_error("package element out of reach");
}

std::shared_ptr<TiXmlElement> DeferredElement::makeInfoElement() const {
    // The flag is masked off to get the length back; the string_view spares a copy of the whole
    // text.
    return tinybind::parseElementAt(std::string_view(*document_).substr(offset_, length_ & ~kDescribesFile), row_,
                                    column_);
}

bool hasDescribedFile(const Package& package) {
    // A deferred element answers from its flag, so asking does not parse the XML.
    if (const auto* deferred = dynamic_cast<const DeferredElement*>(package.getInfoSource()))
        return deferred->describesFile();
    if (!package.hasInfoElement()) return !package.getFileName().empty();
    const char* file = package.getInfoElement().Attribute("file");
    return file && *file;
}

std::optional<std::string> installMessage(const Package& package) { return childText(package, "install-message"); }

std::optional<std::string> conflictMessage(const Package& package) { return childText(package, "conflict-message"); }

// Collects from every properties group in document order and keeps repeated names, leaving the
// caller to choose between them.
std::vector<std::pair<std::string, std::string>> propertyElements(const Package& package) {
    std::vector<std::pair<std::string, std::string>> properties;
    if (!package.hasInfoElement()) return properties;
    TiXmlElement& info = package.getInfoElement();
    for (TiXmlElement* group = info.FirstChildElement("properties"); group;
         group = group->NextSiblingElement("properties")) {
        for (TiXmlElement* property = group->FirstChildElement("property"); property;
             property = property->NextSiblingElement("property")) {
            const char* name = property->Attribute("name");
            const char* value = property->Attribute("value");
            const char* expression = property->Attribute("expression");
            // An empty value gives way to the expression: value="" with expression="x" gives "x",
            // and neither gives an empty text. The null tests matter, since a std::string cannot
            // be built from a null pointer.
            std::string text = value && *value ? value : (expression ? expression : "");
            properties.emplace_back(name ? name : "", text);
        }
    }
    return properties;
}

}  // namespace package_description

namespace {

// The value of a required attribute of a `package` element; a missing one is logged and
// raises "err_bad_pkgtag".
std::string requiredPackageAttribute(const TiXmlElement& element, const char* name) {
    const char* value = tinybind::attributeValue(element, name);
    // Only a missing attribute raises; an empty one passes, as createFromXml relies on file="" for
    // a package without a file.
    if (!value) {
        LogLine(1) << "No '" << name << "' attribute for tag 'package'";
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_bad_pkgtag");
    }
    return value;
}

std::string optionalAttribute(const TiXmlElement& element, const char* name) {
    const char* value = tinybind::attributeValue(element, name);
    return value ? value : "";
}

}  // namespace

namespace {

std::unique_ptr<Package> newPackage(const std::string& name, const std::string& file, const std::string& version,
                                    char type) {
    // An ExtCatalogPackage is not given the file name, so parseRequires does not count the file
    // towards its self provide.
    if (type == Package::kTypeExtCatalog) return std::make_unique<ExtCatalogPackage>(name, version);
    auto package = std::make_unique<WinPackage>(name, version);
    package->setFileName(file);
    return package;
}

void addDependency(Package& package, package_description::Fields::Dependency kind, std::string_view text) {
    using Kind = package_description::Fields::Dependency;
    switch (kind) {
        case Kind::kRequires: package.addRequires(text); break;
        case Kind::kProvides: package.addProvides(text); break;
        case Kind::kConflicts: package.addConflicts(text); break;
        case Kind::kObsoletes: package.addObsoletes(text); break;
    }
}

// Room in the package's lists for the fields' dependencies (and the self provide), so that a
// package's lists are allocated once rather than grown entry by entry.
void reserveLists(Package& package, const package_description::Fields& fields, bool withSelfProvide) {
    using Kind = package_description::Fields::Dependency;
    // Indexed by the kind's enum value, which must stay within 0 to 3; a fifth kind needs a longer
    // array here and a case in addDependency. Two provides and a file make room for 3 provides.
    std::size_t counts[4] = {0, 0, 0, 0};
    for (const auto& dependency : fields.dependencies) ++counts[static_cast<std::size_t>(dependency.first)];
    package.reserveDependencies(counts[static_cast<std::size_t>(Kind::kRequires)],
                                counts[static_cast<std::size_t>(Kind::kProvides)] + (withSelfProvide ? 1 : 0),
                                counts[static_cast<std::size_t>(Kind::kConflicts)],
                                counts[static_cast<std::size_t>(Kind::kObsoletes)]);
}

// A package with a file, or one with actions, provides itself.
void addSelfProvide(Package& package) {
    DependencyPtr self = package.getSelfProvide();
    package.addProvides(self);
    LogLine(3) << "debug: Package " << package.getName() << "::parseRequires: add self provides "
               << static_cast<const void*>(self.get()) << " " << *self;
}

void logParseRequires(const Package& package, const std::string& fileName) {
    LogLine(3) << "debug: Package::parseRequires " << package.getName() << " filename " << fileName;
}

}  // namespace

std::unique_ptr<Package> package_description::createFromFields(const Fields& fields, char type,
                                                               std::shared_ptr<const PackageInfoSource> info) {
    std::unique_ptr<Package> package =
        newPackage(fields.name, fields.file, versionText(fields.version, fields.release), type);
    package->setInfoSource(std::move(info));
    // Matches the XML route, where newPackage gives a catalog package no file name: its self
    // provide depends on actions alone. The file facts below still follow fields.file.
    const std::string fileName = type == Package::kTypeExtCatalog ? std::string() : fields.file;
    logParseRequires(*package, fileName);
    const bool withSelfProvide = !fileName.empty() || fields.hasActions;
    reserveLists(*package, fields, withSelfProvide);
    for (const auto& [kind, text] : fields.dependencies) addDependency(*package, kind, text);
    if (withSelfProvide) addSelfProvide(*package);
    package->setArch(fields.arch);
    if (!fields.file.empty()) {
        package->setMd5(fields.md5);
        package->setBuildTime(fields.buildTime);
        package->setSize(fields.size);
    }
    package->setType(type);
    return package;
}

std::unique_ptr<Package> Package::createFromXml(const tinybind::Element& element, char type) {
    if (element.empty()) throw ZO_INTERNAL_ERROR();
    const TiXmlElement& xml = *element.get();
    // Attributes are demanded one by one, so with several missing the first in this order is the
    // one logged.
    std::string name = requiredPackageAttribute(xml, "name");
    std::string file = requiredPackageAttribute(xml, "file");
    std::string version = requiredPackageAttribute(xml, "version");
    std::string release = requiredPackageAttribute(xml, "release");
    // parseRequires needs both the file name set by newPackage and the element, so it must come
    // after them.
    std::unique_ptr<Package> package =
        newPackage(name, file, package_description::versionText(version, release), type);
    // The description's element itself, not a copy: the package keeps the description's tree.
    package->setInfoElement(element.shared());
    package->parseRequires();
    package->setArch(requiredPackageAttribute(xml, "arch"));
    // Without a file, md5, buildtime and size are not demanded.
    if (!file.empty()) {
        // One attribute after the other: a bad MD5 is told before a missing build time.
        package->setMd5(requiredPackageAttribute(xml, "md5"));
        package->setBuildTime(requiredPackageAttribute(xml, "buildtime"));
        package->setSize(requiredPackageAttribute(xml, "size"));
    }
    package->setType(type);
    return package;
}

void Package::parseRequires() {
    using Kind = package_description::Fields::Dependency;
    // A source not asked for its element yet counts as no element.
    if (!info_ || infoIsSource_) throw internalError(internal_errors::kPackageWithoutDescription);
    // Valid only past the test above: info_ holds either an element or a source, and infoIsSource_
    // tells which.
    auto* element = static_cast<TiXmlElement*>(info_.get());
    logParseRequires(*this, fileName_.str());
    bool withSelfProvide = !fileName_.empty();
    // Only direct children count, in document order. With file="" and the children requires,
    // actions and provides, the package gets one requires, then one provides, then its self
    // provide.
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        std::string tag = child->Value();
        if (tag == "actions") {
            withSelfProvide = true;
            continue;
        }
        Kind kind;
        if (tag == "requires")
            kind = Kind::kRequires;
        else if (tag == "provides")
            kind = Kind::kProvides;
        else if (tag == "conflicts")
            kind = Kind::kConflicts;
        else if (tag == "obsoletes")
            kind = Kind::kObsoletes;
        else
            continue;
        addDependency(*this, kind, tinybind::getElementText(tinybind::Element(child)));
    }
    if (withSelfProvide) addSelfProvide(*this);
}

namespace {

// Fills `package` from its information file; every failure is an `error`.
void readInfoFile(Package& package, const std::string& fileName) {
    std::string infoPath = fileName + package_description::kInfoFileSuffix;
    if (!fileExist(wstr(infoPath))) throw error() << "xml not found for " << fileName;
    try {
        tinybind::Document document(infoPath);
        tinybind::Element root = document.root("package");
        // Attributes are optional here, unlike in createFromXml: a missing one reads as empty. The
        // package is filled in place, so what was set before a failure stays set.
        const TiXmlElement& xml = *root.get();
        package.setInfoElement(root.shared());
        package.readFileInfo();
        package.setName(optionalAttribute(xml, "name"));
        std::string version =
            package_description::versionText(optionalAttribute(xml, "version"), optionalAttribute(xml, "release"));
        package.setVersion(std::make_unique<Version>(version));
        package.setArchExactly(optionalAttribute(xml, "arch"));
        package.setBuildTime(optionalAttribute(xml, "buildtime"));
    } catch (const tinybind::err& failure) {
        // Parse failures become error here, so that the handler in readInfo, which catches only
        // error, can add its context.
        throw error() << failure.message;
    }
}

}  // namespace

void WinPackage::readInfo() {
    // Taken before the read, which changes the package, so the message names the file asked for.
    std::string fileName = getFileName();
    try {
        readInfoFile(*this, fileName);
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_pkgread") % fileName).str();
        // Rethrows the same object, with the added context and its actual type; throwing `failure`
        // by name would send on a copy.
        throw;
    }
}
