/*
 * Forwards each call of the public resolver to the one `PkgManagerSteps` object that holds the
 * lists, settings and counters, so the resolver's users need not include its declaration. Only two
 * calls do more than forward: a whole resolution is wrapped in gathered log writes, and a single
 * package is listed before its requirements are followed.
 */
#include "packages/pkg_manager.h"

#include "packages/pkg_manager_steps.h"
#include "system/log.h"

PkgManager::PkgManager(Repository& repository, PackageList& necessary, const ResolverOptions& options)
    : steps_(std::make_unique<PkgManagerSteps>(repository, necessary, options)) {}

// Defaulted here and not in the header, where `PkgManagerSteps` is only forward-declared:
// `unique_ptr` cannot delete an incomplete type.
PkgManager::~PkgManager() = default;

void PkgManager::addStartPackages(const PackageList& packages) { steps_->addStartPackages(packages); }

void PkgManager::setOsArch(const std::string& osArch) { steps_->setOsArch(osArch); }

const std::string& PkgManager::getOsArch() const { return steps_->getOsArch(); }

void PkgManager::setLevel(int level) { steps_->setLevel(level); }

int PkgManager::getLevel() const { return steps_->getLevel(); }

void PkgManager::blackListUnresolved() { steps_->blackListUnresolved(); }

void PkgManager::findNecessaryPackages(bool predictive) {
    // A resolution logs thousands of lines and waits for nothing: a write per line would cost
    // more than making them.
    LogFileWritesGathered gathered;
    // `gathered` is declared outside the try, so it still covers the call in the handler.
    try {
        steps_->findNecessaryPackages(predictive);
    } catch (...) {
        steps_->logTrialLimitReached();
        throw;
    }
    steps_->logTrialLimitReached();
}

void PkgManager::findRequiredFor(Package* package) {
    // The result is ignored: for a package already listed this returns false, and its requirements
    // are still followed.
    steps_->appendNecessaryPackage(package);
    steps_->findRequiredFor(package);
}

void PkgManager::forgetResolved() { steps_->clearResolved(); }

void PkgManager::calcStatistics(ResolverStatistics& statistics) const { steps_->calcStatistics(statistics); }

std::string PkgManager::reportProblems() const { return steps_->reportProblems(); }

const PkgManager::BlackList& PkgManager::getBlackList() const { return steps_->getBlackList(); }

const std::vector<std::string>& PkgManager::getProblems() const { return steps_->getProblems(); }

const PackageList& PkgManager::getNecessary() const { return steps_->getNecessary(); }

const ResolverCounters& PkgManager::getCounters() const { return steps_->getCounters(); }
