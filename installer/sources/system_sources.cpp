#include "installer/sources/system_sources.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "packages/package.h"
#include "packages/package_description.h"
#include "packages/repository.h"
#include "installer/options/option_masking.h"
#include "system/error.h"
#include "system/exception_frame.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/log_manager.h"
#include "system/message_format.h"
#include "system/msi_products.h"
#include "system/opsys.h"
#include "system/process_state.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/vexception.h"

namespace {

constexpr const char* kInstalledVersionProperty = "installed.version";

}  // namespace

// --- SourceSysMsi ---

SourceSysMsi::SourceSysMsi(Repository& repository) : Source(repository) { LogLine(3) << "debug: SourceSysMsi created"; }

void SourceSysMsi::readSystemPackages() {
    try {
        for (const std::wstring& code : vmsi::GetProductsList(std::wstring())) {
            std::string name = cstr(code, CP_UTF8);
            std::string version = cstr(vmsi::GetProductVersion(code), CP_UTF8);
            if (name.empty() || version.empty()) continue;
            auto package = std::make_unique<Package>(name, version);
            package->addProvides(package->getSelfProvide());
            package->setArch(Opsys().arch());
            package->setType(Package::kTypeSystem);
            Package& added = *package;
            addPackage(std::move(package));
            LogLine(3) << "debug: SourceSysMsi::readSystemPackages: " << added
                       << " will be added soon to system packages";
        }
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << translate("err_msi_info_brief");
        throw;
    }
}

// --- SourceSysCache ---

SourceSysCache::SourceSysCache(Repository& repository, const std::string& cacheFile)
    : Source(repository), cacheFile_(cacheFile) {}

void SourceSysCache::doGetBrief() {
    std::FILE* file = std::fopen(hostPath(cacheFile_).c_str(), "r");
    if (!file) {
        std::string text = (messageFormat("err_syscache_open") % cacheFile_).str() + ": " + std::strerror(errno);
        LogLine(1) << text;
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << text;
    }
    auto readFailure = [&] {
        return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
               << (messageFormat("err_syscache_read") % cacheFile_);
    };
    try {
        getRepository().loadCache(file, Package::kTypeSystem, this);
    } catch (const error& failure) {
        std::fclose(file);
        LogLine(1) << "Error: " << failure.text();
        throw readFailure();
    }
    if (std::fclose(file) != 0) throw readFailure();
}

// --- SourceSysDetecting ---

SourceSysDetecting::SourceSysDetecting(Repository& repository, ComponentManager* componentManager)
    : Source(repository), componentManager_(componentManager) {}

void SourceSysDetecting::doGetBrief() {
    LogLine(2) << checkingText();
    if (!componentManager_)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_no_cm");

    const std::string_view readTags[] = {"detection", "actions", "properties"};
    const std::span<const std::string_view> tags(readTags, readsProperties() ? 3 : 2);
    std::vector<std::unique_ptr<Package>> installed;
    // The installed copies' dependencies printed: one text for all keeps its room.
    std::string printed;
    // A copy: the detectors and actions must not invalidate the walk.
    const PackageList packages = getRepository().getPackages();
    for (Package* package : packages) {
        // The pooled name: a copy made for a line the log leaves out costs each of the thousands.
        LogLine(3) << "debug: " << className() << "::doGetBrief: " << package->getPooledName().c_str();
        if (!takes(*package)) continue;
        // Read once for the rules, properties and actions, and not kept: the builds' thousands of
        // packages keep their elements unparsed, and few are ever asked for them again. Of those
        // still unparsed only these children are read, and only when their text holds some.
        const std::shared_ptr<TiXmlElement> info = package_description::readChildren(*package, tags);
        process(*package, info.get());
        if (info) {
            if (readsProperties()) readProperties(*package, *info);
            readActions(*package, *info);
        }
        if (auto copy = installedCopyOf(*package, printed)) installed.push_back(std::move(copy));
    }
    LogLine(3) << "debug: " << className() << "::doGetBrief: add to repository system packages";
    for (auto& package : installed) addPackage(std::move(package));
}

void SourceSysDetecting::detectProperties(Package& package, TiXmlElement* info, bool expandAttributes) {
    // For the lines below, most of which the log leaves out: no copy of the name for them.
    const char* const name = package.getPooledName().c_str();
    TiXmlElement* detection = info ? info->FirstChildElement("detection") : nullptr;
    if (!detection) {
        LogLine(3) << "debug: " << className() << "::process: skip " << name << " - no 'detection' node";
        return;
    }
    const MacroExpander& macros = getRepository().macros();
    for (; detection; detection = detection->NextSiblingElement("detection")) {
        const char* attribute = detection->Attribute("property");
        const std::string property = attribute ? attribute : "";
        // Detected values may be secrets of the package's settings; the log never shows them.
        const bool masked = isSecretName(property);
        DetectionResult result;
        if (!property.empty()) {
            if (expandAttributes) {
                TiXmlElement expanded(*detection);
                for (TiXmlElement* detector = expanded.FirstChildElement(); detector;
                     detector = detector->NextSiblingElement())
                    for (TiXmlAttribute* item = detector->FirstAttribute(); item; item = item->Next())
                        item->SetValue(package.evaluateString(item->ValueStr(), macros));
                result = getRepository().engine().detect(tinybind::Element(&expanded), macros);
            } else {
                result = getRepository().engine().detect(tinybind::Element(detection), macros);
            }
            if (result.found) {
                LogLine(3) << "set property for " << name << ": prop=" << property
                           << ", value=" << (masked ? std::string(kMaskedValue) : result.value);
                package.setProperty(property, result.value);
            }
        }
        LogLine(3) << "debug: " << className() << "::process: detect information about " << name
                   << ": property=" << property << ", value="
                   << (masked ? std::string_view(kMaskedValue) : std::string_view(result.value)) << ".";
    }
}

void SourceSysDetecting::readProperties(Package& package, const TiXmlElement& info) {
    for (const auto& [name, text] : package_description::propertyElements(info))
        package.setProperty(name, package.evaluateString(text, getRepository().macros()));
}

void SourceSysDetecting::readActions(Package& package, TiXmlElement& info) {
    for (TiXmlElement* element = info.FirstChildElement("actions"); element;
         element = element->NextSiblingElement("actions")) {
        std::unique_ptr<Action> action =
            getRepository().engine().createAction(tinybind::Element(element), package, getRepository().macros());
        if (!dynamic_cast<ActionsSequence*>(action.get()))
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "Unable to parse 'actions' element";
        package.addAction(action.get());
        actions_.push_back(std::move(action));
    }
}

std::unique_ptr<Package> SourceSysDetecting::installedCopyOf(const Package& package, std::string& text) const {
    const std::string version = package.getProperty(kInstalledVersionProperty);
    if (version.empty()) return nullptr;
    std::unique_ptr<Package> installed = makeInstalled(package.getName(), version);
    // The package's own self provide is not copied. Asked without making it: a package that
    // has none made yet holds none in its list.
    const auto copied = [&package](const DependencyPtr& dependency) { return !package.isSelfProvide(*dependency); };
    const DependencyRange provides = package.getProvides();
    // Room for the copied lists and the self provide at once: lists grown entry by entry keep
    // up to half their room unused, in each of thousands of installed copies.
    const auto copiedProvides = static_cast<std::size_t>(std::count_if(provides.begin(), provides.end(), copied));
    installed->reserveDependencies(package.getRequires().size(), copiedProvides + 1, package.getConflicts().size(),
                                   package.getObsoletes().size());
    installed->addProvides(installed->getSelfProvide());
    installed->setArch(package.getArch());
    installed->setType(Package::kTypeSystem);
    installed->copyInfoFrom(package);
    for (Action* action : package.getActions()) installed->addAction(action);
    for (const auto& [name, value] : package.getProperties()) installed->setProperty(name, value);

    auto textOf = [&text](const DependencyPtr& dependency) -> const std::string& {
        text.clear();
        dependency->appendPrinted(text);
        return text;
    };
    for (const auto& dependency : package.getRequires()) installed->addRequires(textOf(dependency));
    for (const auto& dependency : package.getConflicts()) installed->addConflicts(textOf(dependency));
    for (const auto& dependency : package.getObsoletes()) installed->addObsoletes(textOf(dependency));
    for (const auto& dependency : provides)
        if (copied(dependency)) installed->addProvides(textOf(dependency));
    return installed;
}

// --- SourceSysWin ---

SourceSysWin::SourceSysWin(Repository& repository, ComponentManager* componentManager)
    : SourceSysDetecting(repository, componentManager) {
    LogLine(3) << "debug: SourceSysWin created";
}

void SourceSysWin::process(Package& package, TiXmlElement* info) { detectProperties(package, info, false); }

bool SourceSysWin::takes(const Package& package) const { return dynamic_cast<const WinPackage*>(&package) != nullptr; }

std::unique_ptr<Package> SourceSysWin::makeInstalled(const std::string& name, const std::string& version) const {
    return std::make_unique<WinPackage>(name, version);
}

// --- SourceSysQuorlExt ---

SourceSysQuorlExt::SourceSysQuorlExt(Repository& repository, ComponentManager* componentManager)
    : SourceSysDetecting(repository, componentManager) {}

void SourceSysQuorlExt::process(Package& package, TiXmlElement* info) { detectProperties(package, info, true); }

bool SourceSysQuorlExt::takes(const Package& package) const {
    return dynamic_cast<const ExtCatalogPackage*>(&package) != nullptr;
}

std::unique_ptr<Package> SourceSysQuorlExt::makeInstalled(const std::string& name, const std::string& version) const {
    return std::make_unique<ExtCatalogPackage>(name, version);
}

// --- The system reader ---

namespace {

// Owned, and deliberately never destroyed in a run: it stays registered with the run's
// repository, which may be gone by the time static objects are destroyed.
Source*& systemReader() {
    static Source* reader = nullptr;
    return reader;
}

}  // namespace

void createSystemReaders(Repository& repository, bool warn, const std::string& packageCacheFile) {
    Source*& reader = systemReader();
    if (warn && reader) {
        LogLine(0) << "Warning: system reader Source is already allocated";
        return;
    }
    std::unique_ptr<Source> made;
    if (!packageCacheFile.empty())
        made = std::make_unique<SourceSysCache>(repository, packageCacheFile);
    else if (Opsys().vendor() == "Microsoft")
        made = std::make_unique<SourceSysMsi>(repository);
    if (!made) return;
    // A reader of the same repository is replaced, so its packages are not listed twice; one of
    // an earlier repository is left alone, since that repository may no longer exist.
    if (reader && &reader->getRepository() == &repository) delete reader;
    reader = made.release();
}

Source* getSystemReader() { return systemReader(); }

void resetSystemReader() {
    delete systemReader();
    systemReader() = nullptr;
}

namespace {
const ProcessStateReset readerReset(ResetLayer::installer, "system reader", &resetSystemReader);
}
