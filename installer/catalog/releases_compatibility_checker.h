// `ReleasesCompatibilityChecker`: checks the releases chosen to be installed together against
// the catalogue's rules: products declared incompatible (an error for the work modes) and the
// versions of other products a release works best with (a recommendation).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "installer/catalog/build_manager.h"

class ReleasesCompatibilityChecker : public BuildManager::Visitor {
public:
    // One recommended version of another product.
    struct BestWithEntry {
        std::string productId;
        std::string productName;
        std::string recommendedVersion;
        std::string selectedVersion;
    };
    // The recommendations for one release, in the order first needed.
    struct BestWithGroup {
        std::string productId;
        std::string productName;
        std::string version;
        std::vector<BestWithEntry> entries;
    };

    // Keeps the catalogue's release list for the walk.
    explicit ReleasesCompatibilityChecker(const BuildManager& catalogue);

    void visit(Build&) override {}
    void visit(Addon&) override {}
    // Checks a selected, actual, not installed release against every selected release of
    // another product.
    void visit(const ReleasePtr& release) override;

    std::string getErrors() const { return errors_.str(); }
    bool hasErrors() const { return !getErrors().empty(); }
    std::string getRecommendations() const { return recommendations_.str(); }
    bool hasRecommendations() const { return !getRecommendations().empty(); }
    const std::vector<BestWithGroup>& getBestWithGroups() const { return groups_; }

    // Whether a release of `a`'s product names `b`'s product among its best-with records.
    // Raises the internal error for two releases of one product.
    bool isBestWith(const Release& a, const Release& b) const;
    // Recommends the highest version of `b`'s product that `a` lists, unless it lists `b`'s own.
    void reportBest(const Release& a, const Release& b);
    void reportIncompatible(const Release& a, const Release& b);

private:
    std::ostringstream recommendations_;
    std::vector<BestWithGroup> groups_;
    std::ostringstream errors_;
    const BuildManager::ReleaseList& releases_;
};
