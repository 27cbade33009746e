// The packages a change will install, upgrade and remove: the answer of "--show-packages", the
// console wizard's package page and the package section of the error report. Removals are not in
// the list it is given: they are the installed packages that the listed ones obsolete.
#pragma once

#include <array>

#include "packages/package.h"
#include "installer/report/reporter.h"
#include "system/checked_pointer.h"

class Repository;

class PackagesReporter : public Reporter {
public:
    enum Action { kInstall = 0, kUpgrade = 1, kRemove = 2 };

    // `packages` (the resolver's list of packages to install) and `repository` must outlive
    // `put`. `xml` chooses the XML form instead of the process-wide output mode: the wizard and
    // the error report always want text.
    PackagesReporter(const PackageList* packages, Repository* repository, bool xml);

    // Text: numbered lines by action ("[I]", "[U]", "[R]"), each action's packages in byte order
    // of their names, dummies left out; the no-packages text when no line was numbered. XML:
    // the build packages and the updates and system packages in groups with counters and byte
    // totals. Raises what the package and repository queries raise.
    std::ostream& put(std::ostream& out) const override;

    // The lines of each action (indexed by Action) that the text form lists for `packages`.
    static std::array<int, 3> countLines(const PackageList& packages, Repository& repository);

private:
    checked_pointer<const PackageList> packages_;
    checked_pointer<Repository> repository_;
    bool xml_;
};
