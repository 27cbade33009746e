#include "common/package_description.h"

#include <tinyxml.h>

#include <memory>

#include "common/dependency.h"
#include "common/package.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/internal_error_places.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"

namespace package_description {

std::string versionText(const std::string& version, const std::string& release) {
    return release.empty() ? version : version + "-" + release;
}

std::unique_ptr<Package> createFromXmlText(const std::string& text, char type) {
    TiXmlDocument document;
    tinybind::parseText(document, text);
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

std::optional<std::string> installMessage(const Package& package) { return childText(package, "install-message"); }

std::optional<std::string> conflictMessage(const Package& package) { return childText(package, "conflict-message"); }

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

std::unique_ptr<Package> Package::createFromXml(const tinybind::Element& element, char type) {
    if (element.empty()) throw ZO_INTERNAL_ERROR();
    const TiXmlElement& xml = *element.get();
    std::string name = requiredPackageAttribute(xml, "name");
    std::string file = requiredPackageAttribute(xml, "file");
    std::string version = requiredPackageAttribute(xml, "version");
    std::string release = requiredPackageAttribute(xml, "release");
    version = package_description::versionText(version, release);

    std::unique_ptr<Package> package;
    if (type == kTypeExtCatalog) {
        package = std::make_unique<ExtCatalogPackage>(name, version);
    } else {
        package = std::make_unique<WinPackage>(name, version);
        package->setFileName(file);
    }
    // The description's element itself, not a copy: the package keeps the description's tree.
    package->setInfoElement(element.shared());
    package->parseRequires();
    package->setArch(requiredPackageAttribute(xml, "arch"));
    if (!file.empty()) {
        package->setMd5(requiredPackageAttribute(xml, "md5"));
        package->setBuildTime(requiredPackageAttribute(xml, "buildtime"));
        package->setSize(requiredPackageAttribute(xml, "size"));
    }
    package->setType(type);
    return package;
}

void Package::parseRequires() {
    if (!infoElement_) throw internalError(internal_errors::kPackageWithoutDescription);
    LogLine(3) << "debug: Package::parseRequires " << getName() << " filename " << fileName_;
    bool withSelfProvide = !fileName_.empty();
    for (TiXmlElement* child = infoElement_->FirstChildElement(); child; child = child->NextSiblingElement()) {
        std::string tag = child->Value();
        if (tag == "actions") {
            withSelfProvide = true;
            continue;
        }
        if (tag != "requires" && tag != "provides" && tag != "conflicts" && tag != "obsoletes") continue;
        std::string text = tinybind::getElementText(tinybind::Element(child));
        if (tag == "requires")
            addRequires(text);
        else if (tag == "provides")
            addProvides(text);
        else if (tag == "conflicts")
            addConflicts(text);
        else
            addObsoletes(text);
    }
    if (!withSelfProvide) return;
    DependencyPtr self = getSelfProvide();
    addProvides(self);
    LogLine(3) << "debug: Package " << getName() << "::parseRequires: add self provides "
               << static_cast<const void*>(self.get()) << " " << *self;
}

namespace {

// Fills `package` from its information file; every failure is an `error`.
void readInfoFile(Package& package, const std::string& fileName) {
    std::string infoPath = fileName + package_description::kInfoFileSuffix;
    if (!fileExist(wstr(infoPath))) throw error() << "xml not found for " << fileName;
    try {
        tinybind::Document document(infoPath);
        tinybind::Element root = document.root("package");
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
        throw error() << failure.message;
    }
}

}  // namespace

void WinPackage::readInfo() {
    std::string fileName = getFileName();
    try {
        readInfoFile(*this, fileName);
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_pkgread") % fileName).str();
        throw;
    }
}
