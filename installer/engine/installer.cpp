// The run of an installation: finding and checking the package set, the download, the
// bootstrapper sequences around the packages, and the Windows form's installation of one group.
#include "installer/engine/installer.h"

#include <tinyxml.h>
#include <boost/format.hpp>

#include <map>
#include <typeinfo>
#include <utility>
#include <vector>

#include "packages/dependency.h"
#include "packages/package_description.h"
#include "packages/pkg_manager.h"
#include "packages/repository.h"
#include "installer/catalog/build.h"
#include "installer/components/component_manager.h"
#include "installer/engine/bootstrapper.h"
#include "installer/engine/package_action.h"
#include "installer/engine/packages_under_way.h"
#include "installer/error_report/error_report.h"
#include "installer/run/progress.h"
#include "installer/sources/source_list.h"
#include "installer/sources/update_source.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/regexp.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// Runs `body`; whichever way it ends, the collected report text goes out headed by `headline`,
// unless a stop was asked meanwhile: a package cut short by the stop failed because of it.
template <typename Body>
void reportingFailures(const std::string& headline, Body body) {
    // The work sits in a destructor so that it happens both on a normal return and while an
    // exception unwinds, without catching it. The headline is held by reference, so the caller's
    // string must live until the call ends; a temporary argument does.
    struct Sender {
        const std::string& headline;
        ~Sender() {
            if (stopAsked())
                ReportError::drop_report();
            else
                ReportError::send_report(headline);
        }
    } sender{headline};
    body();
}

bool matchesAny(const std::vector<Regexp>& patterns, const std::string& name) {
    // With no patterns the answer is false, so an empty hold list holds nothing.
    for (const Regexp& pattern : patterns)
        if (pattern.match(name)) return true;
    return false;
}

// The Windows package `package` is, or null. Nearly every package of a run is one: the exact-type
// test spares the general cast, which costs more per package than the rest of the source table.
WinPackage* asWinPackage(Package* package) {
    // The static_cast is valid because the type is exactly WinPackage; a class derived from it
    // fails this test and takes the general cast below. The pointer must not be null.
    if (typeid(*package) == typeid(WinPackage)) return static_cast<WinPackage*>(package);
    return dynamic_cast<WinPackage*>(package);
}

bool isWindowsPackage(const Package& package) {
    return dynamic_cast<const WinPackage*>(&package) || dynamic_cast<const ExtCatalogPackage*>(&package);
}

}  // namespace

Installer::Installer(Repository* repository, ComponentManager* componentManager,
                     SystemSpecificConfigurator* configurator, const InstallerSettings& settings)
    : repository_(repository), componentManager_(componentManager), configurator_(configurator), settings_(settings) {
    LogLine(3) << "Installer::Installer: create ProductsProgress";
    productsProgress_ = std::make_unique<ProductsProgress>();
}

Installer::~Installer() = default;

void Installer::checkPackageSet(const std::list<std::string>& holdPatterns) {
    LogLine(1) << "Check package set before installation";
    // The patterns are compiled once here, as each package may be matched against them several
    // times.
    std::vector<Regexp> held;
    for (const std::string& pattern : holdPatterns) held.emplace_back(pattern);

    for (Package* package : packageList_) {
        if (package->getType() == Package::kTypeSystem) continue;
        for (const DependencyPtr& obsolete : package->getObsoletes()) {
            // File entries are passed over because the hold patterns are matched against package
            // names.
            if (obsolete->isFile()) continue;
            const std::string name = obsolete->getName();
            if (!matchesAny(held, name)) continue;
            LogLine(1) << "Package " << name << " cannot be removed"
                       << " because its name matches with one from holded packages regexpr list";
            throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportNone)
                << (messageFormat("err_rmhold") % name);
        }
        // Without an installed package of this name there is nothing to downgrade or replace, so
        // the two checks below do not apply.
        Package* installed = repository_->findInstalledPackage(package->getPooledName());
        if (!installed) continue;
        // This comes before the hold check, so a held package at 2.0 with 1.5 in the list is
        // refused as a downgrade, not as a held replacement.
        if (package->getVersion() < installed->getVersion()) {
            LogLine(1) << "Package " << *package << " is within installation list\nbut newer package " << *installed
                       << " is already installed in system.";
            throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << (messageFormat("err_downgrade") % package->getName());
        }
        // Older versions have already been refused, so this stops newer ones: with 2.0 installed
        // and held, 2.1 is refused while 2.0 itself passes and can be installed again.
        if (matchesAny(held, installed->getName()) && !(package->getVersion() == installed->getVersion())) {
            LogLine(1) << "Package " << *installed << " can't be upgraded"
                       << "  because installed package " << *installed
                       << " is holded (it's name matches with hold list regexpr).";
            throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportNone)
                << (messageFormat("err_hold_replace") % installed->toString());
        }
    }
}

void Installer::install(bool installSystemOnly) {
    downloadPackages();
    installDownloaded(installSystemOnly);
}

void Installer::installDownloaded(bool installSystemOnly) {
    // This return makes install() a pure download when the settings ask for one: no sequence runs
    // and no package is touched.
    if (settings_.downloadOnly) return;

    // The stage is announced with a count of 1 for the starting step; installPackages announces it
    // again with the length of its install list.
    Progress::stage(4, 1);
    progressStep("install_start", translate("installling_pkgs"));
    if (!installSystemOnly) installPrep();
    // The failure actions belong to the packages alone: "prep" runs before this block and "post"
    // after it, so an error from either does not trigger them. Exceptions of types other than
    // error also pass by without them.
    try {
        installPackages(packageList_, installSystemOnly);
    } catch (const error&) {
        LogLine(3) << "DEBUG: Bootstrapper::performPkgsFailureActions";
        Bootstrapper::performPkgsFailureActions(*componentManager_, repository_->macros());
        // Rethrows the package error itself, so the caller learns why the installation failed.
        // Should the failure actions throw, their exception would leave in its place.
        throw;
    }
    if (!installSystemOnly) installPost();
    LogLine(1) << "Install command successfully completed";
}

bool Installer::installPrep() {
    LogLine(3) << "installPrep: Perform PREP actions";
    // A false result is turned into an exception, so the returned true carries no extra
    // information and an override should also throw to stop the run.
    if (!Bootstrapper::performActions(*componentManager_, "prep", repository_->macros()))
        throw error(kErrorSystem, kAgainUnset, kStateUnsure, kSupportMaybe) << translate("err_prep_actions_failed");
    return true;
}

bool Installer::installPost() {
    LogLine(3) << "installPost: Perform POST actions";
    // By now the groups are installed and recorded in the repository; a failure here reports an
    // error but takes none of them back.
    if (!Bootstrapper::performActions(*componentManager_, "post", repository_->macros()))
        throw error(kErrorSystem, kAgainUnset, kStateUnsure, kSupportMaybe) << translate("err_post_actions_failed");
    return true;
}

void Installer::downloadPackages() {
    // Registration comes first so that the progress record knows its packages and counts as
    // started before the fetching begins.
    registerProgress();
    repository_->downloadPackages(packageList_);
}

void Installer::registerProgress() {
    // The packages already on the system and the dummies that only carry requirements are never
    // installed: counted, they would hold their release below its end.
    for (const Package* package : packageList_) {
        // The test goes by type alone, so a dummy that stands for a removal is left out of the
        // count as well.
        if (package->getType() == Package::kTypeSystem || package->getType() == Package::kTypeDummy) continue;
        const auto* windows = dynamic_cast<const WinPackage*>(package);
        const Build* build = windows ? windows->getBuild() : nullptr;
        // Three cases end in a null release and are counted as common packages: a package that is
        // not a WinPackage, one without a build, and a build without a release.
        if (const std::shared_ptr<Release> release = build ? build->getRelease() : nullptr)
            productsProgress_->add_package(package->getName(), release);
        else
            productsProgress_->add_common_package(package->getName());
    }
    // Set even when no package was registered, so an empty list also counts as started.
    productsProgress_->set_started(true);
}

InstallWin::InstallWin(Repository* repository, ComponentManager* componentManager,
                       SystemSpecificConfigurator* configurator, SourceList* sourceList,
                       const InstallerSettings& settings)
    : Installer(repository, componentManager, configurator, settings), sourceList_(sourceList) {}

PackageList& InstallWin::findPackagesToInstall() {
    buildSourceTable();
    progressStep("searching_need_pkgs", translate("searching_need_pkgs"));
    componentManager_->getPackagesToInstall(packageList_, *repository_, configurator_.get());
    // Nothing selected means nothing to resolve, and the empty list is a valid result. The
    // returned reference is the member itself, so a caller's change to it changes what is later
    // downloaded and installed.
    if (packageList_.empty()) return packageList_;
    repository_->resolveRequires();

    // The resolver is given packageList_ itself and completes it in place; the selected packages
    // are its starting point.
    PkgManager resolver(*repository_, packageList_, settings_.resolver);
    // The architecture comes from the base component's build. Without a base component or a build
    // the resolver keeps its own setting.
    if (ZoComponent* base = componentManager_->getBaseComponent(""); base && base->getBuild())
        resolver.setOsArch(base->getBuild()->getOsArch());
    try {
        resolver.blackListUnresolved();
        resolver.findNecessaryPackages(false);
    } catch (error& failure) {
        // When the resolver recorded no problems there is nothing to explain, and the error goes
        // on unchanged.
        if (resolver.getProblems().empty()) throw;
        failure.addFooter(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportNeeded);
        failure.pushMessage() << resolver.reportProblems();
        failure.addTag(0);
        // The error was caught by non-const reference, so this rethrow carries the footer, message
        // and tag added above.
        throw;
    }
    return packageList_;
}

// Indexes the sources first and then looks each package up once, instead of searching the source
// list again for every package.
void InstallWin::buildSourceTable() {
    // The key holds the build's address, not its contents: a package finds its source only when
    // both refer to the same Build object. The raw pointers are not kept after this call.
    std::map<std::pair<const Build*, char>, Source*> table;
    for (const auto& source : sourceList_->getSources()) {
        auto* served = dynamic_cast<SourceQuorl*>(source.get());
        if (!served) continue;
        const Build* build = served->getBuild().get();
        // When two sources share a build and type letter, the later one in the list wins. A source
        // without a build lands under a null key, which no lookup uses because packages without a
        // build are skipped below.
        table[{build, served->getType()}] = served;
        LogLine(3) << "DEBUG: quorl source table: " << static_cast<const void*>(build) << " type " << served->getType()
                   << " pointer to object " << static_cast<const void*>(served);
    }
    for (Package* package : repository_->getPackages()) {
        WinPackage* windows = asWinPackage(package);
        if (!windows || !windows->getBuild() || !package_description::hasDescribedFile(*windows)) continue;
        auto found = table.find({windows->getBuild(), windows->getType()});
        // A package with no matching entry keeps whatever source it already had.
        if (found == table.end()) continue;
        LogLine(3) << "DEBUG: set quorl source " << static_cast<const void*>(found->second) << " for " << *package;
        package->setSource(found->second);
    }
}

void InstallWin::installPackagesGroup(const Group& group) {
    if (!group.empty())
        LogLine(3) << "InstallWin::installPackagesGroup: first package filename: " << group.front()->getFileName();
    // Packages are handled in group order, and an exception from one leaves those after it
    // untouched.
    for (std::size_t index = 0; index < group.size(); ++index) {
        const Package& package = *group[index];
        if (isWindowsPackage(package)) {
            // The word and the headline are worked out before the actions run, from the state
            // before this group. The repository is updated after the whole group, so twins new to
            // the machine both get "install"; the second does not see the first as installed.
            const std::string word = actionWord(package);
            reportingFailures(packageMessage(package), [&] { runPackageActions(package, word); });
        }
        // A dummy that obsoletes something has no files to install; its effect is to run the
        // obsoleted package's own removal. If that package is no longer installed, nothing
        // happens.
        if (package.getType() == Package::kTypeDummy && package.getObsolete(0)) {
            Package* installed = repository_->findInstalledPackage(PooledString(package.getObsolete(0)->getName()));
            if (installed && isWindowsPackage(*installed)) removePackage(*installed);
        }
    }
}

// With 1.2 installed, a package at 1.2 gives "update", 1.3 gives "upgrade" and 1.1 gives
// "nothing". The word selects the sequence in runPackageActions, so these strings must match the
// sequence names in the packages. The comparisons parallel those in packageMessage; change both
// together.
std::string InstallWin::actionWord(const Package& package) {
    const Package* installed = repository_->findInstalledPackage(package.getPooledName());
    if (!installed) return "install";
    if (package.getVersion() == installed->getVersion()) return "update";
    if (installed->getVersion() < package.getVersion()) return "upgrade";
    return "nothing";
}

std::string InstallWin::packageMessage(const Package& package) {
    const Package* installed = repository_->findInstalledPackage(package.getPooledName());
    const std::string version = package.getVersion().toFullString();
    // Tested first because an installed package would otherwise be compared with the installed
    // record of its own name and be reported as an update.
    if (package.getType() == Package::kTypeSystem)
        return (boost::format("Uninstall of package: %s, Version %s") % package.getName() % version).str();
    if (!installed)
        return (boost::format("Installation of package: %s, Version %s") % package.getName() % version).str();
    if (package.getVersion() == installed->getVersion())
        return (boost::format("Update of package: %s, Version %s") % package.getName() % version).str();
    if (installed->getVersion() < package.getVersion())
        return (boost::format("Upgrade of package: %s, from %s to %s") % package.getName() %
                installed->getVersion().toFullString() % version)
            .str();
    return "nothing";
}

void InstallWin::runPackageActions(const Package& package, const std::string& word) {
    for (Action* action : package.getActions()) {
        auto* sequence = dynamic_cast<ActionsSequence*>(action);
        // Actions that are not sequences, or carry another word, are skipped. The first match is
        // the one performed, since the loop ends with it; a second sequence of the same word would
        // not run.
        if (!sequence || sequence->getSequence() != word) continue;
        // The display name comes from a different base class, which a sequence need not have.
        // Without it the name is empty, nothing is logged, and the error text ends in, for
        // example, "(install: )".
        const auto* described = dynamic_cast<const BaseAction*>(action);
        const std::string displayName = described ? described->getDisplayName() : "";
        if (!displayName.empty()) LogLine(0) << displayName;
        // Must be created before Perform, so that a run killed in the middle has already listed
        // the package.
        PackageUnderWay underWay(package, word, repository_->macros());
        const std::int32_t code = sequence->Perform();
        // Zero alone means success; negative codes fail as positive ones do.
        if (code != 0) {
            // A program that the administrator's Ctrl-C (or the terminal's hang-up) ended with the
            // run fails because of the stop: the stop is what ends the run, not a package failure.
            checkStopBehindProgramFailure(code);
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << (boost::format("The installation of the package '%s' failed with code %d. (%s: %s)") %
                    package.getName() % code % word % displayName);
        }
        // Reached after a zero code only. When an exception leaves the block, the object is
        // destroyed without this call and the package is not marked as succeeded.
        underWay.succeeded();
        return;
    }
}

void InstallWin::removePackage(const Package& installed) {
    LogLine(3) << "DEBUG: The package " << installed << " will be removed from the system.";
    // A package without a "remove" sequence passes through with nothing run. The repository's
    // record is not changed here; updateSystemRepository does that once the group is finished.
    runPackageActions(installed, "remove");
}

std::unique_ptr<Installer> createInstaller(Repository* repository, ComponentManager* componentManager,
                                           SystemSpecificConfigurator* configurator, SourceList* sourceList,
                                           const InstallerSettings& settings) {
    // Callers receive the base type, so they drive the run through Installer's interface without
    // depending on InstallWin.
    return std::make_unique<InstallWin>(repository, componentManager, configurator, sourceList, settings);
}
