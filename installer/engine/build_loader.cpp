/*
 * Loads the selected releases, and the addons that fit them, into the run. For each, a build is
 * chosen, its description fetched and parsed, and its components, packages and sources handed on.
 * Releases must be visited before addons, which look for their release among those already seen;
 * `commit` comes last and hangs the loaded components into the tree. A guard per description
 * checks after a failure whether the description has changed since. A separate visitor switches
 * the download sources of lazy addons when it is destroyed.
 */
#include "installer/engine/build_loader.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "packages/package.h"
#include "packages/provider_choice.h"
#include "packages/repository.h"
#include "installer/catalog/bootstrapper_action.h"
#include "installer/catalog/release_patch_loader.h"
#include "installer/components/configurator.h"
#include "installer/components/param_manager.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/run/progress.h"
#include "installer/sources/source_list.h"
#include "installer/sources/update_source.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/md5.h"
#include "system/md5_stream.h"
#include "system/message_format.h"
#include "system/opsys.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// Shared by the whole process: `checkForNewBuild` sets it, and it stays set until
// `resetNewBuildAvailable`.
std::atomic<bool> newBuildAvailable{false};

// The size from which a description's digest runs on a thread beside its parse.
constexpr std::size_t kDigestBesideFrom = 256 * 1024;

const char* const kIncludeFailure = "  included components inside .build.inf3 temporary not supported";

error md5Failure(const std::string& localPath) {
    return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << (messageFormat("err_md5_pre") % localPath);
}

// The directory of a description inside the update source, ended with "/".
std::string locationOf(const BuildInfFile& description) { return fileops::url_dirname(description.sourceName) + "/"; }

// Taken by value, so that a caller may move its list in, as `makeComponent` does, or keep its own
// and pay for a copy, as `addBuildLevelData` does.
std::vector<ExamineEntry> locatedExaminations(std::vector<ExamineEntry> entries, const std::string& location) {
    for (ExamineEntry& entry : entries) entry.locationPrefix = location;
    return entries;
}

// The wrapper takes a mutable node, hence the cast. The result shares the node with the stored
// copy, so a write through it would change that copy.
tinybind::Element elementOf(const ElementCopy& copy) {
    return tinybind::Element(const_cast<TiXmlElement*>(copy.get()));
}

// The template names of component `id`: its own `templates`, else one made of the description's
// prefix.
std::vector<std::string> templateNames(const BuildInfFile& description, const std::string& id,
                                       std::vector<std::string>&& templates) {
    if (!templates.empty()) return std::move(templates);
    const std::string prefix = description.os.templatePrefix.empty() ? "quorl8" : description.os.templatePrefix;
    // With the prefix "abc", the component "base" gets "abc" and the component "web" gets
    // "abc-web".
    const std::string name = id == "base" ? prefix : prefix + "-" + id;
    LogLine(3) << "EZ template name for component " << id << " was generated: " << name;
    return {name};
}

}  // namespace

// --- ProductInf3FileGuard ---

bool isNewBuildAvailable() { return newBuildAvailable.load(); }

void resetNewBuildAvailable() { newBuildAvailable.store(false); }

// The count of exceptions in flight is noted at the start, for the destructor to compare with. A
// failed fetch or read throws out of the constructor, so no guard exists then and no second check
// is made.
ProductInf3FileGuard::ProductInf3FileGuard(const FileFetcher& fetcher, std::string name)
    : fetcher_(fetcher), name_(std::move(name)), uncaughtAtStart_(std::uncaught_exceptions()) {
    localPath_ = fetcher_.fetch(name_, "");
    startDigest();
}

void ProductInf3FileGuard::startDigest() {
    // The file is read here, so that the digest is of the description as it was fetched and a
    // file that cannot be read stops the load at once; the digest of its megabytes needs not
    // wait, and runs beside the description's parse.
    std::shared_ptr<const std::string> text;
    // Stays null both when the file gives no content and when reading or setting up throws; the
    // test after the handler turns either case into the same load error.
    std::unique_ptr<Md5Stream> digest;
    try {
        if (std::optional<std::string> content = readFileToDigest(localPath_)) {
            text = std::make_shared<const std::string>(std::move(*content));
            // Set up here, not on the thread: a digest that cannot be made stops the load at once.
            digest = std::make_unique<Md5Stream>();
        }
    } catch (const std::exception& failure) {
        logMd5Failure(localPath_, failure);
    }
    if (!digest) throw md5Failure(localPath_);
    // A thread's start costs more than the digest of a small description, which is made where it
    // is first needed; so is any digest without a thread to spare.
    const std::launch when = text->size() < kDigestBesideFrom ? std::launch::deferred
                                                                : std::launch::async | std::launch::deferred;
    // The parser is given this same text, so the parsed description and its digest come from one
    // reading, even if the file on disk changes meanwhile.
    content_ = text;
    // The digest's hold on the text goes as soon as it is digested: the task itself is kept
    // until the digest is asked for, after the description's parse.
    pendingMd5_ = std::async(when, [digest = std::move(digest), content = std::move(text)]() mutable {
        digest->update(content->data(), content->size());
        content.reset();
        return digest->hex();
    });
}

// The first call waits for the digest, or makes it now if it was deferred. Taking the result
// leaves the future invalid, so later calls go straight to the stored text. If the task failed,
// that text is empty and each call throws.
const std::string& ProductInf3FileGuard::getMd5() {
    if (pendingMd5_.valid()) {
        try {
            md5_ = pendingMd5_.get();
        } catch (const std::exception& failure) {
            logMd5Failure(localPath_, failure);
        }
    }
    if (md5_.empty()) throw md5Failure(localPath_);
    return md5_;
}

ProductInf3FileGuard::~ProductInf3FileGuard() {
    // The check is made only if an exception began after the guard was made. With a count of 1 at
    // construction, 1 now means no new failure and 2 means one is on its way out.
    if (std::uncaught_exceptions() <= uncaughtAtStart_ || isTerminated()) return;
    // An exception leaving a destructor would end the process, so each kind is caught here.
    try {
        checkForNewBuild();
    } catch (const error& failure) {
        // A failure is on its way out already: this check adds no second one.
        LogLine(2) << "Warning: the build description " << name_ << " could not be checked again: " << failure.text();
    } catch (const std::exception& failure) {
        LogLine(2) << "Warning: the build description " << name_ << " could not be checked again: " << failure.what();
    } catch (...) {
        // Nothing can be said of it; the failure in flight is what the user sees.
    }
}

void ProductInf3FileGuard::checkForNewBuild() {
    // This digest is of the text held since construction, so the fetch below may overwrite the
    // same local file without spoiling the comparison. Without a digest the call throws before
    // anything is fetched.
    const std::string& loaded = getMd5();
    fetcher_.setQuiet(true);
    const std::string path = fetcher_.fetch(name_, "");
    const std::string md5 = getFileMd5String(path);
    if (md5.empty()) {
        LogLine(0) << translate("err_chk_md5") << path;
    } else if (md5 != loaded) {
        LogLine(0) << translate("new_build_avail");
        newBuildAvailable.store(true);
    }
}

// --- BuildLoader ---

BuildLoader::BuildLoader(Repository& repository, ComponentManager& components, FileFetcher& fetcher,
                         SourceList& sources, ParamManager& params, ReleasePatchLoader& patches, GuardList& guards,
                         CatalogReading reading)
    : reading_(std::move(reading)),
      repository_(repository),
      components_(components),
      fetcher_(fetcher),
      sources_(sources),
      params_(params),
      patches_(patches),
      guards_(guards),
      configSource_(std::make_shared<SourceConfig>(repository)) {
    // The run's source list shares this source, so packages put into it do not depend on the
    // loader's lifetime.
    sources_.append(configSource_);
    LogLine(3) << "DEBUG: BuildLoader::BuildLoader() entry";
}

BuildLoader::~BuildLoader() {
    // The flag is set at the very end of `commit`, so the warning also appears when `commit` began
    // but threw.
    if (committed_) return;
    try {
        LogLine(2) << "Warning: BuildLoader finish with unsuccess.";
    } catch (...) {
        // A destructor cannot report a log failure.
    }
}

// Builds are reached through their release or addon, which picks one of them, so a visit to a
// single build has nothing to do.
void BuildLoader::visit(Build& /*build*/) {}

void BuildLoader::visit(const ReleasePtr& release) {
    if (!release->isSelected()) return;
    // A failure is wrapped together with its release, so that whoever catches it knows which one
    // was being loaded. Exceptions of other kinds pass on unchanged.
    try {
        loadRelease(release);
    } catch (const error& failure) {
        throw ErrLoadRelease(failure, release);
    } catch (const tinybind::err& failure) {
        throw ErrLoadRelease(error() << failure.message, release);
    } catch (...) {
        LogLine(3) << "DEBUG: BuildLoader: release visit failed (throwing an exception).";
        throw;
    }
}

void BuildLoader::visit(Addon& addon) {
    // Filled in by `loadAddon` through a reference, so the handlers below can name the release
    // even though the load was cut short. It is still null if the failure came before a release
    // was found.
    ReleasePtr concerned;
    try {
        loadAddon(addon, concerned);
    } catch (const error& failure) {
        throw ErrLoadRelease(failure, concerned);
    } catch (const tinybind::err& failure) {
        throw ErrLoadRelease(error() << failure.message, concerned);
    } catch (...) {
        LogLine(3) << "DEBUG: BuildLoader: addon visit failed (throwing an exception).";
        throw;
    }
}

void BuildLoader::loadRelease(const ReleasePtr& release) {
    LogLine(3) << "DEBUG: BuildLoader: visit release " << release->getId();
    // Noted before a build is chosen, because `loadAddon` searches this list and `commit` counts
    // it.
    releases_.push_back(release);
    const Opsys system;
    BuildPtr build = release->SelectBestBuild(system);
    if (!build) {
        LogLine(1) << "unable to find suitable to installation build from release " << release->getId();
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_rel_notsupp");
    }
    // Having a best build is not enough: it is tested against the running system on its own, and a
    // mismatch gives the user a different message from that of having no build.
    if (!build->isCompatible(system)) {
        LogLine(1) << "This build is not compatible with current OS: Current OS is " << system
                   << "\n but this build for " << *build;
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone) << translate("err_build_incomp");
    }
    LogLine(3) << "BuildLoader: load " << *build;
    // The steps below read the description through the build, so it has to be attached before
    // them.
    attachDescription(build);
    const BuildInfFile& description = build->getBuildInfFile();
    build->setOsReleaseName(description.os.releaseName);
    build->setParametersFile(description.product.parametersFile);
    // With several releases the value of the last one loaded remains, and `commit` applies that
    // one.
    sendFeedback_ = description.os.sendFeedback;
    if (release->getUpdateMode() == Release::kModeInstall) addInstallationTypes(*build);
    loadBuild(build, kReleaseBuild, *configSource_);
    patches_.loadReleasePatches(build);
}

void BuildLoader::loadAddon(Addon& addon, ReleasePtr& concerned) {
    LogLine(3) << "DEBUG: BuildLoader: visit addon " << addon.getId();
    auto applicable = std::find_if(releases_.begin(), releases_.end(),
                                   [&](const ReleasePtr& release) { return addon.applicableTo(*release); });
    // An addon that fits none of the loaded releases is passed over without an error. One that
    // fits several goes to the first in visiting order.
    if (applicable == releases_.end()) return;
    concerned = *applicable;
    BuildPtr build = addon.getBuilds().getBestBuild(Opsys());
    if (!build) {
        LogLine(2) << "Addon " << addon.getId() << " have no build for current OS";
        return;
    }
    LogLine(2) << "Attach addon " << addon.getId() << " to release " << *concerned;
    // The build is put under its release first, because the packages and the lazy source ask the
    // build for its release later on.
    build->changeParent(concerned);
    attachDescription(build);
    // A lazy addon gets a source of its own, while an ordinary one shares the loader's source with
    // the releases.
    if (addon.isLazy())
        loadBuild(build, kLazyAddonBuild, lazyAddonSource(build));
    else
        loadBuild(build, kAddonBuild, *configSource_);
}

void BuildLoader::attachDescription(const BuildPtr& build) {
    auto guard = std::make_shared<ProductInf3FileGuard>(fetcher_, build->getConfig());
    // The guard joins the list before the parse. If the parse throws, a guard is thus still there
    // to check, when the list is dropped during that failure, whether the description was
    // replaced.
    guards_.push_back(guard);
    auto description =
        std::make_shared<BuildInfFile>(guard->getLocalPath(), guard->content(), build->getConfig(), reading_);
    // The description's MD5 was made meanwhile: a build whose description has none is not loaded,
    // and no guard is kept for it.
    try {
        guard->getMd5();
    } catch (const error&) {
        guards_.pop_back();
        throw;
    }
    build->clearBootstrapper();
    build->setDescription(description);
}

SourceConfigLazyAddon& BuildLoader::lazyAddonSource(const BuildPtr& build) {
    // The reference is to the map's slot, created empty on the first request for a build, so the
    // assignment below stores the new source for later calls.
    std::shared_ptr<SourceConfigLazyAddon>& source = lazySources_[build];
    if (!source) {
        source = std::make_shared<SourceConfigLazyAddon>(repository_, build->getRelease());
        // Its packages must outlive the loader: the run's source list keeps it.
        sources_.append(source);
    }
    return *source;
}

void BuildLoader::addInstallationTypes(const Build& build) {
    components_.instTypes.addTypesOf(build, build.getBuildInfFile().installationTypes);
}

void BuildLoader::loadBuild(const BuildPtr& build, Kind kind, Source& source) {
    loadComponents(build, kind, source);
    addBuildLevelData(build, kind, source);
}

std::vector<Package*> BuildLoader::addPackages(PackageOwners& packages, Source& source, const BuildPtr& build) {
    std::vector<Package*> taken;
    for (std::unique_ptr<Package>& owned : packages) {
        // The plain pointer is noted before ownership moves to the source, since `owned` cannot be
        // relied on afterwards.
        Package* package = owned.get();
        if (auto* windows = dynamic_cast<WinPackage*>(package)) {
            windows->setBuild(build.get());
            windows->setRelease(build->getRelease().get());
        }
        // A package the source does not take is left out of the result, so components and
        // bootstrappers list accepted packages only.
        if (source.addPackage(std::move(owned))) taken.push_back(package);
    }
    // The list is left for the rest of the run: its room goes too.
    packages = PackageOwners();
    return taken;
}

void BuildLoader::addBuildLevelData(const BuildPtr& build, Kind kind, Source& source) {
    // Not const, because `addPackages` empties the package lists of the description as it hands
    // them over.
    BuildInfFile& description = *build->getDescription();
    if (description.os.bootstrapperElement) {
        build->setBootstrapper(addPackages(description.os.bootstrapperPackages, source, build));
        build->readBootstrapperActions(elementOf(description.os.bootstrapperElement), build->getRelease()->getId());
    }
    build->setGpgCheck(description.os.gpgcheck);
    build->setGpgPublicKey(description.os.gpgPublicKey);
    // A lazy addon's download sources are not added at load time; `LazyAddonProcessor` adds them
    // once one of its components is to be installed.
    if (kind != kLazyAddonBuild) sources_.addBuildSources(fetcher_, build);
    addSourceListData(description, kind);
    build->setUninstallSupport(description.os.uninstallSupport);
    build->setExaminations(locatedExaminations(description.os.examinations, locationOf(description)));
    // The results are dropped on purpose: these packages belong to no single component and need
    // only be in the source.
    addPackages(description.updatesPackages, source, build);
    addPackages(description.thirdpartyPackages, source, build);
    addPackages(description.extCatalogPackages, source, build);
}

void BuildLoader::addSourceListData(const BuildInfFile& description, Kind kind) {
    preferredPackageNames().insert(description.preferredPackages.begin(), description.preferredPackages.end());
    removablePackages_.insert(description.removablePackages.begin(), description.removablePackages.end());
    PortsConfig& ports = sources_.getPortsConfig();
    for (const std::string& name : description.forceRemovePackages)
        if (std::find(ports.firstList().begin(), ports.firstList().end(), name) == ports.firstList().end())
            ports.firstList().push_back(name);
    // The address is put together from the first source, the description's directory and its
    // updates directory. With the source "S/", the description "p/x/d.inf3" and the updates
    // directory "u" it becomes "S/p/x/u/ports.tgz".
    const std::string& source = description.sourceName;
    const std::string directory = source.substr(0, std::min(source.size(), source.find_last_of("\\/")));
    const std::string mainSource = fetcher_.getSources().empty() ? "" : fetcher_.getSources().front();
    // The descriptions carry no port version: the first location stays.
    sources_.setPortsUrl(mainSource + directory + "/" + description.updatesDir + "/ports.tgz", "");
    for (const auto& [name, options] : description.packageOptions) ports.mergePortOptions(PortOptions{name, options});
    if (kind == kReleaseBuild) sources_.setNativeRepositoryData(description.os.repodata);
    if (!description.os.templateSuffix.empty())
        ports.setOsTemplateName(description.os.templateSuffix);
    else
        LogLine(2) << "Warning: ez_template_suffix is NOT defined in  " << description.sourceName;
    if (!description.os.yumSource.empty()) {
        const std::string& held = sources_.getNativeManagerMinimalVersion();
        // The highest minimal version wins, together with the source that came with it. After
        // 3.2.0 a description asking for 3.1.0 or again for 3.2.0 changes nothing; no version held
        // yet counts as 0.0.0.
        if (Version(description.os.yumMinimalVersion) > Version(held.empty() ? "0.0.0" : held)) {
            sources_.setNativeManagerSource(description.os.yumSource);
            sources_.setNativeManagerMinimalVersion(description.os.yumMinimalVersion);
        }
    }
    // Amounts add up across descriptions: 100 and then 50 for the same path make 150.
    for (const auto& [path, amount] : description.diskUsage) components_.diskUsage[path] += amount;
}

// The pointer leads into a vector, so it holds only until the next component is appended.
// `loadComponents` appends only when nothing was found, and so uses no stale pointer.
BuildLoader::Loaded* BuildLoader::findLoaded(const std::string& id) {
    auto found = loadedIndex_.find(id);
    return found == loadedIndex_.end() ? nullptr : &loaded_[found->second];
}

void BuildLoader::loadComponents(const BuildPtr& build, Kind kind, Source& source) {
    BuildInfFile& description = *build->getDescription();
    LogLine(3) << "Load components from build " << description.sourceName;
    LogLine(3) << "Debug: from inf " << description.components.size() << " components";
    for (const BuildInfFile::ComponentPtr& record : description.components) LogLine(3) << record->name;
    const std::string location = locationOf(description);
    for (const BuildInfFile::ComponentPtr& record : description.components) {
        if (record->name == BuildInfFile::kIncludeName) {
            // An include entry ends the load either way, by the fetch's own error or by the one
            // thrown after it.
            fetcher_.fetch(description.includedPath(*record), "");
            throw error() << kIncludeFailure;
        }
        if (lumenforgeSelected_ && description.product.id == "quorl" && record->name == "lumenforge") {
            LogLine(3) << "Skip component " << record->name << " by some hack";
            continue;
        }
        Loaded* existing = findLoaded(record->name);
        // The id alone decides here, not the product. A release build leaves a component that is
        // already loaded as it is, while an addon build puts its own in the same place, which
        // keeps the order and the index valid.
        if (kind == kReleaseBuild && existing) {
            LogLine(2) << "Skip component " << existing->component->id
                       << " - it is already come from <include> product";
            continue;
        }
        ZoComponentPtr component = makeComponent(build, kind, source, *record, location);
        // From here on the record's texts have been moved away, so the code below takes the id
        // from the component. The plain flag read at the end of the loop is still intact.
        if (!component) continue;
        if (existing) {
            LogLine(2) << "Overwrite component " << component->id << " with component from <include>";
            existing->component = component;
        } else {
            loadedIndex_.emplace(component->id, loaded_.size());
            loaded_.push_back({component, false});
        }
        component->denyImplicitRemoval = record->denyImplicitRemoval;
    }
    // Each record went into its component or was passed over: the description keeps none for
    // the rest of the run.
    description.components.clear();
    description.components.shrink_to_fit();
    LogLine(3) << "Debug: after create ZoComponent objects: " << loaded_.size() << " components";
    for (const Loaded& entry : loaded_) LogLine(3) << entry.component->id;
    // Added after the components went in, so `commit` reads the groups of fully loaded builds
    // only. The groups stay in the description; just the component records were dropped.
    builds_.push_back(build);
}

ZoComponentPtr BuildLoader::makeComponent(const BuildPtr& build, Kind kind, Source& source,
                                          BuildInfFile::component_t& record, const std::string& location) {
    // The record is the loader's to take: its texts and lists move into the component.
    auto component = std::make_shared<ZoComponent>(build, std::move(record.name), std::move(record.description),
                                                   std::move(record.environment), std::move(record.keyPackageSets));
    // This link is what `LazyAddonProcessor` goes by; a component without it is ignored there.
    if (kind == kLazyAddonBuild) component->lazyAddon = build;
    // Tested before the packages are handed over, so a component that does not fit this machine
    // leaves none of them in the source.
    if (!component->matchesEnvironment()) {
        LogLine(2) << "Skip component " << component->id << " because incompatible environment";
        return nullptr;
    }
    component->requiredComponents = std::move(record.requiredComponents);
    component->hardwiredWith = std::move(record.hardwiredWith);
    component->conflicts = std::move(record.conflicts);
    component->legacy = record.legacy;
    component->secondFormat = record.secondFormat;
    component->uninstallSupport = record.uninstallSupport;
    // The loader's option to show hidden components overrides the description's flag.
    component->hidden = record.hidden && !showHiddenComponents_;
    component->showInstalledHidden = record.showInstalledHidden;
    const BuildInfFile& description = build->getBuildInfFile();
    // Without a template suffix in the description the component gets no template names, not even
    // those it lists itself.
    if (!description.os.templateSuffix.empty())
        component->templates = templateNames(description, component->id, std::move(record.templates));
    component->portOptions = std::move(record.portOptions);
    component->extraPackages = std::move(record.extraPackages);
    component->packagesToRemove = std::move(record.packagesToRemove);
    component->examinations = locatedExaminations(std::move(record.examinations), location);
    component->classes.insert(std::make_move_iterator(record.classes.begin()),
                              std::make_move_iterator(record.classes.end()));
    component->packages = addPackages(record.packages, source, build);
    component->bootstrapperPackages = addPackages(record.bootstrapperPackages, source, build);
    if (record.bootstrapperElement)
        Bootstrapper::readActions(component->bootstrapperActions, elementOf(record.bootstrapperElement), component->id);
    if (record.settingsElement) params_.loadSettings(component.get(), elementOf(record.settingsElement));
    return component;
}

// --- Commit ---

ZoComponentPtr BuildLoader::takeMember(const std::string& name, const std::string& productId) {
    // The index knows ids only, so the list is searched for the id and product together. The mark
    // set here keeps `commit` from adding the component at the top level as well.
    for (Loaded& entry : loaded_) {
        if (entry.component->id != name || entry.component->getProductId() != productId) continue;
        entry.placed = true;
        return entry.component;
    }
    return nullptr;
}

std::shared_ptr<ZoGroup> BuildLoader::makeGroup(const BuildInfFile::group_t& record, const BuildPtr& build) {
    // A build without a release or product gives an empty id, which then matches only components
    // whose product id is empty too.
    const std::string productId =
        build->getRelease() && build->getRelease()->getProduct() ? build->getRelease()->getProduct()->getId() : "";
    if (record.radio) {
        auto group = std::make_shared<ZoRadioGroup>(record.name, record.description, build);
        group->defaultComponent = record.defaultComponent;
        // The flag, not the number of rules, turns the restriction on, so a rule set that is
        // present but empty still restricts switching.
        if (record.hasSwitchRules) {
            group->restrictSwitches = true;
            for (const auto& [from, to] : record.switchRules) group->addSwitchRule(from, to);
        }
        for (const std::string& member : record.members) {
            if (ZoComponentPtr component = takeMember(member, productId))
                group->addComponent(component);
            else
                LogLine(3) << "components group warning: unable to find specified component " << member << " for group "
                           << record.name << ", ignore";
        }
        // A radio group returns here, so nested groups are followed for plain groups only.
        return group;
    }
    auto group = std::make_shared<ZoSubGroup>(record.name, record.description, build);
    for (const std::string& member : record.members) {
        if (ZoComponentPtr component = takeMember(member, productId))
            group->children.push_back(component);
        else
            LogLine(3) << "Components grouping warning: unable to find component with name " << member << " for group '"
                       << record.name << "'";
    }
    // Nested groups are built by recursion and come after the direct members.
    for (const BuildInfFile::group_t& sub : record.subGroups) group->children.push_back(makeGroup(sub, build));
    return group;
}

void BuildLoader::commit() {
    LogLine(3) << "DEBUG: BuildLoader::commit() entry";
    // The groups must be built first, since that marks their members as placed. With a, b and c
    // loaded and a group G holding b, the tree receives a, c and then G.
    for (const BuildPtr& build : builds_)
        for (const BuildInfFile::group_t& record : build->getBuildInfFile().componentGroups)
            groups_.push_back(makeGroup(record, build));
    for (const Loaded& entry : loaded_)
        if (!entry.placed) components_.nodes.push_back(entry.component);
    // A group can end up empty when none of its members was loaded; it is then left out of the
    // tree.
    for (const std::shared_ptr<ZoGroup>& group : groups_)
        if (!group->isEmpty()) components_.nodes.push_back(group);
    for (const std::string& name : removablePackages_) repository_.addRemoverFor(name);
    if (releases_.empty()) LogLine(0) << "Warning: no any release selected!";
    LogLine(2) << "BuildLoader: " << releases_.size() << " releases processed";
    setFeedbackAllowed(sendFeedback_);
    // What was loaded served the making of the tree only; a loader may be kept to the run's end.
    loaded_ = std::vector<Loaded>();
    loadedIndex_ = std::unordered_map<std::string, std::size_t>();
    // Set last, so that an exception in any step above still brings the destructor's warning.
    committed_ = true;
}

// --- LazyAddonProcessor ---

LazyAddonProcessor::LazyAddonProcessor(Repository& repository, const FileFetcher& fetcher, SourceList& sources,
                                       SystemSpecificConfigurator* configurator)
    : repository_(repository), fetcher_(fetcher), sources_(sources), configurator_(configurator) {
    LogLine(3) << "DEBUG: Determining components that need to be obtained from additional repositories...";
}

void LazyAddonProcessor::visit(ZoComponent& component) {
    BuildPtr build = component.lazyAddon.lock();
    if (!build) return;
    // The entry is created as false even if nothing is requested, so that `switchSources` also
    // learns of addons whose sources may have to go. One component to be installed is enough:
    // requests of none, install, none leave it true.
    bool& needed = needed_[build];
    if (component.getRequest() == REQ_INSTALL) needed = true;
}

// The switch waits for destruction because only after the last visit is it known which addons are
// needed. Let the processor go out of scope before relying on the sources.
LazyAddonProcessor::~LazyAddonProcessor() {
    try {
        switchSources();
    } catch (const error& failure) {
        LogLine(1) << "Warning: the sources of the additional components could not be switched: " << failure.text();
    } catch (const std::exception& failure) {
        LogLine(1) << "Warning: the sources of the additional components could not be switched: " << failure.what();
    }
}

void LazyAddonProcessor::switchSources() {
    // Gathered before the loop below, which adds to and drops from the same source list. The plain
    // pointers serve for comparison only.
    std::set<const Build*> active;
    for (const SourceList::SourcePtr& source : sources_.getSources())
        if (auto* download = dynamic_cast<SourceDistQuorl*>(source.get())) active.insert(download->getBuild().get());
    bool changed = false;
    for (const auto& [weakBuild, needed] : needed_) {
        BuildPtr build = weakBuild.lock();
        if (!build) continue;
        // Sources change only where need and state differ: needed but inactive adds them, active
        // but not needed drops them, and the other two cases leave the list alone.
        const bool isActive = active.count(build.get()) != 0;
        if (needed && !isActive) {
            LogLine(3) << "DEBUG: activating repositories from " << *build << ".";
            sources_.addBuildSources(fetcher_, build);
            changed = true;
        } else if (!needed && isActive) {
            LogLine(3) << "DEBUG: deactivating repositories from " << *build << ".";
            sources_.dropBuildSources(build);
            changed = true;
        }
    }
    // Reconfiguring happens at most once, after the last switch, and not at all if nothing changed
    // or no configurator was given.
    if (!changed || !configurator_) return;
    LogLine(2) << "Info: dynamic components selection was changed, reconfiguring sources.";
    configurator_->reconfigureSources();
}
