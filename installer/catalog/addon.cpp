/*
 * Records the product version ranges an addon applies to and decides whether a given release falls
 * in one of them. Ranges are added one by one as texts and parsed on entry, so the later check
 * compares ready-made versions. The check needs at least one range beforehand.
 */
#include "installer/catalog/addon.h"

#include "installer/catalog/catalog_error_places.h"
#include "installer/catalog/release.h"
#include "system/error.h"
#include "system/log.h"

void Addon::addCompatible(const std::string& productId, const std::string& from, const std::string& to) {
    LogLine(3) << "DEBUG: Addon::addCompatible: prod_id=" << productId << ", from=" << from << ", to=" << to;
    try {
        // Both texts are parsed before the entry joins the list, so a rejected text leaves the
        // earlier ranges as they were.
        compatibility_.push_back({productId, Version(from), Version(to)});
    } catch (error& failure) {
        failure.pushMessage();
        failure << "Wrong addon's compat info: " << productId << "  from " << from << " to " << to;
        throw;
    }
}

bool Addon::applicableTo(const Release& release) const {
    if (compatibility_.empty()) throw internalError(internal_errors::kAddonWithoutCompatibility) << ".";
    const Version& version = release.getVersion();
    // A range that misses does not end the search: with 1.0 to 1.5 and 2.0 to 2.5, release 2.1 is
    // too high for the first and accepted by the second.
    for (const Compatibility& entry : compatibility_) {
        if (entry.productId != release.getProduct()->getId()) continue;
        LogLine(3) << "Addon::applicableTo: release " << version << ", addon applicable from " << entry.from << " to "
                   << entry.to;
        if (version < entry.from) {
            LogLine(3) << "DEBUG: Addon::applicableTo: version too low for " << id_;
            continue;
        }
        if (version > entry.to) {
            LogLine(3) << "DEBUG: Addon::applicableTo: version too high for " << id_;
            continue;
        }
        LogLine(3) << "DEBUG: Addon::applicableTo: merge addon " << id_ << " because it fit for release " << release;
        return true;
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const Addon& addon) { return out << addon.getId(); }
