// PkgManagerSteps: construction, the state queries, and the passes of a resolution (the driver,
// one package, the deferred requirements).
#include "packages/pkg_manager_steps.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "packages/necessary_index.h"
#include "packages/repository.h"
#include "packages/resolver_repository.h"
#include "packages/run_progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// The printed text of a dependency, built without a stream: the resolved set's key.
std::string resolvedKey(const Dependency& dependency) {
    const DependencyLogical* logical = asLogical(dependency);
    if (!logical || !logical->getVersion()) return dependency.getName();
    std::string key(logical->getPooledName().view());
    key += DependencyLogical::relationText(logical->getRelation());
    key += logical->getVersion()->toFullString();
    return key;
}

}  // namespace

// A trial fails on a dependency error: one of class 5, or one of the dependency messages that
// carry no codes (a conflict or install message). Anything else ends the whole resolution.
bool isDependencyFailure(const error& failure) {
    return failure.getClass() == kErrorDependencies || failure.getClass() == 0;
}

// --- Construction ----------------------------------------------------------------------------------

struct PkgManagerSteps::ResolutionState {
    BlackEntries blackEntries;
    ResolverCounters counters;
    BlackChoiceOutcomes blackChoiceOutcomes;
    ResolvedKeys resolvedKeys;
    KeptTrialOutcomes keptTrialOutcomes;
    AddressTable packageNumbers;
    std::vector<std::shared_ptr<const KeptTrialPass>> keptTrialPasses;
    AddressTable requirementNumbers;
    std::unordered_map<const Package*, RequirementsByHash> requirementsByHash;
};

PkgManagerSteps::PkgManagerSteps(Repository& repository, PackageList& necessary, const ResolverOptions& options)
    : resolution_(std::make_unique<ResolutionState>()),
      repository_(std::make_unique<ResolverRepository>(repository)),
      necessary_(necessary),
      upgradeSystemPackages_(options.upgradeSystemPackages),
      forceRemovePackagesTree_(options.forceRemovePackagesTree),
      startCopy_(std::make_shared<const PackageList>(necessary)),
      blackEntries_(&resolution_->blackEntries),
      counters_(&resolution_->counters),
      blackChoiceOutcomes_(&resolution_->blackChoiceOutcomes),
      resolvedKeys_(&resolution_->resolvedKeys),
      keptTrialOutcomes_(&resolution_->keptTrialOutcomes),
      packageNumbers_(&resolution_->packageNumbers),
      keptTrialPasses_(&resolution_->keptTrialPasses),
      requirementNumbers_(&resolution_->requirementNumbers),
      requirementsByHash_(&resolution_->requirementsByHash) {
    blackChoiceOutcomes_->top = repository_.get();
    keptTrialOutcomes_->top = repository_.get();
    trialLimit_ = trialLimitOverride ? trialLimitOverride
                                     : std::max<std::size_t>(repository_->packageCount(), kFewestTrialsAllowed);
    blackList_ = std::make_unique<OwnBlackList>(*blackEntries_, trialDepth_);
    index_ = makeIndex(nullptr);
    requestedTables_ = std::make_shared<RequestedTables>();
    fileRequested(necessary);
}

PkgManagerSteps::PkgManagerSteps(std::unique_ptr<ResolverRepository> repository, PackageList& necessary,
                                 const ResolverOptions& options, const PkgManagerSteps& parent,
                                 const NecessaryIndex* base, std::shared_ptr<const PackageList> start)
    : repository_(std::move(repository)),
      necessary_(necessary),
      upgradeSystemPackages_(options.upgradeSystemPackages),
      forceRemovePackagesTree_(options.forceRemovePackagesTree),
      startCopy_(base ? nullptr : start ? std::move(start) : std::make_shared<const PackageList>(necessary)),
      sharesParentList_(base != nullptr),
      startSize_(necessary.size()),
      osArch_(parent.osArch_),
      blackBase_(&parent),
      blackDigestAround_(parent.chainBlackDigest()),
      blackEntries_(parent.blackEntries_),
      notingAbove_(parent.firstNoting()),
      recordingAbove_(parent.notesPrecisely() ? &parent : parent.recordingAbove_),
      counters_(parent.counters_),
      blackChoiceOutcomes_(parent.blackChoiceOutcomes_),
      resolvedKeys_(parent.resolvedKeys_),
      trialDepth_(parent.trialDepth_ + 1),
      trialLimit_(parent.trialLimit_),
      keptTrialOutcomes_(parent.keptTrialOutcomes_),
      packageNumbers_(parent.packageNumbers_),
      keptTrialPasses_(parent.keptTrialPasses_),
      requirementNumbers_(parent.requirementNumbers_),
      requirementsByHash_(parent.requirementsByHash_) {
    blackList_ = std::make_unique<OwnBlackList>(*blackEntries_, trialDepth_);
    assert(base || *startCopy_ == necessary);
    index_ = makeIndex(base);
    // With a base, only the last entry is new: the others are read through the parent's index.
    auto first = base ? necessary.end() - 1 : necessary.begin();
    requestedBase_ = base;
    if (!base && parent.blackBase_ && !parent.sharesParentList_ && parent.startCopy_ == startCopy_) {
        requestedTables_ = parent.requestedTables_;
    } else {
        requestedTables_ = std::make_shared<RequestedTables>();
        fileRequested(std::span<Package* const>(first, necessary.end()));
    }
    ++counters_->repositoryCopies;
    counters_->deepestTrial = std::max(counters_->deepestTrial, trialDepth_);
}

PkgManagerSteps::~PkgManagerSteps() {
    // The lists take their entries out of the table, which the trials around may share.
    trialEnds_.clear();
    blackList_.reset();
}

std::unique_ptr<NecessaryIndex> PkgManagerSteps::makeIndex(const NecessaryIndex* base) const {
    ResolverRepository* repository = repository_.get();
    return std::make_unique<NecessaryIndex>(
        [repository](const Package* package) {
            return repository->hasInstalledNamed(package->getPooledName());
        },
        base);
}

void PkgManagerSteps::addStartPackages(const PackageList& packages) {
    stateChanged();
    requested_.insert(requested_.end(), packages.begin(), packages.end());
    fileRequested(packages);
}

bool PkgManagerSteps::isRequested(const Package* package) const {
    if (requestedTables_->packages.find(package) != AddressTable::kAbsent) return true;
    if (!requestedBase_) return false;
    if (baseReads_) baseReads_->notePackage(package);
    return requestedBase_->contains(package);
}

bool PkgManagerSteps::requestsName(PooledString name) const {
    if (requestedTables_->names.find(name.handle()) != AddressTable::kAbsent) return true;
    if (!requestedBase_) return false;
    if (baseReads_) baseReads_->noteName(name.handle());
    return requestedBase_->hasName(name);
}

const PkgManagerSteps* PkgManagerSteps::firstNoting() const { return baseReads_ ? this : notingAbove_; }

bool PkgManagerSteps::notesPrecisely() const { return record_ && inPass_ && !record_->asksEveryPackage(); }

void PkgManagerSteps::readsWholeList() const {
    for (const PkgManagerSteps* manager = firstNoting(); manager; manager = manager->notingAbove_)
        manager->baseReads_->wholeList = true;
}

const ReasonPtr* PkgManagerSteps::blackReasonOf(const Package* package) const {
    // Every pass around notes the question: a pass that black-lists the package later cannot be
    // taken over from this step on. A pass that noted it in its running step before had it noted
    // by every pass around then, and those still stand in the steps that run it: the walk ends.
    // The records share the numbers of the packages: the number is looked up once for them all.
    // Passes whose running step counts as asking about every package are passed over.
    std::uint32_t number = AddressTable::kAbsent;
    for (const PkgManagerSteps* manager = notesPrecisely() ? this : recordingAbove_; manager;
         manager = manager->recordingAbove_) {
        if (number == AddressTable::kAbsent) number = manager->record_->numberOf(package);
        if (!manager->record_->askedNumbered(number)) break;
    }
    // The trials around that may keep their outcomes note it too. A trial that noted it before
    // had it noted by every trial around then, and those are still running: the walk ends.
    for (const PkgManagerSteps* manager = firstNoting(); manager; manager = manager->notingAbove_)
        if (!manager->baseReads_->noteBlack(package)) break;
    const ReasonPtr* reason = blackEntries_->reasonAt(package, trialDepth_);
#ifndef NDEBUG
    // The chain's own lists answer the same.
    const ReasonPtr* listed = nullptr;
    for (const PkgManagerSteps* manager = this; manager && !listed; manager = manager->blackBase_)
        listed = manager->blackList_->walkFor(package);
    assert(listed == reason);
#endif
    return reason;
}

bool PkgManagerSteps::isBlackListed(const Package* package, bool quiet) const {
    if (blackReasonOf(package)) {
        if (!quiet) LogLine(3) << " [black blacklisted] " << *package;
        return true;
    }
    if (package->getType() == Package::kTypeRemoved) {
        if (!quiet) LogLine(3) << " [black REMOVED] " << *package;
        return true;
    }
    // Only a debug note: such a package should have been black-listed before the resolution.
    if (resolverDebugLogged() && repository_->getUnresolved().count(const_cast<Package*>(package)))
        LogLine(3) << " [error: non black but unresolved] " << *package;
    return false;
}

bool PkgManagerSteps::isTwin(const Package* a, const Package* b) const {
    return a->getPooledName() == b->getPooledName() && a->getVersion() == b->getVersion() &&
           a->getPooledArch() == b->getPooledArch();
}

// --- The driver ------------------------------------------------------------------------------------

void PkgManagerSteps::findNecessaryPackages(bool predictive) {
    // Nested trials stack a frame of this loop each, a thousand deep on a ladder of conflicts:
    // what happens around the passes is done out of line, in frames of its own that are gone by
    // the time the next pass nests its trials.
    FunctionTracer trace("PkgManager::findNecessaryPackages");
    const std::size_t limit = startResolution();
    Package* predictivePackage = nullptr;
    bool finished = false;
    // Where a pass that resumes its predecessor's state begins.
    std::optional<std::size_t> resumeAt;
    for (std::size_t pass = 0; !finished && pass < limit; ++pass) {
        finished = runPass(startPass(pass, predictive, resumeAt, predictivePackage));
        // A failure noted leaves the rest to the caller, as one raised would.
        if (failure_) return;
        if (finished) break;
        finished = restartAfterPass(pass, limit, predictivePackage, resumeAt);
    }
    endResolution(finished);
}

std::size_t PkgManagerSteps::startResolution() {
    if (necessary_.empty()) throw error(kErrorInternal, 0, 0, 2) << "start packages list for resolver is empty";
    refreshOutsidePass();
    LogLine(2) << "PkgManager: start resolving packages";
    trialEnds_.clear();
    return passLimit();
}

std::size_t PkgManagerSteps::startPass(std::size_t pass, bool predictive, std::optional<std::size_t> resumeAt,
                                       Package*& predictivePackage) {
    passInterruptionPoint();
    LogLine(2) << "findNecessaryPackages(): start pass " << pass;
    ++counters_->passes;
    passesMade_ = pass + 1;
    std::size_t position = 0;
    if (predictive && pass == 0) {
        position = necessary_.size() - 1;
        predictivePackage = necessary_[position];
    }
    // Every pass but the predictive first one starts from the same list, so it may be
    // recorded for the next pass and for trials.
    position = resumeAt ? *resumeAt : beginPass(position, !(predictive && pass == 0));
    blackenedInPass_.clear();
    return position;
}

bool PkgManagerSteps::restartAfterPass(std::size_t pass, std::size_t limit, Package* predictivePackage,
                                       std::optional<std::size_t>& resumeAt) {
    ++counters_->restarts;
    LogLine(1) << "Unhappy caught; try to resolve again.";
    // A trial's end taken replaces the whole state: the state a resumed pass would take first
    // is not worth its copies. A predictive package is checked against the black list first.
    if (!predictivePackage && takeTrialEnd(pass, limit, nullptr)) return true;
    resumeAt = resumeAfterBlackListing();
    if (!resumeAt) restartFromStart(predictivePackage);
    if (predictivePackage && isBlackListed(predictivePackage, false)) {
        LogLine(2) << "Can't find solution with predictionally for package " << *predictivePackage
                   << ": it was added to blacklist";
        forgetRecords();
        throw error(kErrorDependencies, 1, 1, 3) << translate("err_deps_nochance");
    }
    return predictivePackage && takeTrialEnd(pass, limit, predictivePackage);
}

void PkgManagerSteps::endResolution(bool finished) {
    trialEnds_.clear();
    if (!blackBase_) keptTrialPasses_->clear();
    // A black-choice trial's final pass stays for its parent to take over.
    if (!keepsFinalPass_) forgetRecords();
    // A trial's final pass serves its parent's restart and the trials to come.
    if (finished && keepsTrialPasses()) {
        std::optional<KeptReading> reading = keptReading(*record_);
        finalPass_ = std::make_shared<FinishedPass>(std::move(record_));
        if (reading) keepTrialPass(finalPass_, std::move(*reading), chainBlackList(), blackenedInPass_.size());
    }
    if (!finished) {
        LogLine(1) << "passCount is reached passLimit";
        throw error(kErrorDependencies, 1, 1, 3) << translate("err_bad_deps");
    }
    // The end and the list are written at once: a trial ends in a dozen lines, a resolution of
    // thousands of packages in as many.
    LogLinesTogether together;
    LogLine(2) << "=== Package resolving sucessfuly ends ===";
    // The result of the resolution is listed whole; a trial's, which only decides a choice, is not.
    logNecessaryList(2, !blackBase_);
}

bool PkgManagerSteps::runPass(std::size_t position) {
    // Each round of the loop is one step: a package's requirements (one of them while the pass is
    // recorded), or one deferred requirement.
    inPass_ = true;
    // A failure other than a restart ends the resolution and the records with it. Left to
    // unwinding rather than caught and raised again: a failed trial's error passes here at every
    // nesting depth.
    struct Ending {
        PkgManagerSteps& steps;
        bool failed = true;
        ~Ending() {
            if (!failed) return;
            steps.inPass_ = false;
            steps.restartPending_ = false;
            steps.forgetRecords();
        }
    } ending{*this};
    try {
        while (true) {
            if (record_) {
                if (following_.record) position = followRecord(position);
                record_->beginStep(position, necessary_.size(), part_);
                blackenedBeforeStep_ = blackenedInPass_.size();
            }
            if (position < necessary_.size()) {
                // A recorded pass makes a package's requirements one step each: a trial or a
                // restart then takes over the steps up to the requirement that differs, not up to
                // the package.
                if (!record_ && part_ == 0) {
                    findRequiredFor(necessary_[position++]);
                } else if (findRequiredPart(necessary_[position], part_)) {
                    ++position;
                    part_ = 0;
                } else if (!passEnding()) {
                    ++part_;
                }
                if (passEnding()) break;
                continue;
            }
            resolveDefferedDependencies();
            if (position >= necessary_.size() && deferred_.empty()) break;
        }
    } catch (const ResolverUnhappy&) {
        ending.failed = false;
        inPass_ = false;
        return false;
    }
    // A failure noted ends the pass as one raised would.
    if (failure_) return false;
    ending.failed = false;
    inPass_ = false;
    return !std::exchange(restartPending_, false);
}

std::size_t PkgManagerSteps::beginPass(std::size_t position, bool recordable) {
    part_ = 0;
    Following following = std::exchange(following_, Following());
    forgetRecords();
    if (!recordable || !recordingPasses) return position;
    record_ = std::make_unique<PassRecord>(repository_->packageCount(), *packageNumbers_);
    resumedAt_ = 0;
    recordFromStartPackages_ = necessary_.size() == (sharesParentList_ ? startSize_ : startCopy_->size());
    if (!following.record) return position;
    // A trial's first pass: the parent's steps before its first question about the package
    // removed here are this pass's steps too.
    return startFollowing(std::move(following));
}

std::size_t PkgManagerSteps::startFollowing(Following following) {
    const PassRecord& followed = *following.record;
    std::size_t step = followed.takeableUpTo(following.differing, 0);
    PassRecord::State state = followed.stateAt(step);
    // The state is taken first and then kept by the record: a copy each would cost a trial as
    // much as the list it starts with.
    const std::size_t position = takeState(state, *following.list);
    record_->takeOver(followed, 0, step, std::move(state));
    counters_->stepsTakenOver += step;
    if (step < followed.currentStep()) following_ = std::move(following);
    return position;
}

std::size_t PkgManagerSteps::followRecord(std::size_t position) {
    const PassRecord& followed = *following_.record;
    std::size_t step = record_->nextStep();
    if (!record_->madeLastStep()) return position;
    // Following ends as soon as this pass's last step differs from the followed one: the states
    // part.
    bool same = step <= followed.currentStep() && repository_->packageCount() == followed.packageCount() &&
                followed.startOf(step) == std::make_pair(position, necessary_.size()) &&
                followed.partOf(step) == part_ && record_->changesOf(step - 1) == followed.changesOf(step - 1);
    std::size_t listedBefore = record_->startOf(step - 1).second;
    for (std::size_t position = listedBefore; same && position < necessary_.size(); ++position)
        same = necessary_[position] == followedEntry(position);
    if (!same) {
        following_ = Following();
        if (std::optional<std::size_t> joined = joinKeptTrialPass(position)) return *joined;
        return position;
    }
    std::size_t upTo = followed.takeableUpTo(following_.differing, step);
    if (upTo == step) return position;
    PassRecord::State state = followed.stateAt(upTo);
    const std::size_t resumed = takeStateAhead(state, *following_.list);
    record_->takeOver(followed, step, upTo, std::move(state));
    counters_->stepsTakenOver += upTo - step;
    if (upTo >= followed.currentStep()) following_ = Following();
    return resumed;
}

std::optional<std::size_t> PkgManagerSteps::resumeAfterBlackListing() {
    Following following = std::exchange(following_, Following());
    if (!record_ || record_->packageCount() != repository_->packageCount())
        return std::nullopt;
    for (const std::shared_ptr<FinishedPass>& pass : finishedTrials_)
        pass->blackenedSince.insert(pass->blackenedSince.end(), blackenedInPass_.begin(), blackenedInPass_.end());
    std::size_t step = record_->takeableUpTo(blackenedInPass_, 0);
    if (std::optional<std::size_t> position = takeOverFinishedTrial(step)) return position;
    PassRecord::State state = record_->stateAt(step);
    // A pass that followed another goes on following it, but the packages black-listed since
    // differ from the followed pass as well.
    if (following.record)
        following.differing.insert(following.differing.end(), blackenedInPass_.begin(), blackenedInPass_.end());
    if (keepsTrialPasses()) {
        following_ = std::move(following);
        return resumeAmongTrialPasses(step, std::move(state));
    }
    if (!following.record && followingEndedPasses && step < record_->currentStep())
        return resumeFollowingEndedPass(step, std::move(state));
    std::size_t position = takeState(state, necessary_);
    // The finished trials kept may borrow steps from this record: then it stays as it is.
    if (finishedTrials_.empty())
        record_->truncate(step);
    else
        borrowFromEndedRecord(step, std::move(state));
    counters_->stepsTakenOver += step;
    following_ = std::move(following);
    return position;
}

std::vector<const Package*> PkgManagerSteps::FinishedPass::differing() const {
    // The trial saw its parent's black list as it stood then; since, only `blackenedSince`
    // joined it. The trial's own black list at the start of its final pass is `blackListed` but
    // `blackenedInPass`, and those differ all through the pass.
    std::vector<const Package*> ours(blackenedSince.begin(), blackenedSince.end());
    std::vector<const Package*> theirs;
    std::vector<const Package*> addedInPass = blackenedInPass;
    std::sort(addedInPass.begin(), addedInPass.end());
    for (const Package* black : blackListed)
        if (!std::binary_search(addedInPass.begin(), addedInPass.end(), black)) theirs.push_back(black);
    std::sort(ours.begin(), ours.end());
    ours.erase(std::unique(ours.begin(), ours.end()), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::vector<const Package*> differing;
    std::set_symmetric_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(),
                                  std::back_inserter(differing));
    differing.insert(differing.end(), addedInPass.begin(), addedInPass.end());
    return differing;
}

std::optional<std::size_t> PkgManagerSteps::takeOverFinishedTrial(std::size_t ownStep) {
    // The trial that reaches furthest before a question the black lists answer differently.
    std::shared_ptr<FinishedPass> best;
    std::size_t bestStep = ownStep;
    std::vector<const Package*> bestDiffering;
    for (const std::shared_ptr<FinishedPass>& pass : finishedTrials_) {
        if (pass->record->packageCount() != repository_->packageCount()) continue;
        std::vector<const Package*> differing = pass->differing();
        std::size_t step = pass->record->takeableUpTo(differing, 0);
        if (step <= bestStep) continue;
        best = pass;
        bestStep = step;
        bestDiffering = std::move(differing);
    }
    if (!best) return std::nullopt;
    ++counters_->trialPassesTakenOver;
    // The ended pass's record and the trial's lenders stay readable: the trial's steps borrow
    // from them.
    std::optional<KeptReading> reading = keepsTrialPasses() ? keptReading(*record_) : std::nullopt;
    auto ended = std::make_shared<FinishedPass>(std::move(record_));
    if (reading) keepTrialPass(ended, std::move(*reading), chainBlackList(), blackenedBeforeStep_);
    lenders_.push_back(std::move(ended));
    lenders_.insert(lenders_.end(), best->lenders.begin(), best->lenders.end());
    lenders_.push_back(best);
    // Each is kept once: the trials of a ladder lend their own lenders again at every rung, and
    // the copies would double at each.
    const auto byAddress = [](const auto& a, const auto& b) { return a.get() < b.get(); };
    const auto sameAddress = [](const auto& a, const auto& b) { return a.get() == b.get(); };
    std::sort(lenders_.begin(), lenders_.end(), byAddress);
    lenders_.erase(std::unique(lenders_.begin(), lenders_.end(), sameAddress), lenders_.end());
    record_ = std::make_unique<PassRecord>(repository_->packageCount(), *packageNumbers_);
    resumedAt_ = 0;
    return startFollowing(Following{best->record.get(), best->list.get(), std::move(bestDiffering)});
}

std::vector<const Package*> PkgManagerSteps::KeptTrialPass::differingFrom(
    const std::vector<const Package*>& black) const {
    std::vector<const Package*> differing;
    std::set_symmetric_difference(black.begin(), black.end(), blackListed.begin(), blackListed.end(),
                                  std::back_inserter(differing));
    // Black-listed before the pass's last step: its later steps saw them, its earlier ones did not.
    differing.insert(differing.end(), blackenedEarlier.begin(), blackenedEarlier.end());
    return differing;
}

std::vector<const Package*> PkgManagerSteps::chainBlackList() const {
    std::vector<const Package*> black;
    for (const PkgManagerSteps* manager = this; manager; manager = manager->blackBase_)
        manager->blackList_->forEach([&black](const Package* listed, const ReasonPtr&) { black.push_back(listed); });
    std::sort(black.begin(), black.end());
    black.erase(std::unique(black.begin(), black.end()), black.end());
    return black;
}

bool PkgManagerSteps::standsAs(const KeptTrialPass& kept, std::size_t step, const PassRecord::State& state) const {
    const PassRecord& record = *kept.pass->record;
    if (record.packageCount() != record_->packageCount() || step < kept.readsOwnFrom || step >= record.currentStep() ||
        record.startOf(step) != std::make_pair(state.position, state.listSize) || record.partOf(step) != state.part ||
        !kept.list.startsLike(necessary_, state.listSize))
        return false;
    const PassRecord::State theirs = record.stateAt(step);
    if (theirs.deferred != state.deferred) return false;
    // Settled sets differ in length alone where no requirement of the longer one's tail settled.
    const std::vector<bool>& shorter =
        theirs.resolved.size() < state.resolved.size() ? theirs.resolved : state.resolved;
    const std::vector<bool>& longer = theirs.resolved.size() < state.resolved.size() ? state.resolved : theirs.resolved;
    return std::equal(shorter.begin(), shorter.end(), longer.begin()) &&
           std::find(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end(), true) == longer.end();
}

bool PkgManagerSteps::keepsTrialPasses() const {
    return keepsFinalPass_ && record_ && record_->packageCount() == repository_->packageCount() &&
           repository_->packageCount() == blackChoiceOutcomes_->top->packageCount();
}

std::optional<PkgManagerSteps::KeptReading> PkgManagerSteps::keptReading(const PassRecord& record) const {
    // It outlives this trial and the passes around it: only the steps it reads in the records it
    // holds may be taken over.
    KeptReading reading;
    reading.lenders = lendersRead(record, resumedAt_, lenders_);
    std::vector<const PassRecord*> held;
    for (const std::shared_ptr<const FinishedPass>& lender : reading.lenders) held.push_back(lender->record.get());
    std::sort(held.begin(), held.end());
    reading.readsOwnFrom = record.readsOnlyFrom(held, resumedAt_);
    // A trial's first pass follows its parent's nearly to its end: the few steps left are not
    // worth its room.
    const std::size_t steps = record.currentStep();
    if (steps - std::min(steps, reading.readsOwnFrom) < steps / 4) return std::nullopt;
    return reading;
}

void PkgManagerSteps::keepTrialPass(const std::shared_ptr<FinishedPass>& ended, KeptReading reading,
                                    const std::vector<const Package*>& black, std::size_t blackenedEarlier) {
    // The pass is kept for the trials to come, with its list as it ended.
    ended->lenders = std::move(reading.lenders);
    auto kept = std::make_shared<KeptTrialPass>();
    kept->pass = ended;
    kept->readsOwnFrom = reading.readsOwnFrom;
    std::vector<const BlockSharedList*> lists;
    for (const std::shared_ptr<const KeptTrialPass>& other : *keptTrialPasses_) lists.push_back(&other->list);
    kept->list = BlockSharedList(necessary_, lists);
    // What the last step black-listed is black in none of the steps a pass takes over.
    const std::size_t earlier = std::min(blackenedEarlier, blackenedInPass_.size());
    kept->blackenedEarlier.assign(blackenedInPass_.begin(),
                                  blackenedInPass_.begin() + static_cast<std::ptrdiff_t>(earlier));
    std::vector<const Package*> addedInPass(blackenedInPass_.begin(), blackenedInPass_.end());
    std::sort(addedInPass.begin(), addedInPass.end());
    std::set_difference(black.begin(), black.end(), addedInPass.begin(), addedInPass.end(),
                        std::back_inserter(kept->blackListed));
    keptTrialPasses_->push_back(std::move(kept));
    // The latest passes are the likeliest to be met again; a few bound the memory kept.
    constexpr std::size_t kTrialPassesKept = 32;
    if (keptTrialPasses_->size() > kTrialPassesKept) keptTrialPasses_->erase(keptTrialPasses_->begin());
}

PkgManagerSteps::KeptPassReach PkgManagerSteps::furthestKeptPass(std::size_t step, const PassRecord::State& state,
                                                                 const std::vector<const Package*>& black) const {
    KeptPassReach best;
    best.upTo = step;
    for (const std::shared_ptr<const KeptTrialPass>& kept : *keptTrialPasses_) {
        if (!standsAs(*kept, step, state)) continue;
        std::vector<const Package*> differing = kept->differingFrom(black);
        const std::size_t upTo = kept->pass->record->takeableUpTo(differing, step);
        if (upTo <= best.upTo) continue;
        best = KeptPassReach{kept, upTo, std::move(differing)};
    }
    return best;
}

std::size_t PkgManagerSteps::followKeptPass(KeptPassReach reach, std::size_t step, bool ahead) {
    const PassRecord& lender = *reach.kept->pass->record;
    PassRecord::State theirs = lender.stateAt(reach.upTo);
    auto list = std::make_shared<const PackageList>(reach.kept->list.entries());
    const std::size_t position = ahead ? takeStateAhead(theirs, *list) : takeState(theirs, *list);
    record_->takeOver(lender, step, reach.upTo, std::move(theirs));
    counters_->stepsTakenOver += reach.upTo - step;
    const std::vector<std::shared_ptr<const FinishedPass>> lenders =
        lendersRead(lender, step, reach.kept->pass->lenders);
    lenders_.insert(lenders_.end(), lenders.begin(), lenders.end());
    lenders_.push_back(reach.kept->pass);
    const auto byAddress = [](const auto& a, const auto& b) { return a.get() < b.get(); };
    const auto sameAddress = [](const auto& a, const auto& b) { return a.get() == b.get(); };
    std::sort(lenders_.begin(), lenders_.end(), byAddress);
    lenders_.erase(std::unique(lenders_.begin(), lenders_.end(), sameAddress), lenders_.end());
    // Following goes on while this pass makes the kept pass's steps.
    if (reach.upTo < lender.currentStep()) {
        following_ = Following{&lender, list.get(), std::move(reach.differing)};
        followedList_ = std::move(list);
    }
    return position;
}

std::size_t PkgManagerSteps::resumeAmongTrialPasses(std::size_t step, PassRecord::State state) {
    const std::vector<const Package*> black = chainBlackList();
    KeptPassReach best = furthestKeptPass(step, state, black);
    std::optional<KeptReading> reading = keptReading(*record_);
    // Without a kept pass to take over, the pass follows the one just ended: once it makes again
    // the step that asked about a package black-listed since as that pass made it, that pass's
    // steps up to the next such question are its steps too.
    std::shared_ptr<const PackageList> endedList;
    if (!best.kept && followingEndedPasses && step < record_->currentStep())
        endedList = std::make_shared<const PackageList>(necessary_);
    // A pass not kept is read only before `step`, where this pass borrows it, unless a finished
    // trial borrows its later steps or this pass follows it: its own steps from there on go, as
    // they would cut back.
    if (!reading && finishedTrials_.empty() && !endedList) record_->truncate(step);
    auto ended = std::make_shared<FinishedPass>(std::move(record_));
    if (reading) keepTrialPass(ended, std::move(*reading), black, blackenedBeforeStep_);
    std::size_t position = takeState(state, necessary_);
    counters_->stepsTakenOver += step;
    record_ = std::make_unique<PassRecord>(ended->record->packageCount(), *packageNumbers_);
    record_->takeOver(*ended->record, 0, step, std::move(state));
    resumedAt_ = step;
    const PassRecord* endedRecord = ended->record.get();
    lenders_.push_back(std::move(ended));
    if (endedList) {
        following_ = Following{endedRecord, endedList.get(), {blackenedInPass_.begin(), blackenedInPass_.end()}};
        followedList_ = std::move(endedList);
    }
    if (!best.kept) return position;
    ++counters_->keptTrialPassesTakenOver;
    return followKeptPass(std::move(best), step, false);
}

std::optional<std::size_t> PkgManagerSteps::joinKeptTrialPass(std::size_t position) {
    if (!joiningKeptTrialPasses || !keepsTrialPasses() || keptTrialPasses_->empty()) return std::nullopt;
    // Another trial of the same group of conflicts often parted from its parent at the same
    // step in the same way: from there on it made the steps this pass is about to make.
    const std::size_t step = record_->nextStep();
    const PassRecord::State state{position, necessary_.size(), part_, deferred_, resolved_};
    KeptPassReach best = furthestKeptPass(step, state, chainBlackList());
    if (!best.kept) return std::nullopt;
    ++counters_->keptTrialPassesJoined;
    return followKeptPass(std::move(best), step, true);
}

std::vector<std::shared_ptr<const PkgManagerSteps::FinishedPass>> PkgManagerSteps::lendersRead(
    const PassRecord& record, std::size_t from, const std::vector<std::shared_ptr<const FinishedPass>>& lenders) {
    // The records read are a ladder's whole chain of passes, one per rung below: walked and sorted
    // only when there are lenders to pick among (a pass resumed at a trial's end has none).
    if (lenders.empty()) return {};
    std::vector<const PassRecord*> read;
    record.lendersOf(from, read);
    std::sort(read.begin(), read.end());
    std::vector<std::shared_ptr<const FinishedPass>> held;
    for (const std::shared_ptr<const FinishedPass>& lender : lenders)
        if (std::binary_search(read.begin(), read.end(), lender->record.get())) held.push_back(lender);
    return held;
}

std::size_t PkgManagerSteps::resumeFollowingEndedPass(std::size_t step, PassRecord::State state) {
    // The list as the ended pass left it, for the steps followed to be checked against.
    auto endedList = std::make_shared<const PackageList>(necessary_);
    const std::size_t position = takeState(state, necessary_);
    borrowFromEndedRecord(step, std::move(state));
    counters_->stepsTakenOver += step;
    following_ = Following{lenders_.back()->record.get(), endedList.get(),
                           {blackenedInPass_.begin(), blackenedInPass_.end()}};
    followedList_ = std::move(endedList);
    ++counters_->endedPassesFollowed;
    return position;
}

void PkgManagerSteps::borrowFromEndedRecord(std::size_t steps, PassRecord::State state) {
    auto ended = std::make_shared<FinishedPass>(std::move(record_));
    record_ = std::make_unique<PassRecord>(ended->record->packageCount(), *packageNumbers_);
    record_->takeOver(*ended->record, 0, steps, std::move(state));
    lenders_.push_back(std::move(ended));
}

void PkgManagerSteps::keepFinishedTrial(PkgManagerSteps& trial, std::shared_ptr<const PackageList> list) {
    // A trial that made removers found what this resolver's repository lacks.
    const PassRecord* record = trial.finalPass_ ? trial.finalPass_->record.get() : trial.record_.get();
    if (!record || !trial.recordFromStartPackages_ || record->packageCount() != repository_->packageCount() ||
        trial.repository_->packageCount() != repository_->packageCount())
        return;
    // A final pass kept for the trials to come holds what it reads from where it resumed; this
    // resolver reads it from its first step on, and holds all the trial borrowed from meanwhile.
    auto pass = trial.finalPass_ ? std::make_shared<FinishedPass>(trial.finalPass_->record)
                                 : std::make_shared<FinishedPass>(std::move(trial.record_));
    pass->list = std::move(list);
    pass->lenders = std::move(trial.lenders_);
    trial.blackList_->forEach([&pass](Package* black, const ReasonPtr&) { pass->blackListed.push_back(black); });
    pass->blackenedInPass.assign(trial.blackenedInPass_.begin(), trial.blackenedInPass_.end());
    finishedTrials_.push_back(std::move(pass));
    // The latest trials are the likeliest to be met again; a few bound the memory kept.
    constexpr std::size_t kFinishedTrialsKept = 8;
    if (finishedTrials_.size() > kFinishedTrialsKept) finishedTrials_.erase(finishedTrials_.begin());
}

bool PkgManagerSteps::takesTrialEnds(std::size_t trialPackageCount) const {
    return inPass_ && level_ == 1 && requested_.empty() && trialPackageCount == repository_->packageCount();
}

std::shared_ptr<const PkgManagerSteps::KeptTrialEnd> PkgManagerSteps::keepTrialEnd(
    PkgManagerSteps& trial, std::shared_ptr<const PackageList> start, const Package* removed,
    std::shared_ptr<const PackageList> list, const ResolverStatistics& counts) {
    if (!takesTrialEnds(trial.repository_->packageCount())) return nullptr;
    TrialEnd end;
    end.start = std::move(start);
    end.removed = removed;
    end.blackListSize = blackList_->size();
    end.state.list = std::move(list);
    end.state.counts = counts;
    end.state.resolved = std::move(trial.resolved_);
    end.state.problems = std::move(trial.problems_);
    end.state.passes = trial.passesMade_;
    std::shared_ptr<const KeptTrialEnd> kept = endForOutcome(trial, end.state);
    // Taken rather than copied (a ladder's trial ends with a black list as long as the rungs below
    // it): its entries stop counting, as they would when the trial ends, but stay filed.
    trial.blackList_->setCounting(false);
    end.blackList = std::exchange(trial.blackList_, std::make_unique<OwnBlackList>(*blackEntries_, trial.trialDepth_));
    fileTrialEnd(std::move(end));
    return kept;
}

std::shared_ptr<const PkgManagerSteps::KeptTrialEnd> PkgManagerSteps::endForOutcome(const PkgManagerSteps& trial,
                                                                                   const TrialEndState& state) {
    // A ladder's trials end with black lists as long as the rungs below them: copying each would
    // cost a rung as much as its trial. The choices met again are those of a few packages.
    constexpr std::size_t kBlackListedKept = 16;
    if (!keepingTrialEndsWithOutcomes || trial.blackList_->size() > kBlackListedKept) return nullptr;
    auto kept = std::make_shared<KeptTrialEnd>();
    kept->state = state;
    trial.blackList_->forEach(
        [&kept](Package* black, const ReasonPtr& reason) { kept->blackListed.emplace_back(black, reason); });
    return kept;
}

void PkgManagerSteps::keepKnownTrialEnd(const KeptTrialEnd& kept, std::shared_ptr<const PackageList> start,
                                        const Package* removed) {
    TrialEnd end;
    end.start = std::move(start);
    end.removed = removed;
    end.blackListSize = blackList_->size();
    // Not counting while kept, as the list a trial leaves.
    end.blackList = std::make_unique<OwnBlackList>(*blackEntries_, trialDepth_ + 1);
    end.blackList->setCounting(false);
    for (const auto& [black, reason] : kept.blackListed) end.blackList->add(black, reason);
    end.state = kept.state;
    fileTrialEnd(std::move(end));
}

void PkgManagerSteps::fileTrialEnd(TrialEnd end) {
    trialEnds_.push_back(std::move(end));
    // The latest trial is the one a restart meets; a few bound the memory kept.
    constexpr std::size_t kTrialEndsKept = 4;
    if (trialEnds_.size() > kTrialEndsKept) trialEnds_.erase(trialEnds_.begin());
}

bool PkgManagerSteps::takeTrialEnd(std::size_t pass, std::size_t limit, const Package* predictive) {
    if (trialEnds_.empty()) return false;
    // The list a pass from the start begins with.
    std::shared_ptr<const PackageList> start = startPackages();
    if (predictive && std::none_of(start->begin(), start->end(),
                                   [&](const Package* entry) { return isTwin(entry, predictive); })) {
        auto withPredictive = std::make_shared<PackageList>(*start);
        withPredictive->push_back(const_cast<Package*>(predictive));
        start = std::move(withPredictive);
    }
    for (auto end = trialEnds_.rbegin(); end != trialEnds_.rend(); ++end) {
        // This resolver's black list is the trial's first one: its own then, and the package removed.
        if (blackList_->size() != end->blackListSize + 1 || !blackList_->contains(end->removed) ||
            (end->start != start && *end->start != *start))
            continue;
        if (pass + end->state.passes >= limit || (predictive && end->blackList->contains(predictive))) return false;
        if (joiningKeptTrialPasses) keepEndedTrialPass();
        takeEndBlackList(std::move(end->blackList), end->removed);
        readsWholeList();
        if (borrowed_)
            borrowed_->replace(end->state.list->begin(), end->state.list->end());
        else
            necessary_.assign(end->state.list->begin(), end->state.list->end());
        takenEndList_ = end->state.list;
        takenEndCounts_ = end->state.counts;
        stateChanged();
        index_->reset();
        deferred_.clear();
        resolved_ = end->state.resolved;
        problems_.insert(problems_.end(), end->state.problems.begin(), end->state.problems.end());
        passesMade_ = pass + 1 + end->state.passes;
        ++counters_->trialEndsTaken;
        // Its records tell of passes this resolver did not make.
        forgetRecords();
        trialEnds_.clear();
        return true;
    }
    return false;
}

void PkgManagerSteps::keepEndedTrialPass() {
    if (!keepsTrialPasses()) return;
    std::optional<KeptReading> reading = keptReading(*record_);
    // A pass that took over steps of other passes would keep them, and they theirs in turn, long
    // after they left the few kept: what a trial of many nested ones holds would grow with them.
    if (!reading || !reading->lenders.empty()) return;
    keepTrialPass(std::make_shared<FinishedPass>(std::move(record_)), std::move(*reading), chainBlackList(),
                  blackenedBeforeStep_);
}

void PkgManagerSteps::takeEndBlackList(std::unique_ptr<OwnBlackList> taken, const Package* removed) {
    // The trial black-listed nothing this resolver's list held when it ran, which has grown by
    // `removed` alone since: when the trial black-listed `removed` itself, that is what both hold.
    // Otherwise each of its entries is checked.
    const Package* shared = taken->contains(removed) ? removed : nullptr;
    if (!shared) {
        std::vector<const Package*> held;
        taken->forEach([&](const Package* black, const ReasonPtr&) {
            if (blackList_->contains(black)) held.push_back(black);
        });
        for (const Package* black : held) taken->drop(black);
    }
#ifndef NDEBUG
    taken->forEach([&](const Package* black, const ReasonPtr&) {
        assert(black == shared || !blackList_->contains(black));
    });
#endif
    taken->setCounting(true);
    blackList_->take(std::move(taken), shared);
    // The entries taken join no pass's black-listings: the resolution is over, no pass resumes.
}

void PkgManagerSteps::forgetRecords() {
    record_.reset();
    following_ = Following();
    followedList_.reset();
    finishedTrials_.clear();
    lenders_.clear();
}

std::size_t PkgManagerSteps::takeState(const PassRecord::State& state, const PackageList& list) {
    // A pass walks the list from its first entry, the parent's entries included.
    readsWholeList();
    if (&list == &necessary_) {
        cutList(state.listSize);
    } else if (lendsList(list)) {
        // Taken in place: the parent's entries past the state are set aside until the trial ends.
        if (!borrowed_) borrowed_ = std::make_unique<BorrowedList>(blackBase_->necessary_, necessary_);
        borrowed_->takeLentPrefix(state.listSize);
    } else {
        replaceList(list, state.listSize);
    }
    stateChanged();
    if (!readParentPrefix(list, state.listSize)) index_->reset();
    return takeProgress(state);
}

std::size_t PkgManagerSteps::takeStateAhead(const PassRecord::State& state, const PackageList& list) {
    if (!notesOutliveTakenSteps()) return takeState(state, list);
    readsWholeList();
    // Only the entries past this list are written; the index indexes them as if this pass had
    // appended them, telling the watched notes of those that touch their questions.
    const auto last = list.begin() + static_cast<std::ptrdiff_t>(state.listSize);
    if (lendsList(list)) {
        if (!borrowed_) borrowed_ = std::make_unique<BorrowedList>(blackBase_->necessary_, necessary_);
        borrowed_->takeLentPrefix(state.listSize);
    } else if (borrowed_) {
        borrowed_->replace(list.begin(), last);
    } else {
        necessary_.insert(necessary_.end(), list.begin() + static_cast<std::ptrdiff_t>(necessary_.size()), last);
    }
    return takeProgress(state);
}

std::size_t PkgManagerSteps::takeProgress(const PassRecord::State& state) {
    deferred_ = state.deferred;
    resolved_ = state.resolved;
    // Room for every text numbered so far at once, as markResolved makes.
    if (!resolved_.empty() && resolved_.size() < resolvedKeys_->byText.size())
        resolved_.resize(resolvedKeys_->byText.size(), false);
    part_ = state.part;
    return state.position;
}

bool PkgManagerSteps::readParentPrefix(const PackageList& list, std::size_t size) {
    // A chain of indexes each reading its parent's is asked through at every question: it ends a
    // few dozen trials deep. A ladder's trials add a few entries and ask a few questions each:
    // ending it every eighth rung cost more than asking through four times as many indexes.
    constexpr std::size_t kPrefixesChained = 32;
    // A trial past that depth indexes itself at most one entry of its list in this many.
    constexpr std::size_t kIndexedPartOfList = 4;
    if (!lendsList(list)) return false;
    const NecessaryIndex& parentIndex = *blackBase_->index_;
    const auto lentEntry = [this](std::size_t position) { return borrowed_->lentEntry(position); };
    // The parent synced its index before lending its list (runBlackChoiceTrial).
    if (parentIndex.baseDepth() < kPrefixesChained) {
        index_->readPrefixOf(parentIndex, size, lentEntry);
        return true;
    }
    // Deeper, the trial reads the start of the chain directly and indexes the entries after what
    // it shares with it: a ladder's trials branch off near the end of their parents' lists, so
    // those are a few dozen, where indexing its whole list afresh would take each trial at the
    // end of a chain as long as the ladder (and hold it while the trials below run). Where they
    // are a larger part of the list, it is indexed afresh and starts a chain of its own.
    std::size_t shared = size;
    const NecessaryIndex& start = parentIndex.chainStart(shared);
    if ((size - shared) * kIndexedPartOfList > size) return false;
    index_->readPrefixOf(start, parentIndex, shared, lentEntry);
    return true;
}

void PkgManagerSteps::cutList(std::size_t size) {
    if (borrowed_)
        borrowed_->cut(size);
    else
        necessary_.resize(size);
}

void PkgManagerSteps::replaceList(const PackageList& list, std::size_t size) {
    const auto last = list.begin() + static_cast<std::ptrdiff_t>(size);
    if (borrowed_) {
        borrowed_->replace(list.begin(), last);
        return;
    }
    // A trial lives as long as the trials nested in it: room for a few more entries than it
    // starts with, not twice as many at its first append.
    necessary_.clear();
    necessary_.reserve(size + size / 8 + 16);
    necessary_.assign(list.begin(), last);
}

bool PkgManagerSteps::passCanBeTakenOver() const {
    return record_ && inPass_ && recordFromStartPackages_ && level_ == 1 && requested_.empty() &&
           record_->packageCount() == repository_->packageCount();
}

std::size_t PkgManagerSteps::passLimit() const { return std::max<std::size_t>(repository_->packageCount(), 3); }

std::size_t PkgManagerSteps::trialLimitOverride = 0;

void PkgManagerSteps::limitTrials(std::size_t limit) { trialLimitOverride = limit; }

bool PkgManagerSteps::trialsLeft() {
    if (counters_->trialComparisons < trialLimit_) {
        ++counters_->trialComparisons;
        return true;
    }
    ++counters_->choicesWithoutTrials;
    return false;
}

void PkgManagerSteps::logTrialLimitReached() const {
    // Said once the resolution is over: a line written where the limit was reached would be
    // written again wherever the step or the contest that reached it is taken over.
    if (counters_->choicesWithoutTrials == 0) return;
    LogLine(1) << "The resolution decided " << trialLimit_ << " choices by trial resolutions, as many as it may: "
               << counters_->choicesWithoutTrials << " more were made without them.";
}

std::shared_ptr<const PackageList> PkgManagerSteps::startPackages() const {
    if (!sharesParentList_) return startCopy_;
    readsWholeList();
    return std::make_shared<const PackageList>(necessary_.begin(),
                                               necessary_.begin() + static_cast<std::ptrdiff_t>(startSize_));
}

void PkgManagerSteps::restartFromStart(Package* predictive) {
    // The next pass walks the list from its first entry, the parent's entries included.
    readsWholeList();
    // A shared list only ever grows past its start entries, so cutting it back restores them.
    if (sharesParentList_)
        necessary_.resize(startSize_);
    else if (borrowed_)
        borrowed_->replace(startCopy_->begin(), startCopy_->end());
    else
        necessary_ = *startCopy_;
    stateChanged();
    if (predictive) {
        bool listed = std::any_of(necessary_.begin(), necessary_.end(),
                                  [&](const Package* entry) { return isTwin(entry, predictive); });
        if (!listed) necessary_.push_back(predictive);
    }
    index_->reset();
    deferred_.clear();
    resolved_.clear();
}

void PkgManagerSteps::clearResolved() {
    cutList(0);
    stateChanged();
    index_->reset();
    deferred_.clear();
    resolved_.clear();
}

void PkgManagerSteps::refreshOutsidePass() {
    repository_->refreshCaches();
    // Between the caller's calls the packages may have changed (an installed group, say).
    undecided_.clear();
    if (!blackBase_) {
        keptTrialPasses_->clear();
        blackChoiceOutcomes_->known.clear();
        blackChoiceOutcomes_->recentEnds.clear();
        keptTrialOutcomes_->byCandidate.clear();
        keptTrialOutcomes_->contests.clear();
        keptTrialOutcomes_->contestsStart.reset();
        requirementsByHash_->clear();
    }
    takenEndList_.reset();
}

void PkgManagerSteps::logNecessaryList(int level, bool whole) const {
    if (!resolverLogReaches(level)) return;
    // Read for the log alone, so not noted as read: what is logged changes nothing computed.
    if (whole) {
        for (const Package* package : necessary_)
            LogLine(level) << " (" << package->getType() << ") " << package->getFileName();
        return;
    }
    // A ladder of conflicts would list thousands of entries at every trial and restart.
    std::size_t removers = 0;
    std::size_t installed = 0;
    for (const Package* package : necessary_) {
        removers += package->getType() == Package::kTypeDummy;
        installed += package->getType() == Package::kTypeSystem;
    }
    LogLine(level) << "necessary list: " << necessary_.size() << " packages (" << removers << " removers, "
                   << installed << " installed)";
    const std::size_t shown = std::min(necessary_.size(), kNecessaryEntriesLogged);
    for (std::size_t i = 0; i < shown; ++i)
        LogLine(level) << " (" << necessary_[i]->getType() << ") " << necessary_[i]->getFileName();
    if (shown < necessary_.size()) LogLine(level) << " ... and " << necessary_.size() - shown << " more";
}

// --- One package -----------------------------------------------------------------------------------

void PkgManagerSteps::findRequiredFor(Package* package) {
    FunctionTracer trace("findRequiredFor ", *package);
    if (!inPass_) refreshOutsidePass();
    if (package->getType() == Package::kTypeSystem) return;
    LogLine(2) << "Find directly required packages for " << *package;
    for (std::size_t i = 0; i < package->getRequires().size(); ++i) {
        settleRequirement(package, i);
        if (passEnding()) return;
    }
    runSearches(package);
}

bool PkgManagerSteps::findRequiredPart(Package* package, std::size_t part) {
    if (package->getType() == Package::kTypeSystem) return true;
    if (part < package->getRequires().size()) {
        settleRequirement(package, part);
        return false;
    }
    runSearches(package);
    return true;
}

void PkgManagerSteps::settleRequirement(Package* package, std::size_t i) {
    DependencyPtr requirement = package->getRequires()[i];
    const auto settle = [&] {
        settling_ = true;
        if (selectBestResolvers(requirement, level_, false)) return;
        if (level_ >= 5) return blackListMasterAndThrowUnhappy(requirement);
        LogLine(3) << "Will try to resolve it later, put to deffered list";
        deferDependency(requirement);
    };
    noteFailure(
        settle,
        [&] {
            LogLine(1) << "Problem occured during searching directly resolved dependencies for '" << *requirement
                       << "' of package " << *package << " ";
        },
        &failure_);
}

void PkgManagerSteps::runSearches(Package* package) {
    struct Search {
        void (PkgManagerSteps::*run)(Package*);
        const char* failure;
        const char* after;
    };
    static const Search searches[] = {
        {&PkgManagerSteps::findHardwiredDependencies,
         "Problem occured during searching indirect dependencies for package ", ""},
        {&PkgManagerSteps::findObsoletesDependencies,
         "Problem occured during search indirect dependencies produced by obsolete tags for package ", ""},
        {&PkgManagerSteps::findConflictsDependencies, "Problem occured during searching conflicts for package ", " "},
        {&PkgManagerSteps::findReverseConflicts, "Problem occured during searching reverse-conflicts for package ", ""},
        {&PkgManagerSteps::findOtherArchitectures, "Problem occured during searching other arch for package ", ""},
    };
    for (const Search& search : searches)
        noteFailure([&] { (this->*search.run)(package); },
                    [&] { LogLine(1) << search.failure << *package << search.after; });
}

// --- Deferred requirements -------------------------------------------------------------------------

void PkgManagerSteps::deferDependency(const DependencyPtr& dependency) {
    // The whole requirement decides: "foo >= 2" is not the same wait as "foo >= 1". Comparing
    // compares the names first, which rules out most at once.
    for (const DependencyPtr& waiting : deferred_) {
        if (waiting->equals(dependency)) {
            LogLine(3) << *dependency << " is already in deffered list, skip";
            return;
        }
    }
    deferred_.push_back(dependency);
    if (record_) record_->deferredAdded(dependency);
}

void PkgManagerSteps::resolveDefferedDependencies() {
    FunctionTracer trace("PkgManager::resolveDefferedDependencies");
    LogLine(3) << "Resolve deffered dependencies.";
    // In a pass, most entries are asked again and again while their noted contests hold: those
    // are passed over by their numbered notes, without a call that would only answer false.
    const bool noted = inPass_ && reusingContestNotes;
    if (noted) deferredNotes_.resize(deferred_.size(), AddressTable::kAbsent);
    for (int level = 1; level <= 5; ++level) {
        const bool skips = noted && level <= kLastNotedLevel;
        for (std::size_t i = skips ? firstDeferredAsked(0, level) : 0; i < deferred_.size();
             i = skips ? firstDeferredAsked(i + 1, level) : i + 1) {
            DependencyPtr dependency = deferred_[i];
            if (selectBestResolvers(dependency, level, false)) {
                auto settled = std::find(deferred_.begin(), deferred_.end(), dependency);
                if (settled != deferred_.end()) {
                    const auto position = static_cast<std::size_t>(settled - deferred_.begin());
                    if (record_) record_->deferredRemoved(position);
                    deferred_.erase(settled);
                    if (position < deferredNotes_.size())
                        deferredNotes_.erase(deferredNotes_.begin() + static_cast<std::ptrdiff_t>(position));
                }
                return;
            }
            if (level == 5) return blackListMasterAndThrowUnhappy(dependency);
        }
    }
}

std::size_t PkgManagerSteps::firstDeferredAsked(std::size_t i, int level) {
    // Thousands of entries are passed over after each step: the loop stays in line. Asking
    // notes changes neither the list nor the index, so the index is synced once, where the
    // first note is asked, and its watch state read then serves the rest.
    const std::size_t count = deferred_.size();
    const std::uint8_t bit = heldBit(level);
    bool synced = false;
    NecessaryIndex::WatchView view;
    for (; i < count; ++i) {
        // Level 1 asks every entry first: it numbers them and meets the settled ones. Beyond it,
        // no entry can have settled since (a contest that settles ends the walk), nor been
        // replaced. The list of deferred requirements may have been replaced (a restart, a state
        // taken over): a number is trusted only while its notes are its requirement's.
        std::uint32_t number = deferredNotes_[i];
        if (level == 1) {
            if (number >= undecided_.notes.size() || undecided_.notes[number].requirement != deferred_[i])
                number = renumberDeferred(i);
            if (resolvedKeySet(resolvedKeyOf(undecided_.notes[number].number))) return i;
        }
        if (!synced) {
            index_->sync(necessary_);
            view = index_->watchView();
            refreshHeldNotes(view);
            synced = true;
        }
        if (level > 1) {
            // Beyond level 1 the entries known to hold are passed over in a run of their own.
            i = pastHeld(i, level, view);
            if (i == count) break;
            number = deferredNotes_[i];
        } else if (undecided_.held[number] & bit) {
            passHeld(*undecided_.notes[number].knownAt(level), necessary_.size(), view);
            continue;
        }
        UndecidedNote* note = undecided_.notes[number].knownAt(level);
        if (!note || !note->holdsOnSynced(stateEpoch_, necessary_, *index_, view)) return i;
        if (!view.lost() && !note->readsWholeList) noteHeld(number, level, *note);
    }
    return count;
}

void PkgManagerSteps::passHeld(UndecidedNote& note, std::size_t size, const NecessaryIndex::WatchView& view) {
    // Asked, it would hold and take the list's size.
#ifndef NDEBUG
    const bool holds = note.holdsOnSynced(stateEpoch_, necessary_, *index_, view);
    assert(holds);
#else
    static_cast<void>(view);
#endif
    note.listSize = size;
}

std::size_t PkgManagerSteps::pastHeld(std::size_t i, int level, const NecessaryIndex::WatchView& view) {
    const std::size_t count = deferred_.size();
    const std::uint8_t bit = heldBit(level);
    const std::uint32_t* numbers = deferredNotes_.data();
    const std::uint8_t* held = undecided_.held.data();
    RequirementNotes* notes = undecided_.notes.data();
    const std::size_t size = necessary_.size();
    for (; i < count && (held[numbers[i]] & bit) != 0; ++i) passHeld(*notes[numbers[i]].knownAt(level), size, view);
    return i;
}

void PkgManagerSteps::refreshHeldNotes(const NecessaryIndex::WatchView& view) {
    HeldNotes& held = heldNotes_;
    const NecessaryIndex& index = *index_;
    if (held.epoch != stateEpoch_ || held.watchGeneration != index.watchGeneration() || view.lost() ||
        necessary_.size() < held.listSize || index.removerSince(held.listSize)) {
        std::fill(undecided_.held.begin(), undecided_.held.end(), 0);
        held.byWatcher.clear();
        held.epoch = stateEpoch_;
        held.watchGeneration = index.watchGeneration();
        held.touchesRead = index.watchersTouched();
    }
    for (const std::size_t touched = index.watchersTouched(); held.touchesRead < touched; ++held.touchesRead) {
        const std::uint32_t watcher = index.touchedWatcher(held.touchesRead);
        if (watcher >= held.byWatcher.size() || held.byWatcher[watcher] == AddressTable::kAbsent) continue;
        const std::uint32_t noted = std::exchange(held.byWatcher[watcher], AddressTable::kAbsent);
        undecided_.forgetHeld(noted / kLastNotedLevel, static_cast<int>(noted % kLastNotedLevel) + 1);
    }
    held.listSize = necessary_.size();
}

void PkgManagerSteps::noteHeld(std::uint32_t position, int level, const UndecidedNote& note) {
    undecided_.held[position] |= heldBit(level);
    std::vector<std::uint32_t>& byWatcher = heldNotes_.byWatcher;
    if (note.watcher >= byWatcher.size()) byWatcher.resize(note.watcher + std::size_t{1}, AddressTable::kAbsent);
    byWatcher[note.watcher] = position * kLastNotedLevel + static_cast<std::uint32_t>(level - 1);
}

std::uint32_t PkgManagerSteps::renumberDeferred(std::size_t i) {
    return deferredNotes_[i] = notesOf(deferred_[i], requirementNumber(deferred_[i]));
}

void PkgManagerSteps::ResolvedKeys::add(const DependencyPtr& requirement) {
    auto text = byText.try_emplace(resolvedKey(*requirement), byText.size()).first;
    held.push_back(requirement);
    byNumber.push_back(static_cast<std::uint32_t>(text->second));
}

bool PkgManagerSteps::isResolved(const DependencyPtr& dependency, std::size_t key) const {
    if (resolverDebugLogged())
        LogLine(3) << "dependency_hash_compare: hash for " << *dependency << " is " << dependency->hash();
    return resolvedKeySet(key);
}

void PkgManagerSteps::markResolved(const DependencyPtr& dependency) {
    if (resolverDebugLogged())
        LogLine(3) << "dependency_hash_compare: hash for " << *dependency << " is " << dependency->hash();
    std::size_t key = resolvedKeyOf(requirementNumber(dependency));
    // Room for every text numbered so far at once: a trial settles them one after another.
    if (key >= resolved_.size()) resolved_.resize(std::max(key + 1, resolvedKeys_->byText.size()), false);
    resolved_[key] = true;
    if (record_) record_->resolved(key);
}
