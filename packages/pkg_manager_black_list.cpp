// PkgManagerSteps: the admission of packages to the necessary list and the black list, with the
// choice of which of two conflicting packages goes.
#include "packages/pkg_manager_steps.h"

#include <tinyxml.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <utility>

#include "packages/packages_error_places.h"
#include "packages/necessary_index.h"
#include "packages/package_description.h"
#include "packages/repository.h"
#include "packages/resolver_repository.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/own_stack.h"
#include "system/version.h"

namespace {

std::string printedDependency(const Dependency& dependency) {
    std::ostringstream text;
    dependency.print(text);
    return text.str();
}

PooledString dependencyName(const Dependency& dependency) {
    if (const DependencyLogical* logical = asLogical(dependency)) return logical->getPooledName();
    return PooledString(dependency.getName());
}

// The debug line of a black-choice trial that failed; out of line, as the trial's frame stands
// below every trial nested in it.
[[gnu::noinline]] void logTrialFailure(const char* label, const error& failure) {
    LogLine(3) << "Resolving " << label << " ends with error: " << failure.text();
}

// Raises the log nesting depth for one trial resolution and lowers it again, whatever happens.
class NestingDepth {
public:
    NestingDepth() { increaseLogNestingDepth(); }
    ~NestingDepth() { decreaseLogNestingDepth(); }
    NestingDepth(const NestingDepth&) = delete;
    NestingDepth& operator=(const NestingDepth&) = delete;
};

// The name hashes of what `package` provides, itself included, sorted. A requirement it satisfies
// has the name, and so the hash, of one of them: a dependant with thousands of requirements is
// checked by a hash each, not by a comparison with every provided dependency.
std::vector<std::uint32_t> providedNameHashes(const Package& package) {
    std::vector<std::uint32_t> hashes;
    for (const DependencyPtr& provided : package.getProvides())
        if (provided) hashes.push_back(provided->hash());
    if (const DependencyPtr self = package.getSelfProvide()) hashes.push_back(self->hash());
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

}  // namespace

// --- Admission -------------------------------------------------------------------------------------

bool PkgManagerSteps::appendNecessaryPackage(Package* package) {
    FunctionTracer trace("appendNecessaryPackage: ", *package, " ~", package->getType());
    // This step's frame stands below every trial nested in the choice of a conflict's loser: the
    // scan and every clash but a conflict are dealt with out of line.
    ClashScan scan;
    scanForClashes(package, scan);
    for (std::size_t position : scan.positions) {
        Package* entry = necessary_[position];
        const Clash clash = clashWith(entry, package, scan);
        if (clash == Clash::ends) return false;
        if (clash == Clash::none) continue;
        blackListClashOfConflict(entry, package);
        if (restartPending_) return false;
    }
    LogLine(3) << *package << " added.";
    necessary_.push_back(package);
    index_->sync(necessary_);
    return true;
}

void PkgManagerSteps::scanForClashes(Package* package, ClashScan& scan) {
    index_->sync(necessary_);
    std::vector<std::size_t>& positions = scan.positions;
    index_->collectPositions(package, positions);
    index_->collectNamePositions(package->getPooledName(), positions);
    for (const PackageList& related : {repository_->findConflictsOf(package), repository_->findConflictersOf(package)})
        for (Package* other : related) index_->collectPositions(other, positions);
    // Obsoleting a listed package (or being obsoleted by one) is a clash as well: both cannot
    // stay installed. Removers are left to their own rule.
    if (!package->isDummyRemover())
        for (const PackageList& related :
             {repository_->findObsoletedBy(package), repository_->findObsoletersOf(package)})
            for (Package* other : related)
                if (!other->isDummyRemover() && index_->contains(other)) {
                    scan.obsoleteRelated.push_back(other);
                    index_->collectPositions(other, positions);
                }
    // A remover clashes with the listed packages of the name it takes away.
    if (package->isDummyRemover()) {
        scan.removedName = PooledString(package->getObsoletes().front()->getName());
        index_->collectNamePositions(scan.removedName, positions);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

PkgManagerSteps::Clash PkgManagerSteps::clashWith(Package* entry, Package* package, const ClashScan& scan) {
    if (entry == package) {
        LogLine(3) << *package << " is already in list, skip.";
        return Clash::ends;
    }
    if (!scan.removedName.empty() && entry->getPooledName() == scan.removedName) {
        LogLine(2) << *package << " - removes " << *entry << " which is already in necessaryList";
        appendBlackPackage(entry, std::make_shared<ReasonClash>(*entry, *package));
        return restartPending_ ? Clash::ends : Clash::none;
    }
    if (entry->getPooledName() == package->getPooledName()) {
        if (entry->getVersion() == package->getVersion()) {
            if (entry->getPooledArch() != package->getPooledArch()) return Clash::none;
            LogLine(3) << *package << " skipped, same name-ver-arch is already in list.";
            return Clash::ends;
        }
        auto clash = std::make_shared<ReasonClash>(*package, *entry);
        LogLine(2) << *package << " - there is another package '" << *entry << "'"
                   << " with same name in necessaryList";
        appendBlackPackage(package->getVersion() < entry->getVersion() ? package : entry, clash);
        return restartPending_ ? Clash::ends : Clash::none;
    }
    if (repository_->conflictsWith(package, entry) || repository_->conflictsWith(entry, package)) {
        LogLine(2) << *package << " - conflicts with " << *entry << " which is already in necessaryList";
        return Clash::conflict;
    }
    if (std::find(scan.obsoleteRelated.begin(), scan.obsoleteRelated.end(), entry) != scan.obsoleteRelated.end()) {
        LogLine(2) << *package << " - obsoletes or is obsoleted by " << *entry << " which is already in necessaryList";
        return Clash::conflict;
    }
    return Clash::none;
}

void PkgManagerSteps::blackListClashOfConflict(Package* entry, Package* package) {
    noteFailure([&] { blackListLoser(selectBlackPackage(entry, package), entry, package); },
                [&] {
                    LogLine(1) << "Unable to install both " << *entry << " and " << *package
                               << " because they conflict with each other.";
                });
}

void PkgManagerSteps::blackListLoser(ClashLoser loser, Package* entry, Package* package) {
    auto clash = std::make_shared<ReasonClash>(*entry, *package);
    switch (loser) {
        case ClashLoser::entry:
            LogLine(2) << "appendNecessaryPackage(): add to black list " << *entry << " by selectBlackPackage().";
            appendBlackPackage(entry, clash);
            break;
        case ClashLoser::package:
            LogLine(2) << "appendNecessaryPackage(): add to black list " << *package << " by selectBlackPackage().";
            appendBlackPackage(package, clash);
            break;
        case ClashLoser::both:
            LogLine(1) << "Can't select which of conflicting packages add to blacklist: " << *entry << " or "
                       << *package << ": adding them both.";
            appendBlackPackage(entry, clash);
            if (!restartPending_) appendBlackPackage(package, clash);
            break;
    }
}

// --- The black list --------------------------------------------------------------------------------

void PkgManagerSteps::addBlackPackage(Package* package, const ReasonPtr& reason) {
    FunctionTracer trace("addBlackPackage ", *package);
    if (isBlackListed(package, false)) {
        LogLine(3) << "already in blacklisted, skip";
        return;
    }
    blackList_->add(package, reason);
    blackenedInPass_.push_back(package);
    stateChanged();
    // The texts are made only for a log that takes them: a ladder of conflicts black-lists
    // thousands of packages in trials.
    if (resolverDebugLogged())
        LogLine(3) << "addBlackPackage: " << package->getFileName() << " (" << package->creationNumber() << ")";
    if (!isRequested(package)) return;

    if (resolverLogReaches(1))
        LogLine(1) << "The requested package \"" << package->getName() << "\" could not be installed: "
                   << reason->text();
    const auto* clash = dynamic_cast<const ReasonClash*>(reason.get());
    if (clash && &clash->getOther() == &clash->getPackage()) throw internalError(internal_errors::kConflictWithItself);
    if (clash && clash->getOther().getPooledName() == package->getPooledName() &&
        clash->getOther().getVersion() > package->getVersion()) {
        LogLine(1) << "Allow to replace build package" << *package << "\n  with newer package " << clash->getOther();
        return;
    }
    // A trial that loses a requested package fails, and its parent keeps nothing of it but the
    // failure: only a failure that is reported is explained, whatever the log takes.
    const bool explained = !blackBase_;
    if (explained) {
        LogLine(2) << "    ---- start dependency problems explanation -----";
        ConstPackageSet visited;
        explainProblem(package, visited);
        LogLine(2) << "    ---- end dependency problems explanation -----";
    }
    if (const auto* unresolved = dynamic_cast<const ReasonUnresolved*>(reason.get()))
        installMessageCheckByName(*unresolved->getDependency());
    if (!explained) {
        // Made where it is kept: an error is copied, not moved (a ladder's trials fail by the
        // thousand).
        auto failure = std::make_unique<error>(kErrorDependencies, 1, 1, 3);
        *failure << package->toString();
        if (!failingByValue_ || resolverDebugLogged()) throw *failure;
        failure_ = std::move(failure);
        return;
    }
    throw error(kErrorDependencies, 1, 1, 3) << (messageFormat("err_deps_resolve_build") % package->toString());
}

void PkgManagerSteps::appendBlackPackage(Package* package, const ReasonPtr& reason) {
    FunctionTracer trace("appendBlackPackage ", *package);
    if (isBlackListed(package, true)) {
        LogLine(3) << " DEBUG: something wrong happened. " << *package << " is already in black list!";
        return;
    }
    BlackList newBlacks;
    blackSamePackages(newBlacks, package, reason);
    for (const auto& [twin, twinReason] : newBlacks)
        if (twin != package) LogLine(2) << "Black list package " << *twin << " too (same name,ver,arch)";

    while (!newBlacks.empty()) {
        // Named copies, not a structured binding: clang 14 cannot capture one in the lambda below.
        Package* black = newBlacks.begin()->first;
        ReasonPtr blackReason = newBlacks.begin()->second;
        LogLine(2) << "Migrating " << *black << " to blacklist ";
        addBlackPackage(black, blackReason);
        if (failure_) return;
        newBlacks.erase(newBlacks.begin());
        const std::vector<std::uint32_t> providedHashes = providedNameHashes(*black);
        std::vector<std::uint32_t> positions;
        for (Package* dependant : repository_->findRequirersOf(black)) {
            const DependencyRange requirements = dependant->getRequires();
            collectRequirementsHashed(*dependant, providedHashes, positions);
            for (const std::uint32_t position : positions) {
                const DependencyPtr& entry = requirements[position];
                if (!entry->isSatisfiedByPackage(*black)) continue;
                bool usable = std::any_of(entry->getResolvers().begin(), entry->getResolvers().end(),
                                          [&](const DependencyPtr& resolver) {
                                              Package* owner = &resolver->getOwner();
                                              return !isBlackListed(owner, true) && !isTwin(owner, black);
                                          });
                if (usable || isBlackListed(dependant, true)) continue;
                newBlacks.emplace(dependant, std::make_shared<ReasonUnresolved>(entry));
                LogLine(2) << "Add package " << *dependant << " to black list"
                           << " because its dependency '" << *entry << "' resolved only by black-listed package "
                           << *black << ".";
            }
        }
    }
    LogLine(2) << "appendBlackPackage: throw unhappy exception";
    logNecessaryList(3, false);
    signalRestart();
}

void PkgManagerSteps::signalRestart() {
    if (!restartsByValue_ || resolverDebugLogged()) throw ResolverUnhappy();
    restartPending_ = true;
}

void PkgManagerSteps::collectRequirementsHashed(const Package& dependant, const std::vector<std::uint32_t>& hashes,
                                                std::vector<std::uint32_t>& positions) {
    positions.clear();
    const DependencyRange requirements = dependant.getRequires();
    if (requirements.size() < kRequirementsHashed) {
        for (std::uint32_t position = 0; position < requirements.size(); ++position)
            if (std::binary_search(hashes.begin(), hashes.end(), requirements[position]->hash()))
                positions.push_back(position);
        return;
    }
    RequirementsByHash& filed = (*requirementsByHash_)[&dependant];
    if (filed.list != requirements.begin() || filed.first != requirements.front().get() ||
        filed.sorted.size() != requirements.size()) {
        filed.list = requirements.begin();
        filed.first = requirements.front().get();
        filed.sorted.clear();
        filed.sorted.reserve(requirements.size());
        for (std::uint32_t position = 0; position < requirements.size(); ++position)
            filed.sorted.emplace_back(requirements[position]->hash(), position);
        std::sort(filed.sorted.begin(), filed.sorted.end());
    }
    const auto byHash = [](const std::pair<std::uint32_t, std::uint32_t>& a,
                           const std::pair<std::uint32_t, std::uint32_t>& b) { return a.first < b.first; };
    for (const std::uint32_t hash : hashes) {
        auto [first, last] = std::equal_range(filed.sorted.begin(), filed.sorted.end(), std::make_pair(hash, 0u), byHash);
        for (; first != last; ++first) positions.push_back(first->second);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

void PkgManagerSteps::blackSamePackages(BlackList& blacks, Package* package, const ReasonPtr& reason) {
    FunctionTracer trace("blackSamePackages for ", *package);
    blacks.emplace(package, reason);
    std::vector<Package*> named(repository_->findByName(package->getPooledName()).begin(),
                                repository_->findByName(package->getPooledName()).end());
    for (Package* twin : named) {
        if (twin == package || !isTwin(twin, package)) continue;
        if (blacks.count(twin)) {
            LogLine(3) << "it is already in newBlacks list, skipping.";
            continue;
        }
        if (isBlackListed(twin, true)) {
            LogLine(3) << "it is already in blackList, skipping.";
            continue;
        }
        ReasonPtr twinReason;
        if (const auto* unresolved = dynamic_cast<const ReasonUnresolved*>(reason.get())) {
            for (const DependencyPtr& entry : twin->getRequires()) {
                if (!entry->equals(unresolved->getDependency())) continue;
                twinReason = std::make_shared<ReasonUnresolved>(entry);
                break;
            }
            if (!twinReason) {
                LogLine(3) << "Debug: package " << *twin << " not black listed!";
                continue;
            }
        } else if (const auto* clash = dynamic_cast<const ReasonClash*>(reason.get())) {
            twinReason = std::make_shared<ReasonClash>(*twin, clash->getOther());
        } else {
            LogLine(3) << "DEBUG: reason is undefined type";
            continue;
        }
        blacks.emplace(twin, twinReason);
        if (resolverDebugLogged())
            LogLine(3) << "DEBUG: blackSamePackages " << *twin << " because \"" << twinReason->text() << "\"";
    }
}

void PkgManagerSteps::blackListMasterAndThrowUnhappy(const DependencyPtr& dependency) {
    FunctionTracer trace("PkgManager::blackListMasterAndThrowUnhappy");
    Package* master = &dependency->getOwner();
    LogLine(2) << "selectBestResolvers(): Can't find solution for '" << *dependency << "' of " << *master << ".";
    if (master->getType() != Package::kTypeDummy) {
        LogLine(2) << "Add " << *master << " to black list";
        noteFailure([&] { appendBlackPackage(master, std::make_shared<ReasonUnresolved>(dependency)); },
                    [&] { LogLine(1) << "Solution for dependency '" << *dependency << "' is not available."; },
                    &failure_);
        if (failure_) return;
    }
    installMessageCheckByName(*dependency);
    throw error(kErrorDependencies, 1, 1, 2)
        << ("Can't find solution for '" + printedDependency(*dependency) + "' of " + master->toString() + ".");
}

void PkgManagerSteps::installMessageCheckByName(const Dependency& dependency) {
    std::span<Package* const> named = repository_->findByName(dependencyName(dependency));
    PackageList packages(named.begin(), named.end());
    for (Package* package : packages) installMessageCheck(package);
}

void PkgManagerSteps::installMessageCheck(Package* package) {
    auto* windows = dynamic_cast<WinPackage*>(package);
    // A description whose text holds no such tag has none: its element is not made (and kept)
    // to find out. A ladder's trials ask of a thousand packages, once each.
    if (!windows || !package_description::mayHaveChild(*windows, "install-message")) return;
    const TiXmlElement* message = windows->getInfoElement().FirstChildElement("install-message");
    if (!message) return;
    LogLine(3) << "install message: " << message->Value() << " (row " << message->Row() << ", column "
               << message->Column() << ")";
    const char* text = message->GetText();
    throw error() << (text ? text : "");
}

// --- Which of two conflicting packages goes ---------------------------------------------------------

namespace {

// The last criterion of a black choice. By creation number, never by address: the same problem
// must give the same answer every run.
ClashLoser earlierMadeLoses(const Package* entry, const Package* package) {
    return package->creationNumber() < entry->creationNumber() ? ClashLoser::package : ClashLoser::entry;
}

}  // namespace

ClashLoser PkgManagerSteps::selectBlackPackage(Package* entry, Package* package) {
    bool entryRequested = isRequested(entry);
    bool packageRequested = isRequested(package);
    if (entryRequested && packageRequested) {
        LogLine(1) << "selectBlackPackage: both packages is requested to be installed";
        return ClashLoser::both;
    }
    if (entryRequested || packageRequested) {
        LogLine(3) << "  selectBlackPackage: package " << *(entryRequested ? entry : package)
                   << " is requested to install";
        return entryRequested ? ClashLoser::package : ClashLoser::entry;
    }
    LogLine(3) << "selectBlackPackage: " << *entry << " or " << *package << ": select with pre-resolving";
    if (!trialsLeft()) {
        LogLine(3) << "  selectBlackPackage: no trials left, compare by index.";
        return earlierMadeLoses(entry, package);
    }
    // Of the first trial's counts only those that decide are kept while the second trial runs:
    // its frame stands below every trial nested in that one.
    ResolverStatistics counts;
    const bool entryStays = runBlackChoiceTrial(entry, package, "fake1", counts);
    const std::uint32_t entryRemovals = counts.totalRemovals;
    const std::uint32_t entryNew = counts.totalNew;
    counts = ResolverStatistics();
    const bool packageStays = runBlackChoiceTrial(package, entry, "fake2", counts);

    if (entryStays != packageStays) {
        LogLine(3) << "  selectBlackPackage: resolving with " << *(entryStays ? package : entry) << " ends with error.";
        return entryStays ? ClashLoser::package : ClashLoser::entry;
    }
    if (!entryStays) {
        LogLine(2) << "selectBlackPackage: both branch of resolving ends with error";
        return ClashLoser::both;
    }
    if (entryRemovals != counts.totalRemovals) {
        bool entryBetter = entryRemovals < counts.totalRemovals;
        LogLine(3) << "  selectBlackPackage: with " << *(entryBetter ? entry : package) << " less packages to remove.";
        return entryBetter ? ClashLoser::package : ClashLoser::entry;
    }
    if (entryNew != counts.totalNew) {
        bool entryMore = entryNew > counts.totalNew;
        LogLine(3) << "  selectBlackPackage: with " << *(entryMore ? entry : package) << " great packages to install.";
        return entryMore ? ClashLoser::entry : ClashLoser::package;
    }
    LogLine(3) << "  selectBlackPackage: compare by index.";
    return earlierMadeLoses(entry, package);
}

namespace {

bool reusingBlackChoiceOutcomes = true;
bool takingOverTrialPasses = true;
bool takingOverTrialEnds = true;

}  // namespace

bool PkgManagerSteps::recordingPasses = true;
bool PkgManagerSteps::reusingContestNotes = true;
bool PkgManagerSteps::reusingTrialOutcomesAcrossStates = true;

void PkgManagerSteps::reuseTrialOutcomesAcrossStates(bool enabled) { reusingTrialOutcomesAcrossStates = enabled; }

bool PkgManagerSteps::keepingNotesOverTakenSteps = true;
bool PkgManagerSteps::followingEndedPasses = true;

void PkgManagerSteps::followEndedPasses(bool enabled) { followingEndedPasses = enabled; }

bool PkgManagerSteps::joiningKeptTrialPasses = true;

bool PkgManagerSteps::keepingTrialEndsWithOutcomes = true;

void PkgManagerSteps::keepTrialEndsWithOutcomes(bool enabled) { keepingTrialEndsWithOutcomes = enabled; }

void PkgManagerSteps::joinKeptTrialPasses(bool enabled) { joiningKeptTrialPasses = enabled; }

bool PkgManagerSteps::reusingKeptContests = true;

void PkgManagerSteps::reuseKeptContests(bool enabled) { reusingKeptContests = enabled; }

void PkgManagerSteps::skipQuestionsOfWholeList(bool enabled) { BaseReads::skippingQuestionsOfWholeList = enabled; }

bool PkgManagerSteps::checkingOutcomesWhenAsked = true;

void PkgManagerSteps::checkOutcomesWhenAsked(bool enabled) { checkingOutcomesWhenAsked = enabled; }

void PkgManagerSteps::keepNotesOverTakenSteps(bool enabled) { keepingNotesOverTakenSteps = enabled; }

void PkgManagerSteps::recordPasses(bool enabled) { recordingPasses = enabled; }

void PkgManagerSteps::reuseContestNotes(bool enabled) { reusingContestNotes = enabled; }

void PkgManagerSteps::reuseBlackChoiceOutcomes(bool enabled) { reusingBlackChoiceOutcomes = enabled; }

void PkgManagerSteps::takeOverTrialPasses(bool enabled) { takingOverTrialPasses = enabled; }

void PkgManagerSteps::takeOverTrialEnds(bool enabled) { takingOverTrialEnds = enabled; }

std::unique_ptr<PkgManagerSteps::BlackChoice> PkgManagerSteps::blackChoiceOf(Package* keep, Package* remove) const {
    // Removers a trial made stay in its copy: the outcome would hold only in that copy.
    if (repository_->packageCount() != blackChoiceOutcomes_->top->packageCount()) return nullptr;
    auto choice = std::make_unique<BlackChoice>(
        BlackChoice{startPackages(), chainBlackDigest(), keep, repository_->packageCount(), osArch_});
#ifndef NDEBUG
    // The digests kept up to date digest the chain's own lists.
    BlackListDigest listed;
    for (const PkgManagerSteps* manager = this; manager; manager = manager->blackBase_)
        manager->blackList_->forEach([&listed](const Package* black, const ReasonPtr&) { listed.add(black); });
    assert(listed == choice->black);
#endif
    choice->black.add(remove);
    return choice;
}

namespace {

// Each trial runs inside the one that made it, a few kilobytes of stack apiece, and a ladder of
// conflicts nests them as deep as it is long: when the stack is nearly used up, the next trial
// runs on a stack of its own, so no ladder outgrows the thread the resolution was asked on. Only
// then: a new thread starts on fresh pages and a heap of its own, each page first touched there.
constexpr std::size_t kTrialStackKeptFree = std::size_t{1} << 20;
constexpr std::size_t kTrialStackReservation = std::size_t{64} << 20;

void runNested(const std::function<void()>& resolution) {
    runWithStackRoom(kTrialStackKeptFree, kTrialStackReservation, resolution);
}

}  // namespace

bool PkgManagerSteps::runBlackChoiceTrial(Package* keep, Package* remove, const char* label,
                                          ResolverStatistics& result) {
    ++counters_->blackChoiceTrials;
    // Held on the heap, not in this frame: the trials of a ladder nest a thousand deep, and each
    // page of stack they take is first touched at a cost of its own.
    std::unique_ptr<BlackChoice> choice;
    if (reusingBlackChoiceOutcomes) choice = blackChoiceOf(keep, remove);
    if (choice) {
        if (const BlackChoiceOutcome* known = knownBlackChoiceOutcome(*choice)) {
            ++counters_->blackChoiceTrialsReused;
            if (known->succeeded) result = known->statistics;
            if (takingOverTrialEnds && keepingTrialEndsWithOutcomes && takesTrialEnds(choice->packageCount))
                if (const std::shared_ptr<const KeptTrialEnd> end = known->end.lock())
                    keepKnownTrialEnd(*end, choice->start, remove);
            return known->succeeded;
        }
    }
    // What decides the choice (the start packages, the black lists around, the repository) stays
    // as it is while the trial runs: the choice is made again after it rather than held by each
    // of a ladder's nested trials.
    const bool keepsOutcome = choice != nullptr;
#ifndef NDEBUG
    const std::unique_ptr<const BlackChoice> asked = std::move(choice);
#endif
    choice.reset();
    std::shared_ptr<const KeptTrialEnd> end;
    const bool succeeded = runBlackChoiceTrialOnce(keep, remove, label, result, end);
    if (!keepsOutcome) return succeeded;
    choice = blackChoiceOf(keep, remove);
    assert(choice && *choice == *asked);
    if (choice) keepBlackChoiceOutcome(std::move(choice), succeeded, result, std::move(end));
    return succeeded;
}

const PkgManagerSteps::BlackChoiceOutcome* PkgManagerSteps::knownBlackChoiceOutcome(const BlackChoice& choice) const {
    for (const BlackChoiceOutcome& known : blackChoiceOutcomes_->known[choice.black.hash()])
        if (known.choice == choice) return &known;
    return nullptr;
}

void PkgManagerSteps::keepBlackChoiceOutcome(std::unique_ptr<BlackChoice> choice, bool succeeded,
                                             const ResolverStatistics& result,
                                             std::shared_ptr<const KeptTrialEnd> end) {
    const std::uint64_t hash = choice->black.hash();
    blackChoiceOutcomes_->known[hash].push_back({std::move(*choice), succeeded, result, end});
    if (!end) return;
    // A choice is met again soon after its trial, if at all: a few ends bound the memory kept.
    constexpr std::size_t kRecentEndsKept = 8;
    std::deque<std::shared_ptr<const KeptTrialEnd>>& recent = blackChoiceOutcomes_->recentEnds;
    recent.push_back(std::move(end));
    if (recent.size() > kRecentEndsKept) recent.pop_front();
}

// Lends a resolver's contest storage to its black-choice trial while the trial lives.
class PkgManagerSteps::ContestRoomLent {
public:
    ContestRoomLent(PkgManagerSteps& lender, PkgManagerSteps& trial) : lender_(lender), trial_(trial) {
        // No contest of the lender runs (a noted one would be consulting its trials).
        assert(!lender_.consultedQuestions_);
        lender_.contestRoom_.swap(trial_.contestRoom_);
    }
    ~ContestRoomLent() { lender_.contestRoom_.swap(trial_.contestRoom_); }
    ContestRoomLent(const ContestRoomLent&) = delete;
    ContestRoomLent& operator=(const ContestRoomLent&) = delete;

private:
    PkgManagerSteps& lender_;
    PkgManagerSteps& trial_;
};

bool PkgManagerSteps::runBlackChoiceTrialOnce(Package* keep, Package* remove, const char* label,
                                              ResolverStatistics& result, std::shared_ptr<const KeptTrialEnd>& end) {
    std::shared_ptr<const PackageList> start = startPackages();
    PackageList list = *start;
    // The running step nearly always ends with the loser black-listed and a restart, which reads
    // none of its questions: it counts as asking about every package instead of noting each
    // question of the trials nested in it (a ladder of conflicts nests them a thousand deep).
    // Marked before the trial is made: the trial notes its questions only in the passes around
    // it that note them one by one.
    if (record_ && inPass_) record_->askedEveryPackage();
    const std::unique_ptr<PkgManagerSteps> made(new PkgManagerSteps(repository_->copy(), list, options(), *this, nullptr, start));
    PkgManagerSteps& trial = *made;
    const ContestRoomLent room(*this, trial);
    NestingDepth depth;
    try {
        startBlackChoiceTrial(trial, keep, remove);
        runNested([&trial] { trial.findNecessaryPackages(false); });
        // A dependency failure noted instead of raised.
        if (trial.failure_) return false;
        end = keepBlackChoiceTrial(trial, list, std::move(start), remove, result);
        return true;
    } catch (const error& failure) {
        if (!isDependencyFailure(failure)) throw;
        if (resolverDebugLogged()) logTrialFailure(label, failure);
        return false;
    }
}

void PkgManagerSteps::startBlackChoiceTrial(PkgManagerSteps& trial, Package* keep, Package* remove) {
    // The trial's first pass makes this pass's steps but where they ask about the package removed;
    // this pass, restarting after the choice, may make the trial's final steps in turn.
    if (passCanBeTakenOver()) {
        trial.following_ = Following{record_.get(), &necessary_, {remove}};
        trial.keepsFinalPass_ = takingOverTrialPasses;
        // The trial borrows this list to take its state, and reads the rest through this index.
        index_->sync(necessary_);
    }
    trial.addBlackPackage(remove, std::make_shared<ReasonClash>(*remove, *keep));
    trial.reportsFailureByValue_ = true;
}

std::shared_ptr<const PkgManagerSteps::KeptTrialEnd> PkgManagerSteps::keepBlackChoiceTrial(
    PkgManagerSteps& trial, PackageList& list, std::shared_ptr<const PackageList> start, const Package* removed,
    ResolverStatistics& result) {
    // The trial ends here: its final list is kept once for both uses. A trial that took the end
    // of a trial of its own holds that trial's list, counted and kept already: it is shared, not
    // copied (a ladder's trials would copy the ladder's list at every rung). A list it borrowed
    // goes back to this resolver when the trial goes.
    std::shared_ptr<const PackageList> finalList = trial.heldEndList();
    if (finalList) {
        result = trial.takenEndCounts_;
    } else {
        trial.calcStatistics(result);
        finalList = trial.borrowed_ ? std::make_shared<const PackageList>(list)
                                    : std::make_shared<const PackageList>(std::move(list));
    }
    if (trial.keepsFinalPass_) keepFinishedTrial(trial, finalList);
    if (!takingOverTrialEnds) return nullptr;
    return keepTrialEnd(trial, std::move(start), removed, std::move(finalList), result);
}
