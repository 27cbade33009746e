/*
 * Judges a solver's final set of package keys by turning the keys back into packages of the
 * problem and testing the rules on them. The checks run from the set itself (unknown keys, two
 * versions in one slot) through relations between packages to the requested job, and then the
 * changes are counted. A broken rule becomes a text in the report and the checks go on, so one
 * report can hold several violations. Relations are read from their texts and matched through one
 * multimap of what the installed packages offer.
 */
#include "tests/support/resolver/result_checker.h"

#include <map>
#include <sstream>

namespace resolver_bench {

namespace {

struct Relation {
    std::string name;
    std::string op;  // "" for none
    std::string version;
};

// Splits at whitespace: "cap1 = 2.0" gives name "cap1", op "=" and version "2.0". A plain "n5"
// leaves op and version empty, which the matching functions read as any version.
Relation parseRelation(const std::string& text) {
    std::istringstream in(text);
    Relation relation;
    in >> relation.name >> relation.op >> relation.version;
    return relation;
}

// Dotted numbers compared part by part.
int compareVersions(const std::string& a, const std::string& b) {
    std::istringstream left(a), right(b);
    // Parts are compared as numbers, so 10.0 is above 9.0. A side that has run out counts as 0 for
    // the remaining parts: 1.0 and 1.0.0 are equal, while 1.0.1 is above 1.0.
    while (left.good() || right.good()) {
        long x = 0, y = 0;
        char dot;
        if (left.good()) left >> x, left >> dot;
        if (right.good()) right >> y, right >> dot;
        if (x != y) return x < y ? -1 : 1;
        if (!left.good() && !right.good()) break;
    }
    return 0;
}

// `comparison` is the sign of the present version against the version in the relation. An operator
// not listed here, the empty one included, holds for any version.
bool relationHolds(int comparison, const std::string& op) {
    if (op == "=") return comparison == 0;
    if (op == ">=") return comparison >= 0;
    if (op == "<=") return comparison <= 0;
    if (op == ">") return comparison > 0;
    if (op == "<") return comparison < 0;
    return true;
}

// True when the provided `offer` meets the needed `need` (provides are plain or "= v").
bool meets(const Relation& offer, const Relation& need) {
    if (offer.name != need.name) return false;
    // A side without a version matches whatever the other says. With both given, an offer "n3 =
    // 2.0" meets a need "n3 >= 1.0", since the comparison gives 1.
    if (need.op.empty() || offer.op.empty()) return true;
    return relationHolds(compareVersions(offer.version, need.version), need.op);
}

// Looks at the package's own name and version and not at its provides, so obsoleting a capability
// name hits none of its providers.
bool namedBy(const GenPackage& package, const Relation& entry) {
    return package.name == entry.name &&
           (entry.op.empty() || relationHolds(compareVersions(package.version, entry.version), entry.op));
}

}  // namespace

CheckReport checkResult(const Problem& problem, const std::set<std::string>& final) {
    CheckReport report;
    std::map<std::string, const GenPackage*> byKey;
    // The pointers lead into `problem.packages`, which stays unchanged for the whole check.
    for (const GenPackage& package : problem.packages) byKey[package.key()] = &package;

    std::vector<const GenPackage*> installed;
    for (const std::string& key : final) {
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            report.violations.push_back("unknown package " + key);
            continue;
        }
        installed.push_back(found->second);
    }

    std::map<std::string, std::string> versionOf;  // name.arch -> key
    for (const GenPackage* package : installed) {
        std::string slot = package->name + "." + package->arch;
        // emplace keeps the first package of a slot, so each further one is reported against it.
        // "n4.x86_64" and "n4.i686" are different slots and may stand together.
        auto [it, added] = versionOf.emplace(slot, package->key());
        if (!added)
            report.violations.push_back("two versions of " + slot + ": " + it->second + " and " + package->key());
    }

    // What the installed packages offer, by provided name; and the installed packages by name.
    std::multimap<std::string, std::pair<const GenPackage*, Relation>> offers;
    std::multimap<std::string, const GenPackage*> byName;
    for (const GenPackage* package : installed) {
        byName.emplace(package->name, package);
        for (const std::string& text : package->provides) {
            Relation offer = parseRelation(text);
            offers.emplace(offer.name, std::make_pair(package, offer));
        }
    }
    // Finds an installed package that meets `need`. Conflicts pass the package itself as `except`,
    // or it could conflict with its own provides; requirements pass null, because a package may
    // satisfy itself.
    auto offering = [&](const Relation& need, const GenPackage* except) -> const GenPackage* {
        auto [first, last] = offers.equal_range(need.name);
        for (auto it = first; it != last; ++it)
            if (it->second.first != except && meets(it->second.second, need)) return it->second.first;
        return nullptr;
    };

    for (const GenPackage* package : installed) {
        for (const std::string& text : package->requirements)
            if (!offering(parseRelation(text), nullptr))
                report.violations.push_back(package->key() + " requires '" + text +
                                            "', which nothing installed provides");
        for (const std::string& text : package->conflicts)
            if (const GenPackage* other = offering(parseRelation(text), package))
                report.violations.push_back(package->key() + " conflicts with installed " + other->key());
        // Obsoletes act when their package is installed: an installed package's obsoletes are
        // history.
        if (package->installed) continue;
        for (const std::string& text : package->obsoletes) {
            Relation obsolete = parseRelation(text);
            auto [first, last] = byName.equal_range(obsolete.name);
            // A package of the same name is passed over, as that is another version or
            // architecture of it and not a replaced package.
            for (auto it = first; it != last; ++it)
                if (it->second->name != package->name && namedBy(*it->second, obsolete))
                    report.violations.push_back(package->key() + " obsoletes installed " + it->second->key());
        }
    }

    for (std::size_t index : problem.start)
        if (!final.count(problem.packages[index].key()))
            report.violations.push_back("requested " + problem.packages[index].key() + " is not installed");
    if (!problem.removeName.empty())
        for (const GenPackage* package : installed)
            if (package->name == problem.removeName)
                report.violations.push_back("removed " + package->key() + " is still installed");

    std::map<std::string, std::set<std::string>> before, after;
    for (const GenPackage& package : problem.packages)
        if (package.installed) before[package.name].insert(package.version);
    for (const GenPackage* package : installed) after[package->name].insert(package->version);
    // Sets of versions are compared by name, so a downgrade counts as upgraded too, while a second
    // architecture at the same version changes nothing.
    for (const auto& [name, versions] : after) {
        auto old = before.find(name);
        if (old == before.end())
            ++report.newPackages;
        else if (old->second != versions)
            ++report.upgraded;
    }
    for (const auto& [name, versions] : before)
        if (!after.count(name)) ++report.removed;
    return report;
}

std::string countsText(const CheckReport& report) {
    return "new " + std::to_string(report.newPackages) + ", upgraded " + std::to_string(report.upgraded) +
           ", removed " + std::to_string(report.removed);
}

}  // namespace resolver_bench
