// PkgManagerSteps: the explanations of black-listed packages, the dependency report and the
// statistics of a result.
#include "packages/pkg_manager_steps.h"

#include <sstream>
#include <unordered_set>

#include "packages/necessary_index.h"
#include "packages/repository.h"
#include "packages/resolver_repository.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

std::string printed(const Package& package) { return package.toString(); }

std::string printed(const Dependency& dependency) {
    std::ostringstream text;
    dependency.print(text);
    return text.str();
}

std::string filled(const std::string& key, const std::string& first) { return (messageFormat(key) % first).str(); }

std::string filled(const std::string& key, const std::string& first, const std::string& second) {
    return (messageFormat(key) % first % second).str();
}

// The first file provide of `a` whose path `b` provides too; null when none.
DependencyPtr sharedFile(const Package& a, const Package& b) {
    for (const DependencyPtr& provide : a.getProvides()) {
        if (!provide->isFile()) continue;
        for (const DependencyPtr& other : b.getProvides())
            if (other->isFile() && provide->sameName(*other)) return provide;
    }
    return nullptr;
}

// The first conflicts entry of `a` that `b` satisfies; null when none.
DependencyPtr conflictBetween(const Package& a, const Package& b) {
    for (const DependencyPtr& conflict : a.getConflicts())
        if (b.satisfies(*conflict)) return conflict;
    return nullptr;
}

}  // namespace

void PkgManagerSteps::blackListUnresolved() {
    repository_->refreshCaches();
    LogLine(2) << "Add packages with unresolved deps to blacklist";
    // Copied first: black-listing never changes the map, but the loop must not depend on that.
    Repository::UnresolvedMap unresolved = repository_->getUnresolved();
    for (const auto& [package, dependency] : unresolved)
        addBlackPackage(package, std::make_shared<ReasonUnresolved>(dependency));
}

void PkgManagerSteps::explainProblem(Package* package, ConstPackageSet& visited) {
    FunctionTracer trace("explainProblem for ", *package);
    const ReasonPtr* black = blackReasonOf(package);
    if (!black) {
        LogLine(1) << "There is no explanation for the \"" << package->getName() << "\" package.";
        return;
    }
    visited.insert(package);
    LogLine(1) << "Searching problems for the \"" << package->getName() << "\" package.";
    const Reason* reason = black->get();

    if (const auto* unresolved = dynamic_cast<const ReasonUnresolved*>(reason)) {
        const DependencyPtr& dependency = unresolved->getDependency();
        std::string line = filled("err_dep_from_pkg_unresolved", printed(*package), printed(*dependency));
        LogLine(1) << "    " << line;
        problems_.push_back(line);
        if (dependency->getResolvers().empty()) {
            std::string missing = filled("err_deps_install_build", printed(*dependency), printed(*package));
            LogLine(1) << missing;
            problems_.push_back(missing + "\n");
            return;
        }
        // Copied: explaining further black-lists nothing, but keep the walk independent of it.
        const std::span<const DependencyPtr> listed = dependency->getResolvers();
        DependencyList resolvers(listed.begin(), listed.end());
        for (const DependencyPtr& resolver : resolvers) {
            Package* owner = &resolver->getOwner();
            LogLine(1) << "    The \"" << *owner << "\" package resolves \"" << *dependency << "\".";
            if (!visited.count(owner)) explainProblem(owner, visited);
        }
        return;
    }

    const auto* clash = dynamic_cast<const ReasonClash*>(reason);
    if (!clash) {
        LogLine(1) << "Unknown reason type encountered.";
        return;
    }
    Package& a = clash->getPackage();
    Package& b = clash->getOther();
    std::string text;
    bool downgrade = a.getPooledName() == b.getPooledName() && a.getVersion() < b.getVersion();
    if (downgrade) {
        text += (messageFormat("err_pkg_downgrade") % a.getName() % a.getVersion().toFullString() %
                 b.getVersion().toFullString())
                    .str() +
                "\n";
    } else {
        text += filled("err_pkg_clash", printed(a), printed(b)) + "\n";
        DependencyPtr file = sharedFile(a, b);
        if (file) {
            text += filled("err_pkg_fileconfl", printed(*file)) + "\n";
        } else {
            DependencyPtr conflict = conflictBetween(a, b);
            Package* holder = &a;
            if (!conflict) {
                conflict = conflictBetween(b, a);
                holder = &b;
            }
            if (!conflict) {
                text += ".\n";
            } else {
                text += filled("err_pkg_depconfl", printed(*holder), printed(*conflict)) + "\n";
                Package* sides[2][2] = {{&a, &b}, {&b, &a}};
                for (auto& side : sides) {
                    Package* chosen = side[0];
                    Package* other = side[1];
                    PackageList requirers = repository_->findRequirersOf(chosen);
                    std::unordered_set<const Package*> requiring(requirers.begin(), requirers.end());
                    bool headDone = false;
                    readsWholeList();
                    for (Package* listed : necessary_) {
                        if (!requiring.count(listed)) continue;
                        for (const DependencyPtr& entry : listed->getRequires()) {
                            if (!entry->isSatisfiedByPackage(*chosen) || entry->isSatisfiedByPackage(*other)) continue;
                            if (!headDone) {
                                text += filled("pkg_select_reason", printed(*chosen)) + "\n";
                                headDone = true;
                            }
                            text += filled("pkg_select_depend", printed(*entry), printed(*listed)) + "\n";
                        }
                    }
                }
            }
        }
    }
    LogLine(1) << text;
    problems_.push_back(text);
}

std::string PkgManagerSteps::reportProblems() const {
    std::string head = translate("deps_report_head");
    std::string text = "\n\n" + head + "\n";
    LogLine(1) << "\n\n" << head;
    bool numbered = problems_.size() > 1;
    for (std::size_t i = 0; i < problems_.size(); ++i) {
        std::string number = std::to_string(i + 1);
        if (numbered)
            LogLine(1) << number << ")" << problems_[i];
        else
            LogLine(1) << problems_[i];
        if (i < 3) text += (numbered ? number + ") " : std::string()) + problems_[i] + "\n";
    }
    if (problems_.size() > 3) text += filled("deps_long_report", getLogFilePath()) + "\n";
    return text;
}

std::shared_ptr<const PackageList> PkgManagerSteps::heldEndList() const {
    if (blackBase_ && takenEndList_ && *takenEndList_ == necessary_) return takenEndList_;
    return nullptr;
}

void PkgManagerSteps::calcStatistics(ResolverStatistics& statistics) const {
    // A trial that took the end of a trial of its own holds that trial's list, counted already
    // (the installed packages stay while its caller's call runs).
    if (heldEndList()) {
        statistics = takenEndCounts_;
        return;
    }
    // The index counts entries as they arrive (see NecessaryIndex::add).
    index_->sync(necessary_);
    statistics = index_->statistics();
}
