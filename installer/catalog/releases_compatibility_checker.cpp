/*
 * Compares each release chosen for installation with the other chosen ones and collects texts for
 * the user. A visit walks the whole release list: an incompatible pair adds to errors_, and a pair
 * where another version of the partner would fit better adds to recommendations_ and groups_.
 * Conflicts raise nothing; the findings pile up over the visits. The installation states must have
 * been checked before the first visit.
 */
#include "installer/catalog/releases_compatibility_checker.h"

#include <boost/format.hpp>

#include "installer/catalog/catalog_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

ReleasesCompatibilityChecker::ReleasesCompatibilityChecker(const BuildManager& catalogue)
    : releases_(catalogue.getReleases()) {
    LogLine(3) << "DEBUG: Checking selected releases for compatibility with each others.";
}

void ReleasesCompatibilityChecker::visit(const ReleasePtr& release) {
    if (!release->isActual()) {
        LogLine(3) << release->getName() << " not actual, skip check";
        return;
    }
    if (release->isInstalled()) {
        LogLine(3) << release->getName() << " is currently installed, skip check";
        return;
    }
    if (!release->isSelected()) {
        LogLine(3) << *release << " not checked, skip check";
        return;
    }
    LogLine(3) << "ReleasesCompatibilityChecker: check " << release->getName();
    for (const ReleasePtr& other : releases_) {
        // Also keeps isBestWith from raising its internal error, which it does for two releases of
        // one product.
        if (other->getProduct()->getId() == release->getProduct()->getId()) continue;
        if (other->isInstalled()) {
            LogLine(3) << "  secondary " << other->getName() << " is current, skip";
        } else if (other->isSelected()) {
            LogLine(3) << "  secondary is " << other->getName() << " checked and current, check it";
            // Only this release's side is read here; the partner's declaration is seen when the
            // partner is visited. If both products declare it, the pair is reported twice, with
            // the names swapped.
            if (release->isIncompatibleWith(*other)) reportIncompatible(*release, *other);
            if (isBestWith(*release, *other)) reportBest(*release, *other);
        } else {
            LogLine(3) << "  secondary " << other->getName() << " is not checked for install, skip";
        }
    }
}

void ReleasesCompatibilityChecker::reportIncompatible(const Release& a, const Release& b) {
    if (!errors_.str().empty()) errors_ << "\n";
    errors_ << boost::format(translate("err_incompatible_products")) % a.getProduct()->getName() %
                   b.getProduct()->getName();
}

// True when any listed release of a's product has a record for b's product, not just `a` itself.
// reportBest then reads only a's own records and stays silent if there are none.
bool ReleasesCompatibilityChecker::isBestWith(const Release& a, const Release& b) const {
    const std::string& productId = a.getProduct()->getId();
    if (productId == b.getProduct()->getId()) throw internalError(internal_errors::kBestWithOfOneProduct) << ".";
    LogLine(3) << "debug: ReleasesCompatibilityChecker::isBestWith: have products " << a << " and " << b
               << " any best with link?... ";
    for (const ReleasePtr& release : releases_) {
        if (release->getProduct()->getId() != productId) continue;
        if (release->bestWith.count(b.getProduct()->getId()) != 0) {
            LogLine(3) << "yes";
            return true;
        }
    }
    LogLine(3) << "no";
    return false;
}

void ReleasesCompatibilityChecker::reportBest(const Release& a, const Release& b) {
    LogLine(3) << "  ReleasesCompatibilityChecker::reportBest: here I need report that " << a << " fit to " << b;
    LogLine(3) << "    ReleasesCompatibilityChecker::reportBest: iterate by " << a << " best_with records";
    // Marks that no record for b's product has been found yet.
    const Version none("0.0");
    Version best = none;
    bool match = false;
    // bestWith may hold several versions for one product. With records 1.2 and 1.4, a selected 1.2
    // matches and nothing is reported, while for 1.3 the highest record, 1.4, is recommended.
    for (const auto& [productId, text] : a.bestWith) {
        LogLine(3) << "   iter: " << productId << " - " << text;
        if (productId != b.getProduct()->getId()) continue;
        Version current(text);
        LogLine(3) << "    check: currVersion=" << current;
        if (current == b.getVersion()) {
            LogLine(3) << "   currVersion == b->ver() == " << b.getVersion() << " - bestMatch set to true";
            match = true;
            break;
        }
        if (best == none) {
            best = current;
            LogLine(3) << "     bestVersion is None, = currVersion, " << best;
        }
        if (current > best) {
            best = current;
            LogLine(3) << "     currVersion > bestVersion, bestVersion = currVersion, " << best;
        }
    }
    if (match || best == none) return;
    std::ostringstream line;
    line << a.getName() << " works better with " << b.getProduct()->getName() << " " << best.version() << ", but "
         << b.getName() << " was selected";
    LogLine(3) << line.str();
    // Every recommendation starts with a line break, the first one too, unlike errors_, which has
    // breaks only between entries.
    recommendations_ << "\n" << line.str();
    const std::string& productId = a.getProduct()->getId();
    // Recommendations are grouped by a's product, and a group keeps the version of the release
    // that opened it.
    auto group = std::find_if(groups_.begin(), groups_.end(),
                              [&](const BestWithGroup& candidate) { return candidate.productId == productId; });
    if (group == groups_.end()) {
        groups_.push_back({productId, a.getProduct()->getName(), a.getVersion().version(), {}});
        // push_back can invalidate the iterator from the search, so it is taken anew and points to
        // the group just added.
        group = groups_.end() - 1;
    }
    group->entries.push_back(
        {b.getProduct()->getId(), b.getProduct()->getName(), best.version(), b.getVersion().version()});
}
