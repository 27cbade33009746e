// `BuildInfFile`: one build description of the update source read whole: the system the build is
// made for, its product and release, its package directories, its components, groups,
// installation types, disk usage, the packages of its updates, thirdparty, bootstrapper and
// extension-catalogue sections, the package lists for the resolver and its examinations.
// Held by shared pointer; the build loader hands its parts on. Every path it names is checked
// to stay inside the update source.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/catalog/catalog_reading.h"
#include "installer/catalog/examine_entry.h"

class Package;
class TiXmlElement;

namespace tinybind {
class Element;
}

namespace build_inf_packages {
struct DeferredRun;
struct TakenPackages;
}

// A copy of an element of the description, kept for the reader of its vocabulary.
using ElementCopy = std::shared_ptr<const TiXmlElement>;
// Option tables by package or port name: option name to value.
using OptionTables = std::map<std::string, std::map<std::string, std::string>>;

class BuildInfFile {
public:
    // The three name lists of one `keypackages` element of a component.
    struct keypackages_t {
        std::vector<std::string> keyPackages;
        std::vector<std::string> noKeyPackages;
        std::vector<std::string> keyProvides;
    };

    // One `component`, `component_1` or `include` element.
    struct component_t {
        std::string name;
        std::string description;
        std::string environment;
        std::vector<std::string> requiredComponents;
        std::vector<std::string> hardwiredWith;
        std::vector<std::string> conflicts;
        std::vector<keypackages_t> keyPackageSets;
        std::vector<std::string> extraPackages;
        std::vector<std::string> packagesToRemove;
        std::vector<std::string> templates;
        bool legacy = false;
        bool secondFormat = false;
        OptionTables portOptions;
        PackageOwners bootstrapperPackages;
        ElementCopy bootstrapperElement;
        PackageOwners packages;
        std::vector<std::string> classes;
        std::vector<ExamineEntry> examinations;
        ElementCopy settingsElement;
        bool uninstallSupport = true;
        bool hidden = false;
        bool showInstalledHidden = false;
        bool denyImplicitRemoval = false;
    };
    using ComponentPtr = std::shared_ptr<component_t>;

    // The name of the component record an `include` element adds; its description is the path.
    static constexpr const char* kIncludeName = "dummy_component_name_for_include";

    // The update-source path of the description that include record `include` names. Its
    // `config` is relative to the directory of this description, as every path a description
    // names is; the result is normalised (source_path::normalise). Every reader that follows an
    // include takes its path from here.
    std::string includedPath(const component_t& include) const;

    struct group_t {
        std::string name;
        std::string description;
        bool radio = false;
        std::string defaultComponent;
        std::vector<std::string> members;
        std::vector<std::pair<std::string, std::string>> switchRules;  // from, to
        bool hasSwitchRules = false;
        std::vector<group_t> subGroups;
    };

    struct installation_type_t {
        std::string name;
        std::string description;
        std::vector<std::string> components;
    };

    struct product_t {
        std::string id;
        std::vector<std::vector<std::string>> keyPackages;
        std::vector<std::string> upgradeCodes;
        std::vector<std::string> productCodes;
        std::string releaseId;
        std::string releaseName;
        std::string releaseVersion;
        std::string upgradeAllowedFrom;
        std::string parametersFile;
    };

    struct os_t {
        std::string name;
        std::string vendor;
        std::string version;
        std::string releaseName;
        std::string arch;
        std::string environment;
        std::string templatePrefix;
        std::string templateSuffix;
        std::string aptRepository;
        std::string aptSource;
        bool repodata = false;
        std::string deprecated;
        std::string yumSource;
        std::string yumMinimalVersion;
        bool sendFeedback = false;
        bool uninstallSupport = false;
        std::vector<ExamineEntry> examinations;
        PackageOwners bootstrapperPackages;
        ElementCopy bootstrapperElement;
        bool gpgcheck = false;
        std::string gpgPublicKey;
    };

    // An empty description, to be filled by hand.
    BuildInfFile();
    // Reads the file at `localPath`; `sourceName` is the build's config path on the update source.
    // Raises repository errors (kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded):
    // "err_inf_fname" for an empty path, "err_config_parse" when the file cannot be loaded,
    // "err_inf3_root", "err_binf3_build", "err_missing_attr", the path check's error, and the
    // section errors with ". Error while parse " + path appended; the binding's tinybind::err
    // for an element without its required attribute or text; what the required-installer check
    // raises. `reading` handles a required newer installer and the extension catalogue.
    BuildInfFile(const std::string& localPath, const std::string& sourceName, const CatalogReading& reading = {});
    // As above, for the file's `content` read already (null: read it), which stays as it is.
    BuildInfFile(const std::string& localPath, std::shared_ptr<const std::string> content,
                 const std::string& sourceName, const CatalogReading& reading = {});
    ~BuildInfFile();

    BuildInfFile(const BuildInfFile&) = delete;
    BuildInfFile& operator=(const BuildInfFile&) = delete;

    // The attribute into `target`, which stays unchanged when it is absent.
    static void readAttribute(const tinybind::Element& element, const std::string& name, std::string& target);
    // The attribute into `target`; "err_missing_attr" with the attribute's name and the element's
    // " (row R, col C)" when absent.
    static void readRequiredAttribute(const tinybind::Element& element, const std::string& name, std::string& target);

    // One `examine` element: required scope, name and script; optional launcher and options.
    static ExamineEntry readExamine(const tinybind::Element& element);
    // The `package` children of a `bootstrapper` element as build packages, appended to `packages`.
    static void readBootstrapperPackages(const tinybind::Element& bootstrapper, PackageOwners& packages);

    // The packages of a `package` element of this description (several for a placeholder of
    // packages read before the parse), of type `type`, as Package::createFromXml makes them;
    // raises its errors.
    PackageOwners makePackages(const tinybind::Element& element, char type) const;
    // True when `element` is a `package` element with a "file" attribute.
    bool hasFileAttribute(const tinybind::Element& element) const;

    // Reads one `component` or `component_1` element and appends it, or drops it with a warning
    // when it has no packages, key packages, templates or port options.
    void parseComponent(const tinybind::Element& element);

    std::vector<group_t> componentGroups;
    std::vector<installation_type_t> installationTypes;
    // The build's config path on the update source, as the catalogue names it.
    std::string sourceName;
    product_t product;
    os_t os;
    std::string buildDir;
    std::string buildHeadersFile;
    std::string updatesDir;
    std::string updatesHeadersFile;
    std::string thirdpartyDir;
    std::string thirdpartyHeadersFile;
    PackageOwners updatesPackages;
    PackageOwners thirdpartyPackages;
    PackageOwners extCatalogPackages;
    OptionTables packageOptions;
    // The build loader takes them into the component tree, and leaves the list empty.
    std::vector<ComponentPtr> components;
    std::vector<std::string> preferredPackages;
    std::vector<std::string> forceRemovePackages;
    std::vector<std::string> removablePackages;
    // Disk use in kilobytes by path.
    std::map<std::string, long long> diskUsage;

private:
    void readOsBlock(const tinybind::Element& root);
    void readProductBlock(const tinybind::Element& root);
    void readDirectories(const tinybind::Element& root);
    void readSections(const tinybind::Element& root, const CatalogReading& reading);
    void readComponentSection(const tinybind::Element& root);
    // parseComponent of the component read before the parse that `placeholder` stands for.
    void parseTakenComponent(const TiXmlElement& placeholder);
    void addComponent(const ComponentPtr& component);
    void readInstallationTypes(const tinybind::Element& root);
    void readDiskUsage(const tinybind::Element& root);
    void readUpdates(const tinybind::Element& root);
    void readThirdparty(const tinybind::Element& root);
    void readExtCatalog(const tinybind::Element& root, const CatalogReading& reading);
    void readPackageLists(const tinybind::Element& root);
    void readBuildFlags(const tinybind::Element& root);
    void readBootstrapper(const tinybind::Element& root);
    // The path of `name` read from `element`, checked to stay inside the update source.
    std::string checkedPath(const tinybind::Element& element, const std::string& name, const std::string& value) const;

    // The local path being read, named by the path errors.
    std::string localPath_;
    // The packages read from the text before it was parsed, while the description is read; null
    // when none were, and once it is read.
    std::shared_ptr<const build_inf_packages::TakenPackages> taken_;
    // Where the elements of the taken packages go, all of them into one run; null with taken_.
    std::shared_ptr<build_inf_packages::DeferredRun> deferred_;
};

using BuildInfFilePtr = std::shared_ptr<BuildInfFile>;

