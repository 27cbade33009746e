// `PkgManager`: the package-level dependency resolver. It extends a list of start packages, in
// place, into the necessary list: every package to install so that each requirement of each
// listed package is met, plus dummy removers for installed packages that must go. Packages that
// cannot be used go to the black list with a `Reason`; black-listing in the middle of a pass
// restarts the resolution from the start packages. The steps of a resolution are declared in
// pkg_manager_steps.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "packages/package.h"
#include "packages/resolver_reason.h"
#include "packages/resolver_records.h"

class PkgManagerSteps;
class Repository;

class PkgManager {
public:
    // Thrown when a package was black-listed in the middle of a pass; caught by the driver.
    using unhappy = ResolverUnhappy;
    using BlackList = PackageMap<ReasonPtr>;

    // Takes a copy of `necessary` (the start packages) as the start copy; level 1, os arch empty.
    // `repository` and `necessary` must outlive the resolver; `necessary` is extended in place.
    PkgManager(Repository& repository, PackageList& necessary, const ResolverOptions& options);
    ~PkgManager();

    PkgManager(const PkgManager&) = delete;
    PkgManager& operator=(const PkgManager&) = delete;

    // --- Configuration ---

    // Appends to the requested list.
    void addStartPackages(const PackageList& packages);
    void setOsArch(const std::string& osArch);
    const std::string& getOsArch() const;
    // Below 5 undecided requirements are deferred; at 5 or above their owner is black-listed.
    void setLevel(int level);
    int getLevel() const;

    // --- Resolution ---

    // Black-lists every package with a requirement nothing resolves. Raises
    // "err_deps_resolve_build" when a requested package is among them.
    void blackListUnresolved();
    // Extends the necessary list until every requirement is met, restarting after each
    // black-listing, at most the pass limit times (the repository's package count, at least 3).
    // Predictive: pass 0 resolves only the last start package. Raises error (3,0,0,2) for an
    // empty list, (5,1,1,3) "err_bad_deps" when every pass restarted, "err_deps_nochance" when the
    // predictive package was black-listed, and the errors of the steps. On failure the list holds
    // what the failed pass left.
    void findNecessaryPackages(bool predictive);

    // --- One package at a time (the installer forms its install groups so) ---

    // Adds `package` to the necessary list and then the providers of its requirements, with the
    // consequences for installed packages (removers among them). At level 5 a requirement that
    // cannot be settled black-lists its owner. Raises `unhappy` after a black-listing, and the
    // errors of the steps.
    void findRequiredFor(Package* package);
    // Empties the necessary list and forgets the requirements settled so far, so that the next
    // findRequiredFor starts afresh; the black list stays.
    void forgetResolved();

    // --- Results ---

    // Zeroes `statistics` and counts the necessary list.
    void calcStatistics(ResolverStatistics& statistics) const;
    // The dependency report of the collected problems (logged too); at most three problems in
    // the text, then a pointer to the log file.
    std::string reportProblems() const;
    // The black-listed packages with their reasons.
    const BlackList& getBlackList() const;
    // The explanations of black-listed requested packages, in the order they were found.
    const std::vector<std::string>& getProblems() const;
    const PackageList& getNecessary() const;
    const ResolverCounters& getCounters() const;

private:
    std::unique_ptr<PkgManagerSteps> steps_;
};
