// Shared set-up of the component tests: the catalogue fixture (a fresh machine, a served
// directory, a captured log), a repository with a configuration source, releases and builds made
// by hand, build descriptions read with the catalogue's reader, and `TreeLoader`, which turns
// loaded descriptions into a component tree with the operations the build loader uses.
#pragma once

#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "packages/package.h"
#include "packages/package_engine.h"
#include "packages/repository.h"
#include "installer/catalog/build.h"
#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/release.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/home/installer_home.h"
#include "installer/sources/update_source.h"
#include "system/file_ops.h"
#include "system/tinybind.h"
#include "tests/installer/catalog/catalog_test_support.h"
#include "tests/support/sample_source.h"

// The sample update source, written into the build tree.

// An action list that does nothing, for the package descriptions' "actions" elements.
class IdleSequence : public ActionsSequence {
public:
    const std::string& getSequence() const override { return name_; }
    std::int32_t Perform() override { return 0; }

private:
    std::string name_ = "install";
};

// The detection of installed values, reduced to what makes the settings' rule visible: a
// detector <value text="..."/> finds its text, anything else finds nothing.
class FakeDetectingEngine : public PackageEngine {
public:
    std::unique_ptr<Action> createAction(const tinybind::Element&, Package&, const MacroExpander&) override {
        return std::make_unique<IdleSequence>();
    }

    DetectionResult detect(const tinybind::Element& detection, const MacroExpander&) override {
        ++calls;
        for (auto child = detection.children(); child != detection.childrenEnd(); ++child)
            if ((*child).name() == "value") return {(*child).attribute("text"), true};
        return {};
    }

    int calls = 0;
};

// Turns loaded build descriptions into a component tree as the build loader does: components
// (their packages into `source`, their settings into `params`), then the groups on commit.
class TreeLoader {
public:
    TreeLoader(ComponentManager& manager, ParamManager* params, Source& source)
        : manager_(manager), params_(params), source_(source) {}

    // The components of `build`'s attached description, in document order.
    void load(const BuildPtr& build) {
        BuildInfFile& description = *build->getDescription();
        const std::string prefix = fileops::url_dirname(description.sourceName) + "/";
        build->setParametersFile(description.product.parametersFile);
        build->setUninstallSupport(description.os.uninstallSupport);
        std::vector<ExamineEntry> buildExaminations = description.os.examinations;
        for (ExamineEntry& entry : buildExaminations) entry.locationPrefix = prefix;
        build->setExaminations(buildExaminations);
        for (const BuildInfFile::ComponentPtr& record : description.components) {
            auto component = std::make_shared<ZoComponent>(build, record->name, record->description,
                                                           record->environment, record->keyPackageSets);
            if (!component->matchesEnvironment()) continue;
            component->requiredComponents = record->requiredComponents;
            component->hardwiredWith = record->hardwiredWith;
            component->conflicts = record->conflicts;
            component->legacy = record->legacy;
            component->secondFormat = record->secondFormat;
            component->uninstallSupport = record->uninstallSupport;
            component->hidden = record->hidden;
            component->showInstalledHidden = record->showInstalledHidden;
            component->portOptions = record->portOptions;
            component->extraPackages = record->extraPackages;
            component->packagesToRemove = record->packagesToRemove;
            component->examinations = record->examinations;
            for (ExamineEntry& entry : component->examinations) entry.locationPrefix = prefix;
            component->classes.insert(record->classes.begin(), record->classes.end());
            for (auto& package : record->packages) {
                Package* kept = package.get();
                if (source_.addPackage(std::move(package))) component->packages.push_back(kept);
            }
            record->packages.clear();
            if (record->settingsElement && params_)
                params_->loadSettings(component.get(),
                                      tinybind::Element(const_cast<TiXmlElement*>(record->settingsElement.get())));
            component->denyImplicitRemoval = record->denyImplicitRemoval;
            loaded_.emplace_back(component, false);
        }
        builds_.push_back(build);
    }

    // Builds the groups of every loaded build and hands the nodes to the manager: the
    // components no group took, then the groups that are not empty.
    void commit() {
        std::vector<std::shared_ptr<ZoGroup>> groups;
        for (const BuildPtr& build : builds_)
            for (const BuildInfFile::group_t& record : build->getDescription()->componentGroups)
                groups.push_back(makeGroup(record, build));
        for (const auto& [component, placed] : loaded_)
            if (!placed) manager_.nodes.push_back(component);
        for (const auto& group : groups)
            if (!group->isEmpty()) manager_.nodes.push_back(group);
    }

    // The loaded component with `id`; null when none.
    ZoComponentPtr component(const std::string& id) const {
        for (const auto& [component, placed] : loaded_)
            if (component->id == id) return component;
        return nullptr;
    }

private:
    ZoComponentPtr takeMember(const std::string& name, const std::string& productId) {
        for (auto& [component, placed] : loaded_) {
            if (component->id != name || component->getProductId() != productId) continue;
            placed = true;
            return component;
        }
        return nullptr;
    }

    std::shared_ptr<ZoGroup> makeGroup(const BuildInfFile::group_t& record, const BuildPtr& build) {
        const std::string productId = build->getRelease()->getProduct()->getId();
        if (record.radio) {
            auto group = std::make_shared<ZoRadioGroup>(record.name, record.description, build);
            group->defaultComponent = record.defaultComponent;
            if (record.hasSwitchRules) {
                group->restrictSwitches = true;
                for (const auto& [from, to] : record.switchRules) group->addSwitchRule(from, to);
            }
            for (const std::string& member : record.members)
                if (ZoComponentPtr component = takeMember(member, productId)) group->addComponent(component);
            return group;
        }
        auto group = std::make_shared<ZoSubGroup>(record.name, record.description, build);
        for (const std::string& member : record.members)
            if (ZoComponentPtr component = takeMember(member, productId)) group->children.push_back(component);
        for (const BuildInfFile::group_t& sub : record.subGroups) group->children.push_back(makeGroup(sub, build));
        return group;
    }

    ComponentManager& manager_;
    ParamManager* params_;
    Source& source_;
    std::vector<std::pair<ZoComponentPtr, bool>> loaded_;
    std::vector<BuildPtr> builds_;
};

class ComponentsFixture : public CatalogFixture {
protected:
    void SetUp() override {
        CatalogFixture::SetUp();
        // Commands run in the installer home directory of this test's machine.
        resetInstallerHomeDirCache();
        repository_ = std::make_unique<Repository>();
        repository_->setEngine(engine_);
        config_ = std::make_unique<SourceConfig>(*repository_);
    }

    void TearDown() override {
        config_.reset();
        repository_.reset();
        releases_.clear();
        CatalogFixture::TearDown();
    }

    // A release of product `productId`, its state checked against the repository (so that its
    // update mode is known).
    ReleasePtr makeRelease(const std::string& productId, const std::string& releaseId = "R1",
                           const std::string& version = "1.0") {
        auto product = std::make_shared<Product>(productId, productId + " name", false);
        auto release = std::make_shared<Release>(product, releaseId, "Release " + releaseId, version, "0.1");
        release->checkInstallationState(*repository_);
        return release;
    }

    // A build of `release` with the description read from `xml`, served as `sourceName`.
    BuildPtr makeBuild(const ReleasePtr& release, const std::string& xml,
                       const std::string& sourceName = "product/1.0/build.inf3") {
        serve(sourceName, xml);
        return makeBuildFromFile(release, (served_ / sourceName).string(), sourceName);
    }

    // A build of `release` with the description read from the local file `path`.
    BuildPtr makeBuildFromFile(const ReleasePtr& release, const std::string& path, const std::string& sourceName) {
        auto build =
            std::make_shared<Build>(release, "Windows-server", "Microsoft", "6.3", "x86_64", "", "", sourceName, "");
        build->setDescription(std::make_shared<BuildInfFile>(path, sourceName));
        release->addBuild(build);
        release->checkInstallationState(*repository_);  // a release with a build for this system is actual
        releases_.push_back(release);                   // builds hold their releases weakly
        return build;
    }

    // The sample update source's Quorl 17.5 build for the test machine.
    BuildPtr sampleBuild(const ReleasePtr& release) {
        const std::string sourceName = "quorl/17.5/build-win2012r2-x64.inf3";
        return makeBuildFromFile(release, (kSampleSource / sourceName).string(), sourceName);
    }

    // Runs the installation-state check over the whole tree.
    void checkInstalled(ComponentManager& manager) {
        ComponentManager::CheckInstalled check(*repository_, nullptr);
        manager.accept(check);
    }

    // A package of `type` in the repository, providing its own name (and `alsoProvides`).
    Package& addPackage(const std::string& name, const std::string& version, char type,
                        const std::string& alsoProvides = "") {
        auto package = std::make_unique<Package>(name, version);
        package->setType(type);
        package->addProvides(package->getSelfProvide());
        if (!alsoProvides.empty()) package->addProvides(alsoProvides);
        Package& added = *package;
        config_->addPackage(std::move(package));
        return added;
    }

    // A component of `build` brought into `mode` by its own package "pkg-" + id (2.0 offered;
    // installed as 1.0 for upgrade, 2.0 for up2date) or, for error, by a key package that is
    // neither installed nor offered.
    ZoComponentPtr componentInMode(const BuildPtr& build, const std::string& id, ComponentMode mode) {
        std::vector<Component::keypackages_t> keys;
        if (mode == kComponentModeError) keys.push_back({{"absent-" + id}, {}, {}});
        auto component = std::make_shared<ZoComponent>(build, id, "Component " + id, "", keys);
        if (mode != kComponentModeError)
            component->packages.push_back(&addPackage("pkg-" + id, "2.0", Package::kTypeBuild));
        if (mode == kComponentModeUpgrade) addPackage("pkg-" + id, "1.0", Package::kTypeSystem);
        if (mode == kComponentModeUp2date) addPackage("pkg-" + id, "2.0", Package::kTypeSystem);
        component->checkInstallationState(*repository_, nullptr);
        return component;
    }

    FakeDetectingEngine engine_;
    std::vector<ReleasePtr> releases_;
    std::unique_ptr<Repository> repository_;
    std::unique_ptr<SourceConfig> config_;
};
