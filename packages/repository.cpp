#include "packages/repository.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <sstream>
#include <string_view>
#include <typeinfo>

#include "packages/packages_error_places.h"
#include "packages/package_cache_file.h"
#include "packages/run_progress.h"
#include "packages/source.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

std::atomic<Repository::MsiVersionQuery> productVersionQuery{nullptr};
std::atomic<Repository::MsiVersionQuery> upgradeVersionQuery{nullptr};

// True when a level-3 line would reach some output; the per-hash debug lines are only built then.
bool debugLogged() { return logLevelReachesAnyOutput(3); }

std::string queryVersion(Repository::MsiVersionQuery query, const std::string& code) {
    if (!query) return "";
    try {
        return query(code);
    } catch (...) {
        // An unreadable version only means "not known" to the callers.
        return "";
    }
}

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Whether `provided` resolves `required`, a requirement of a package named `requirerName`: it
// satisfies it, and is not another version of the same package (those do not count as providers).
bool resolves(const Dependency& required, const Dependency& provided, PooledString requirerName) {
    return provided.getOwner().getPooledName() != requirerName && required.isSatisfiedBy(provided);
}

}  // namespace

// --- Relation ------------------------------------------------------------------------------------

std::size_t Repository::PairSet::slotOf(const PairKey& key) const {
    std::uint64_t mixed = key.first * 0x9e3779b97f4a7c15ULL ^ (key.second + 0x632be59bd9b4e019ULL);
    mixed ^= mixed >> 29;
    mixed *= 0xbf58476d1ce4e5b9ULL;
    mixed ^= mixed >> 32;
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(mixed) & mask;
    while (slots_[slot].first != 0 && slots_[slot] != key) slot = (slot + 1) & mask;
    return slot;
}

bool Repository::PairSet::contains(const PairKey& key) const {
    return !slots_.empty() && slots_[slotOf(key)].first != 0;
}

bool Repository::PairSet::insert(const PairKey& key) {
    // At most half full, so probes stay short.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t slot = slotOf(key);
    if (slots_[slot].first != 0) return false;
    slots_[slot] = key;
    ++size_;
    return true;
}

void Repository::PairSet::clear() {
    std::fill(slots_.begin(), slots_.end(), PairKey{0, 0});
    size_ = 0;
}

void Repository::PairSet::grow() {
    std::vector<PairKey> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), PairKey{0, 0});
    for (const PairKey& key : old)
        if (key.first != 0) slots_[slotOf(key)] = key;
}

void Repository::Relation::clear() {
    forward.clear();
    backward.clear();
    forwardPairs.clear();
}

bool Repository::Relation::hasForward(const Package* from, const Package* to) const {
    return forwardPairs.contains({from->creationNumber(), to->creationNumber()});
}

bool Repository::Relation::link(Package* from, Package* to) {
    if (!forwardPairs.insert({from->creationNumber(), to->creationNumber()})) return false;
    forward[from].push_back(to);
    backward[to].push_back(from);
    return true;
}

// --- Package table and marks ----------------------------------------------------------------------

bool Repository::PackageMarks::has(const Package* package, std::uint32_t mark) const {
    std::uint32_t marks = table_.find(package);
    return marks != AddressTable::kAbsent && (marks & mark) != 0;
}

void Repository::PackageMarks::clear(const Package* package, std::uint32_t mark) {
    if (std::uint32_t* marks = table_.lookup(package)) *marks &= ~mark;
}

std::uint32_t Repository::PackageMarks::placeOf(const Package* package) const {
    std::uint32_t marks = table_.find(package);
    if (marks == AddressTable::kAbsent || (marks >> kPlaceShift) == 0) return AddressTable::kAbsent;
    return (marks >> kPlaceShift) - 1;
}

void Repository::PackageMarks::setPlace(const Package* package, std::uint32_t place) {
    std::uint32_t& marks = table_.findOrAdd(package, 0);
    marks = ((place + 1) << kPlaceShift) | (marks & ((1u << kPlaceShift) - 1));
}

// --- Requires index -------------------------------------------------------------------------------

void Repository::RequiresIndex::start(const PackageList& packages, std::size_t expectedLinks) {
    placed_.clear();
    placed_.reserve(packages.size());
    lastRequirer_ = kNoPlace;
    providerStarts_.clear();
    providerStarts_.reserve(packages.size() + 1);
    providers_.clear();
    providers_.reserve(expectedLinks);
    requirerStarts_.clear();
    requirers_.clear();
    for (Package* package : packages) placeOf(package);
}

std::uint32_t Repository::RequiresIndex::placeOf(Package* package) {
    std::uint32_t place = findPlace(package);
    if (place == AddressTable::kAbsent) {
        place = static_cast<std::uint32_t>(placed_.size());
        placed_.push_back(package);
        // A package off the list (a provider listed by another's provides) is placed as met.
        marks_.setPlace(package, place);
    }
    return place;
}

void Repository::RequiresIndex::startProviderRunsTo(std::uint32_t place) {
    while (providerStarts_.size() <= place) providerStarts_.push_back(static_cast<std::uint32_t>(providers_.size()));
}

void Repository::RequiresIndex::link(Package* requirer, Package* provider, std::uint32_t listPlace) {
    if (lastRequirer_ == kNoPlace || placed_[lastRequirer_] != requirer) {
        const std::uint32_t place = placeOf(requirer);
        // A requirer before the last one would find its run closed.
        if (lastRequirer_ != kNoPlace && place <= lastRequirer_) throw ZO_INTERNAL_ERROR();
        lastRequirer_ = place;
        startProviderRunsTo(place);
    }
    // The list position is the place unless a package listed twice shifted the later ones.
    const bool listedThere = listPlace < placed_.size() && placed_[listPlace] == provider;
    providers_.push_back(listedThere ? listPlace : placeOf(provider));
}

void Repository::RequiresIndex::finish() {
    // The runs of the places after the last requirer are empty; the last run ends at the end.
    startProviderRunsTo(static_cast<std::uint32_t>(placed_.size()));
    lastRequirer_ = kNoPlace;
    // The links outnumber the hint of start where requirements have several resolvers, and the
    // doublings leave up to half the room unused for the rest of the run. Given back before the
    // grouping, whose arrays would otherwise stand beside both copies at the run's highest moment.
    providers_.shrink_to_fit();
    groupBackwards();
    std::vector<std::uint32_t>().swap(providers_);
    std::vector<std::uint32_t>().swap(providerStarts_);
}

void Repository::RequiresIndex::groupBackwards() {
    // By provider place, the place of the last requirer met: a requirer's links come together, so
    // this keeps each requirer once per provider without a set of pairs.
    std::vector<std::uint32_t> lastRequirerOf(placed_.size(), kNoPlace);
    // Visits each backward link once per requirer and provider, in the order the links were made.
    const auto places = static_cast<std::uint32_t>(placed_.size());
    const auto eachLink = [&](auto&& visit) {
        for (std::uint32_t requirer = 0; requirer < places; ++requirer)
            for (std::uint32_t i = providerStarts_[requirer]; i < providerStarts_[requirer + 1]; ++i) {
                const std::uint32_t provider = providers_[i];
                if (lastRequirerOf[provider] == requirer) continue;
                lastRequirerOf[provider] = requirer;
                visit(provider, requirer);
            }
    };
    // Counted first (each count in the next place's entry, which the sums turn into starts),
    // then each link placed where its provider's run has got to.
    requirerStarts_.assign(places + 1, 0);
    eachLink([&](std::uint32_t provider, std::uint32_t) { ++requirerStarts_[provider + 1]; });
    for (std::uint32_t place = 1; place <= places; ++place) requirerStarts_[place] += requirerStarts_[place - 1];
    requirers_.resize(requirerStarts_[places]);
    std::vector<std::uint32_t> next(requirerStarts_.begin(), requirerStarts_.end() - 1);
    lastRequirerOf.assign(places, kNoPlace);
    eachLink([&](std::uint32_t provider, std::uint32_t requirer) { requirers_[next[provider]++] = requirer; });
}

PackageList Repository::RequiresIndex::runOf(const std::vector<std::uint32_t>& starts,
                                             const std::vector<std::uint32_t>& grouped, std::uint32_t place) const {
    if (place == AddressTable::kAbsent || place + 1 >= starts.size()) return {};
    PackageList packages;
    packages.reserve(starts[place + 1] - starts[place]);
    for (std::uint32_t i = starts[place]; i < starts[place + 1]; ++i) packages.push_back(placed_[grouped[i]]);
    return packages;
}

std::uint32_t Repository::RequiresIndex::findPlace(const Package* package) const {
    const std::uint32_t place = marks_.placeOf(package);
    return place < placed_.size() && placed_[place] == package ? place : AddressTable::kAbsent;
}

PackageList Repository::RequiresIndex::requirersOf(const Package* package) const {
    return runOf(requirerStarts_, requirers_, findPlace(package));
}

void Repository::NamedEntries::clear() {
    entries.clear();
    byName.clear();
    holders.clear();
    nextOrder = 0;
}

std::size_t Repository::NameKeyHash::operator()(const NameKey& key) const {
    std::uint32_t directory = StringPool::storedHash(key.directory);
    std::uint32_t base = StringPool::storedHash(key.base);
    return std::rotl(base, 19) * 3u + std::rotl(directory, 21) * 5u;
}

Repository::NameKey Repository::NameKeys::of(const Dependency& dependency) {
    if (const DependencyFile* file = asFile(dependency))
        return {file->getDirectory().handle(), file->getBaseName().handle()};
    const auto& named = static_cast<const DependencyLogical&>(dependency);
    const char* name = named.getPooledName().handle();
    const char* slash = std::strrchr(name, '/');
    if (!slash) return {emptyDirectory_, name};
    // A name with "/" meets the file dependency of the same path.
    auto [split, added] = split_.try_emplace(name);
    if (added) {
        std::string_view text(name);
        std::size_t directoryLength = static_cast<std::size_t>(slash - name) + 1;
        split->second = {PooledString(text.substr(0, directoryLength)).handle(),
                         PooledString(text.substr(directoryLength)).handle()};
    }
    return split->second;
}

PackageList Repository::valuesOf(const Adjacency& map, const Package* key) {
    auto found = map.find(key);
    if (found == map.end()) return {};
    return found->second;
}

// --- Construction and packages ---------------------------------------------------------------------

Repository::Repository() = default;

Repository::~Repository() {
    // Dependencies refer to each other across packages; drop those links before the packages go.
    for (const std::unique_ptr<Package>& package : owned_)
        for (DependencyRange list :
             {package->getRequires(), package->getProvides(), package->getConflicts(), package->getObsoletes()})
            for (const DependencyPtr& dependency : list) dependency->clearResolvers();
    // Lists of borrowed packages may still wait: they keep the builder and its provides cache.
    forgetDeferredResolution();
    // The newest first, the reverse of the order they came in, as members and locals go.
    while (!owned_.empty()) owned_.pop_back();
}

bool Repository::list(Package* package) {
    if (!package) throw ZO_INTERNAL_ERROR();
    // The file name is made only for patterns to match: making it costs a text per package.
    if (!ignorePatterns_.empty()) {
        std::string fileName = package->getFileName();
        if (isIgnored(fileName)) {
            LogLine(1) << "Repository::addPackage: " << fileName << " is match with ignore pattern, skip.";
            return false;
        }
    }
    if (marks_.has(package, PackageMarks::kListed)) return false;
    packages_.push_back(package);
    marks_.set(package, PackageMarks::kListed);
    return true;
}

bool Repository::takeOwnership(Package* package) {
    if (!list(package)) return false;
    if (!marks_.has(package, PackageMarks::kOwned)) {
        owned_.emplace_back(package);
        marks_.set(package, PackageMarks::kOwned);
    }
    return true;
}

void Repository::ownAndList(std::unique_ptr<Package> package) {
    Package* raw = package.get();
    owned_.push_back(std::move(package));
    packages_.push_back(raw);
    marks_.set(raw, PackageMarks::kListed | PackageMarks::kOwned);
}

bool Repository::addBorrowedPackage(Package* package, Source* source) {
    if (!list(package)) return false;
    package->setSource(source);
    markDirty();
    return true;
}

bool Repository::addPackage(Package* package, Source* source) {
    if (!takeOwnership(package)) return false;
    package->setSource(source);
    markDirty();
    return true;
}

bool Repository::addPackage(std::unique_ptr<Package> package, Source* source) {
    Package* raw = package.get();
    if (!addPackage(raw, source)) return false;
    package.release();
    return true;
}

void Repository::loadCache(std::FILE* file, char type, Source* source) {
    int lineNumber = 0;
    try {
        package_cache::CharacterSource text = package_cache::CharacterSource::restOf(file);
        for (;;) {
            int c = text.get();
            if (c == EOF) break;
            passInterruptionPoint();
            if (isBlank(c)) {
                if (c == '\n') ++lineNumber;
                continue;
            }
            text.unget(c);
            if (c == '#') {
                // A comment between packages, the last line of the file included.
                std::string comment;
                text.readLine(comment);
                ++lineNumber;
                continue;
            }
            std::unique_ptr<Package> package = package_cache::readPackage(text, lineNumber);
            package->setType(type);
            package->setSource(source);
            ownAndList(std::move(package));
        }
    } catch (...) {
        markDirty();
        throw;
    }
    markDirty();
}

Package& Repository::addRemoverFor(const std::string& name) {
    if (auto found = removers_.find(name); found != removers_.end()) {
        // A remover taken off the list (going back removes every non-system package) is listed
        // again: off the list its obsoletes would vanish at the next rebuild.
        if (!marks_.has(found->second, PackageMarks::kListed)) listRemover(*found->second);
        return *found->second;
    }
    auto remover = std::make_unique<Package>("dummy_obsoleter_" + name, "0.0");
    remover->setType(Package::kTypeDummy);
    remover->setFileName("dummy_remover_for_" + name);
    remover->addObsoletes(name);
    Package* raw = remover.get();
    owned_.push_back(std::move(remover));
    marks_.set(raw, PackageMarks::kOwned);
    listRemover(*raw);
    LogLine(3) << "addRemoverFor: add package for obsolete " << name;
    removers_.emplace(name, raw);
    return *raw;
}

void Repository::listRemover(Package& remover) {
    packages_.push_back(&remover);
    marks_.set(&remover, PackageMarks::kListed);
    addObsoletesOf(remover);
}

void Repository::markDirty() {
    requiresDirty_ = conflictsDirty_ = obsoletesDirty_ = namesDirty_ = providesDirty_ = true;
}

void Repository::removeNonSystemPackages() {
    PackageList kept;
    for (Package* package : packages_) {
        if (package->getType() == Package::kTypeSystem)
            kept.push_back(package);
        else
            marks_.clear(package, PackageMarks::kListed);
    }
    packages_.swap(kept);
    markDirty();
}

void Repository::dropRemovedPackages() {
    PackageList kept;
    for (Package* package : packages_) {
        if (package->getType() == Package::kTypeRemoved) {
            dropped_.push_back(package);
            marks_.clear(package, PackageMarks::kListed);
        } else {
            kept.push_back(package);
        }
    }
    packages_.swap(kept);
}

const PackageSet& Repository::getRemovedPackages() const {
    for (; droppedInRemoved_ < dropped_.size(); ++droppedInRemoved_) removed_.insert(dropped_[droppedInRemoved_]);
    return removed_;
}

void Repository::registerSource(Source& source) { sources_.insert(&source); }

void Repository::unregisterSource(Source& source) { sources_.erase(&source); }

void Repository::getBriefInfo() {
    LogLine(1) << "repository: Get brief packages info for all sources";
    // A source may register further sources while it reads; those wait for the next call.
    std::vector<Source*> sources(sources_.begin(), sources_.end());
    for (Source* source : sources)
        if (sources_.contains(source)) source->getBrief();
}

void Repository::addIgnorePattern(const std::string& pattern) { ignorePatterns_.emplace_back(pattern); }

bool Repository::isIgnored(const std::string& fileName) const { return Regexp::matchAny(ignorePatterns_, fileName); }

// --- Names -----------------------------------------------------------------------------------------

void Repository::updateNames() {
    if (!namesDirty_) return;
    LogLine(2) << " (update package names cache) ";
    std::vector<std::pair<const char*, Package* const*>> entries;
    entries.reserve(packages_.size());
    for (Package* const& package : packages_) entries.emplace_back(package->getPooledName().handle(), &package);
    names_.rebuild(entries);
    namesDirty_ = false;
}

std::span<Package* const> Repository::findByName(PooledString name) {
    updateNames();
    return names_.find(name.handle());
}

Package* Repository::findPackage(PooledString name, const Version& version, const std::string& arch) {
    for (Package* package : findByName(name))
        if (package->getVersion() == version && package->getPooledArch().view() == arch) return package;
    return nullptr;
}

Package* Repository::findInstalledPackage(PooledString name) {
    Package* newest = nullptr;
    for (Package* package : findByName(name)) {
        if (package->getType() != Package::kTypeSystem) continue;
        if (!newest || newest->getVersion() < package->getVersion()) newest = package;
    }
    return newest;
}

// --- Provides --------------------------------------------------------------------------------------

void Repository::updateProvides() {
    if (!providesDirty_) return;
    LogLine(2) << "Regenerate packages provides cache.";
    // Room for every entry at once: grown entry by entry, the lists of a large catalogue's
    // provides are copied a dozen times over.
    std::size_t count = 0;
    for (const Package* package : packages_) count += package->getProvides().size();
    std::vector<std::pair<NameKey, const DependencyPtr*>> entries;
    std::vector<std::uint32_t> listPlaces;
    entries.reserve(count);
    listPlaces.reserve(count);
    fileProvided_ = false;
    for (std::size_t place = 0; place < packages_.size(); ++place) {
        passInterruptionPoint();
        for (const DependencyPtr& provided : packages_[place]->getProvides()) {
            entries.emplace_back(keyOf(*provided), &provided);
            listPlaces.push_back(static_cast<std::uint32_t>(place));
            if (!fileProvided_ && asFile(*provided)) fileProvided_ = true;
        }
    }
    std::vector<std::uint32_t> positions;
    // Resolver lists still waiting read the table as it is: they get to keep it.
    forgetDeferredResolution();
    if (provided_.use_count() > 1) provided_ = std::make_shared<ProvidesTable>();
    provided_->rebuild(entries, &positions);
    providedListPlaces_.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) providedListPlaces_[positions[i]] = listPlaces[i];
    providesDirty_ = false;
    logProvidesCache(entries);
}

void Repository::logProvidesCache(const std::vector<std::pair<NameKey, const DependencyPtr*>>& entries) {
    providesDump_.clear();
    if (!debugLogged()) return;
    for (const auto& [key, provided] : entries) providesDump_[key].push_back(provided->get());
    for (const auto& [key, provided] : providesDump_)
        for (const Dependency* dependency : provided)
            LogLine(3) << static_cast<const void*>(dependency) << "  " << dependency->getName() << " " << *dependency;
}

Repository::NameKey Repository::providesKeyOf(const Dependency& dependency) {
    updateProvides();
    NameKey key = keyOf(dependency);
    if (debugLogged()) {
        std::size_t value = NameKeyHash()(key);
        const void* address = &dependency;
        LogLine(3) << "hash_value(const Dependency " << address << ") - return " << value;
        LogLine(3) << "dependency_hash_names_compare: hash for " << address << " " << dependency.getName() << " is "
                   << value;
    }
    return key;
}

std::span<const DependencyPtr> Repository::providersOf(const Dependency& dependency) {
    return providersAt(providesKeyOf(dependency));
}

Package* Repository::findNewestProvider(const std::string& name) {
    DependencyLogical wanted(name, nullptr);
    Package* newest = nullptr;
    for (const DependencyPtr& provided : providersOf(wanted)) {
        if (provided->getName() != name) continue;
        Package& owner = provided->getOwner();
        if (!newest || owner.getVersion() > newest->getVersion()) newest = &owner;
    }
    return newest;
}

// --- Requires --------------------------------------------------------------------------------------

void Repository::updateRequires() {
    if (requiresDirty_) resolveRequires();
}

void Repository::resolveRequires() {
    LogLine(3) << "Resolve requires dependencies in repository.";
    std::size_t requirements = 0;
    for (const Package* package : packages_) requirements += package->getRequires().size();
    // Most requirements have one resolver: room for that many links spares the doublings.
    requires_.start(packages_, requirements);
    requiresDirty_ = false;
    // The lists of this resolution get a builder of their own, made when the first is handed.
    forgetDeferredResolution();
    std::vector<const DependencyPtr*> candidates;
    try {
        for (Package* package : packages_) {
            passInterruptionPoint();
            resolveRequiresOf(*package, candidates);
        }
    } catch (...) {
        // Stopped on the way: what was resolved before stays answerable, as it is written into the
        // requirements already.
        requires_.finish();
        throw;
    }
    requires_.finish();
}

void Repository::resolveRequiresOf(Package& package, std::vector<const DependencyPtr*>& candidates) {
    // Read again at each step: erasing a requirement moves the entries after it.
    for (std::size_t index = 0; index < package.getRequires().size();) {
        Dependency& required = *package.getRequires()[index];
        required.clearResolvers();
        bool selfProvided = false;
        candidates.clear();
        // The span stays valid through this loop: nothing here changes the caches.
        for (const DependencyPtr& provided : providersOf(required)) {
            if (&provided->getOwner() == &package) {
                if (!required.isSatisfiedBy(*provided)) continue;
                selfProvided = true;
                break;
            }
            if (resolves(required, *provided, package.getPooledName())) candidates.push_back(&provided);
        }
        if (selfProvided) {
            package.eraseRequire(index);
            continue;
        }
        if (candidates.empty()) {
            std::ostringstream printed;
            printed << required;
            if (!isRpmlibDependency(printed.str())) {
                LogLine(1) << "Warning: unresolved requires '" << printed.str() << "' from " << package;
                if (package.getType() != Package::kTypeSystem && !unresolved_.contains(&package))
                    unresolved_.emplace(&package, package.getRequires()[index]);
            }
        }
        // Most lists are never read: they are built on the first read, from the same provides
        // cache. A requirement held by another than its owner names the wrong package to the
        // builder, so its list is built now.
        if (!candidates.empty() && &required.getOwner() == &package) {
            required.deferResolvers(deferredResolution());
        } else {
            required.reserveResolvers(candidates.size());
            for (const DependencyPtr* candidate : candidates) required.addResolver(*candidate);
        }
        for (const DependencyPtr* candidate : candidates)
            requires_.link(&package, &(*candidate)->getOwner(), providedListPlaces_[provided_->positionOf(*candidate)]);
        ++index;
    }
}

Repository::DeferredResolution& Repository::deferredResolution() {
    if (!deferred_) {
        deferred_ = new DeferredResolution(provided_);
        deferred_->hold();
    }
    return *deferred_;
}

void Repository::forgetDeferredResolution() {
    if (deferred_) deferred_->release();
    deferred_ = nullptr;
}

Repository::DeferredResolution::DeferredResolution(std::shared_ptr<const ProvidesTable> provided)
    : provided_(std::move(provided)) {}

void Repository::DeferredResolution::resolve(const Dependency& requirement, ResolverList& into) {
    // As the resolution chose (no provider of its own package is left, or the requirement would
    // be gone).
    const PooledString name = requirement.getOwner().getPooledName();
    const std::span<const DependencyPtr> provided = provided_->find(keys_.of(requirement));
    auto chosen = [&](const DependencyPtr& candidate) { return resolves(requirement, *candidate, name); };
    into.reserve(static_cast<std::size_t>(std::count_if(provided.begin(), provided.end(), chosen)));
    for (const DependencyPtr& candidate : provided)
        if (chosen(candidate)) into.push_back(candidate);
}

PackageList Repository::findRequirersOf(Package* package) {
    updateRequires();
    return requires_.requirersOf(package);
}

// --- Named entries (conflicts and obsoletes) --------------------------------------------------------

void Repository::indexEntries(NamedEntries& index, Package& holder, DependencyRange list) {
    std::size_t first = index.entries.size();
    for (const DependencyPtr& dependency : list) {
        NameKey key = providesKeyOf(*dependency);
        if (!providersAt(key).empty()) index.entries.push_back({&holder, dependency.get(), key});
    }
    if (index.entries.size() == first) return;
    auto [found, added] = index.holders.try_emplace(&holder);
    if (!added) {
        // Indexed already (a remover listed again): its first entries and order stay.
        index.entries.resize(first);
        return;
    }
    found->second = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(index.entries.size() - first),
                     index.nextOrder};
    for (std::size_t k = first; k < index.entries.size(); ++k)
        index.byName[index.entries[k].key].push_back(static_cast<std::uint32_t>(k));
}

PackageList Repository::hitsOf(const NamedEntries& index, const Package* holder, bool otherNamesOnly) const {
    PackageList hit;
    auto found = index.holders.find(holder);
    if (found == index.holders.end()) return hit;
    std::unordered_set<const Package*> seen;
    for (std::uint32_t k = found->second.begin; k < found->second.begin + found->second.count; ++k) {
        const NamedEntries::Entry& entry = index.entries[k];
        for (const DependencyPtr& provided : providersAt(entry.key)) {
            if (!entry.dependency->isSatisfiedBy(*provided)) continue;
            Package* other = &provided->getOwner();
            if (otherNamesOnly && other->getPooledName() == holder->getPooledName()) continue;
            if (seen.insert(other).second) hit.push_back(other);
        }
    }
    return hit;
}

bool Repository::hits(const NamedEntries& index, const Package* holder, const Package* target) const {
    auto found = index.holders.find(holder);
    if (found == index.holders.end()) return false;
    for (std::uint32_t k = found->second.begin; k < found->second.begin + found->second.count; ++k)
        for (const DependencyPtr& provided : target->getProvides())
            if (index.entries[k].dependency->isSatisfiedBy(*provided)) return true;
    return false;
}

void Repository::collectHolders(const NamedEntries& index, const Package* target, bool otherNamesOnly,
                                std::vector<OrderedPackage>& found) {
    if (index.byName.empty()) return;
    for (const DependencyPtr& provided : target->getProvides()) {
        auto named = index.byName.find(keyOf(*provided));
        if (named == index.byName.end()) continue;
        for (std::uint32_t k : named->second) {
            const NamedEntries::Entry& entry = index.entries[k];
            if (otherNamesOnly && entry.holder->getPooledName() == target->getPooledName()) continue;
            if (entry.dependency->isSatisfiedBy(*provided))
                found.emplace_back(index.holders.at(entry.holder).order, entry.holder);
        }
    }
}

PackageList Repository::inOrder(std::vector<OrderedPackage>& found) {
    // A package has one order, so its repeats end up next to each other.
    std::sort(found.begin(), found.end(),
              [](const OrderedPackage& a, const OrderedPackage& b) { return a.first < b.first; });
    PackageList packages;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (i == 0 || found[i].second != found[i - 1].second) packages.push_back(found[i].second);
    return packages;
}

// --- Conflicts -------------------------------------------------------------------------------------

void Repository::updateConflicts() {
    if (!conflictsDirty_) return;
    LogLine(2) << "(regen conflicts cache) ";
    conflicts_.clear();
    fileConflicts_.clear();
    withoutConflicters_.clear();
    conflictsDirty_ = false;
    // The provides cache says whether any package provides a file only while it is up to date
    // (a package joins or leaves the list without a rebuild only as a remover, which provides
    // nothing, or as a removed package); else each package is looked at.
    const bool byFiles = providesDirty_ || fileProvided_;
    for (Package* package : packages_) {
        indexEntries(conflicts_, *package, package->getConflicts());
        if (byFiles) addFileConflictsOf(*package);
        ++conflicts_.nextOrder;
    }
}

void Repository::addFileConflictsOf(Package& package) {
    for (const DependencyPtr& provided : package.getProvides()) {
        const DependencyFile* file = asFile(*provided);
        if (!file) continue;
        for (const DependencyPtr& shared : providersOf(*file)) {
            const DependencyFile* sharedFile = asFile(*shared);
            if (!sharedFile) throw internalError(internal_errors::kSharedFileNotAFileDependency);
            Package* other = &shared->getOwner();
            if (other->getPooledName() == package.getPooledName() &&
                (other->getPooledArch() == package.getPooledArch() || other->getVersion() == package.getVersion()))
                continue;
            if (file->getMd5() == sharedFile->getMd5()) continue;
            // A pair that conflicts by name already is not recorded twice.
            if (hits(conflicts_, &package, other) || !fileConflicts_.link(&package, other)) continue;
            // The holder's order places it among the packages that conflict by name.
            conflicts_.holders.try_emplace(&package, NamedEntries::Holder{0, 0, conflicts_.nextOrder});
            LogLine(3) << "Warning: packages conflict by files detected: package " << package
                       << "\n  conflict with package " << *other << "\n  both have file " << *file
                       << " with different md5 sum.";
        }
    }
}

PackageList Repository::findConflictsOf(Package* package) {
    updateConflicts();
    // The index holds the conflicts entries its packages had when it was built, and their lists
    // do not change while they are listed: most have none, and the resolver asks for every
    // candidate of its contests.
    if (package->getConflicts().empty() && fileConflicts_.forward.empty()) return {};
    PackageList conflicts = hitsOf(conflicts_, package, false);
    for (Package* other : valuesOf(fileConflicts_.forward, package)) conflicts.push_back(other);
    return conflicts;
}

PackageList Repository::findConflictersOf(Package* package) {
    updateConflicts();
    if (withoutConflicters_.find(package) != AddressTable::kAbsent) return {};
    std::vector<OrderedPackage> found;
    collectHolders(conflicts_, package, false, found);
    auto byFile = fileConflicts_.backward.find(package);
    if (byFile != fileConflicts_.backward.end())
        for (Package* other : byFile->second) found.emplace_back(conflicts_.holders.at(other).order, other);
    PackageList conflicters = inOrder(found);
    if (conflicters.empty() && !package->getProvides().empty()) withoutConflicters_.findOrAdd(package, 0);
    return conflicters;
}

bool Repository::conflictsWith(Package* package, Package* other) {
    updateConflicts();
    return fileConflicts_.hasForward(package, other) || hits(conflicts_, package, other);
}

// --- Obsoletes -------------------------------------------------------------------------------------

void Repository::updateObsoletes() {
    if (!obsoletesDirty_) return;
    LogLine(2) << "(regen obsoletes cache) ";
    obsoletes_.clear();
    obsoletesDirty_ = false;
    for (Package* package : packages_) addObsoletesOf(*package);
}

void Repository::addObsoletesOf(Package& package) {
    indexEntries(obsoletes_, package, package.getObsoletes());
    ++obsoletes_.nextOrder;
}

PackageList Repository::findObsoletedBy(Package* package) {
    updateObsoletes();
    return hitsOf(obsoletes_, package, true);
}

PackageList Repository::findObsoletersOf(Package* package) {
    updateObsoletes();
    std::vector<OrderedPackage> found;
    collectHolders(obsoletes_, package, true, found);
    return inOrder(found);
}

// --- Installed products and downloads --------------------------------------------------------------

std::string Repository::getMsiProductVersion(const std::string& productCode) const {
    return queryVersion(productVersionQuery.load(), productCode);
}

std::string Repository::getMsiUpgradeVersion(const std::string& upgradeCode) const {
    return queryVersion(upgradeVersionQuery.load(), upgradeCode);
}

void Repository::setMsiVersionQueries(MsiVersionQuery product, MsiVersionQuery upgrade) {
    productVersionQuery.store(product);
    upgradeVersionQuery.store(upgrade);
}

namespace {
const ProcessStateReset versionQueriesReset(ResetLayer::packages, "MSI version queries",
                                            [] { Repository::setMsiVersionQueries(nullptr, nullptr); });
}

void Repository::downloadPackages(const PackageList& packages) {
    auto downloadable = [](const Package* package) {
        return package->getSource() && package->getSource()->isDownloadable();
    };
    int count = static_cast<int>(std::count_if(packages.begin(), packages.end(), downloadable));
    RunProgress* progress = getRunProgress();
    if (progress) progress->stage(3, count);
    for (Package* package : packages) {
        passInterruptionPoint();
        if (!downloadable(package)) continue;
        if (progress) progress->step("download", translate("download_file") + package->getName());
        package->getSource()->downloadPackage(*package);
        if (progress) progress->packageStage(1, package->getName());
    }
}
