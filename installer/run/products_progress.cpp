/*
 * Works out a state and a percentage for each release from the stages its packages have reached.
 * Packages are registered by name, either for one release or as common to all; `set_progress` then
 * overwrites the stage of a name, and `get_progress` adds everything up anew at each call, so no
 * running totals can go stale. The methods take one shared mutex that is not recursive, so none of
 * them may call another that locks while holding it.
 */
#include "installer/run/products_progress.h"

#include <mutex>
#include <set>

#include "installer/run/run_error_places.h"
#include "system/error.h"
#include "system/log.h"

namespace {

// Guards the set of live instances and all data of every instance: the background job writes
// stages while the web command loop reads reports.
std::mutex& progressMutex() {
    // A local static is created at its first use, and only once even when threads race for it, so
    // the order of static initialisation does not matter.
    static std::mutex mutex;
    return mutex;
}

std::set<ProductsProgress*>& liveInstances() {
    static std::set<ProductsProgress*> instances;
    return instances;
}

// Callers pass their own __LINE__, which tells the throwing places apart; taken in here it would
// be the same for all.
error productsProgressError(int line) { return internalError(internal_errors::kProductsProgressSource, line); }

// Two pointers to one release are one key.
template <typename Value>
using PerRelease = std::map<std::shared_ptr<Release>, Value, std::owner_less<std::shared_ptr<Release>>>;

bool sameRelease(const std::shared_ptr<Release>& a, const std::shared_ptr<Release>& b) {
    // Compares owners, not addresses: when neither orders before the other, both share one control
    // block. The maps above use the same rule, so list and maps agree on what one release is.
    return !a.owner_before(b) && !b.owner_before(a);
}

int percentOf(int done, int total) {
    if (done < 0) {
        LogLine(1) << "WARNING: Internal error in ProductsProgress::get_progress(): "
                   << "num_done[rel]=" << done << " - percent is negative, dropped";
        return 0;
    }
    // Rounds down: 199 of 200 gives 99, so 100 appears only when the count is full. A total of
    // zero gives 0 instead of a division by zero.
    const int percent = total > 0 ? done * 100 / total : 0;
    // The common stages are shared among the releases that have a done count, which can be fewer
    // than all. Take two releases with one package each, one failed, and two common packages, all
    // others at kInstalled, called K: each total is K + K, the remaining done count is K + 2K, and
    // 150 is cut to 100.
    if (percent > 100) {
        LogLine(3) << "DEBUG: ProductsProgress::get_progress(): percents too big- " << percent << ", strip to 100";
        return 100;
    }
    return percent;
}

ReleaseProgress& recordFor(std::list<ReleaseProgress>& report, const std::shared_ptr<Release>& release) {
    // The caller may pass the same list again: known releases are updated in place and new ones
    // appended. The returned reference stays valid, since a std::list does not move its elements.
    for (ReleaseProgress& record : report)
        if (sameRelease(record.release, release)) return record;
    return report.emplace_back(ReleaseProgress{release, ReleaseProgress::kWaiting, 0});
}

}  // namespace

ProductsProgress::ProductsProgress() {
    std::lock_guard hold(progressMutex());
    liveInstances().insert(this);
    LogLine(3) << "ProductsProgress::ProductsProgress(): _instance=" << static_cast<const void*>(this);
}

// NOLINTNEXTLINE(bugprone-exception-escape): raising is this destructor's contract (see the header)
ProductsProgress::~ProductsProgress() noexcept(false) {
    std::lock_guard hold(progressMutex());
    // Destructors are noexcept by default, so without the noexcept(false) above this throw would
    // end the process.
    if (liveInstances().erase(this) == 0) throw productsProgressError(__LINE__);
    LogLine(3) << "ProductsProgress::~ProductsProgress(): this=" << static_cast<const void*>(this);
    packages_.clear();
    commonPackages_.clear();
}

ProductsProgress* ProductsProgress::instance() {
    // Taken here too: the background job's Installer may be creating or destroying the instance
    // while the command loop asks for it.
    std::lock_guard hold(progressMutex());
    const auto& instances = liveInstances();
    // No instance is a normal state and gives null, but with several there is no telling which one
    // is meant.
    if (instances.size() > 1) throw productsProgressError(__LINE__);
    return instances.empty() ? nullptr : *instances.begin();
}

void ProductsProgress::add_package(const std::string& name, const std::shared_ptr<Release>& release) {
    std::lock_guard hold(progressMutex());
    // Adding a name again replaces its release and puts its stage back to kNotProcessed.
    packages_[name] = PackageEntry{release, kNotProcessed};
}

void ProductsProgress::add_common_package(const std::string& name) {
    std::lock_guard hold(progressMutex());
    commonPackages_[name] = kNotProcessed;
}

void ProductsProgress::set_started(bool started) {
    std::lock_guard hold(progressMutex());
    started_ = started;
}

void ProductsProgress::set_progress(int stage, const std::string& name) {
    LogLine(3) << "ProductsProgress::set_progress: " << name << " stage " << stage;
    std::lock_guard hold(progressMutex());
    // A name found in both maps is updated in both; an unknown name changes nothing.
    if (auto found = packages_.find(name); found != packages_.end()) found->second.stage = stage;
    if (auto found = commonPackages_.find(name); found != commonPackages_.end()) found->second = stage;
}

void ProductsProgress::get_progress(std::list<ReleaseProgress>& report) const {
    std::lock_guard hold(progressMutex());
    PerRelease<bool> failed;
    PerRelease<int> total;
    PerRelease<int> done;
    for (const auto& [name, entry] : packages_) {
        // Does not overwrite an existing entry, so a failure noted for an earlier package of the
        // release is kept.
        failed.try_emplace(entry.release, false);
        total[entry.release] += kInstalled;
        // A failed package counts in the total but not in the done count, because kPackageFailed
        // is a mark and not an amount of progress. The release gets its done entry from the first
        // package that has not failed.
        if (entry.stage == kPackageFailed)
            failed[entry.release] = true;
        else
            done[entry.release] += entry.stage;
    }
    // Leaves the report as it was. Past this point `total` has at least one release, so dividing
    // by its size is safe.
    if (packages_.empty()) {
        LogLine(3) << "ProductsProgress::get_progress: no data for now";
        return;
    }
    // A release whose every package failed has no done count: it reports failed, not an
    // internal error.
    if (total.empty()) throw productsProgressError(__LINE__);

    // Common packages are split evenly: with kInstalled called K, three of them and two releases
    // add 3K / 2 to each total, the remainder dropped. A failed one adds nothing to the done count
    // and marks no release as failed.
    const int commonTotal = kInstalled * static_cast<int>(commonPackages_.size());
    int commonDone = 0;
    for (const auto& [name, stage] : commonPackages_)
        if (stage != kPackageFailed) commonDone += stage;
    for (auto& [release, count] : total) count += commonTotal / static_cast<int>(total.size());
    if (!done.empty())
        for (auto& [release, count] : done) count += commonDone / static_cast<int>(done.size());

    // Walks `failed` because it has an entry for every release, while `done` may lack some.
    for (const auto& [release, releaseFailed] : failed) {
        ReleaseProgress& record = recordFor(report, release);
        const auto doneEntry = done.find(release);
        const int doneCount = doneEntry == done.end() ? 0 : doneEntry->second;
        // One failed package is enough for this state, whatever the others reached; the percentage
        // still shows their progress. The done count includes the common share, so a release can
        // be in progress before any package of its own has moved.
        if (releaseFailed)
            record.state = ReleaseProgress::kFailed;
        else if (doneCount == 0)
            record.state = started_ ? ReleaseProgress::kStarted : ReleaseProgress::kWaiting;
        else
            record.state = ReleaseProgress::kInProgress;
        record.percent = percentOf(doneCount, total[release]);
    }
}
