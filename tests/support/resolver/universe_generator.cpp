/*
 * Makes package problems for the solvers: random universes from a seed, a hand-shaped ladder
 * without randomness, and the cache text of either. For a random one, Builder lays out names in
 * layers, adds capabilities, expands names into packages, marks a consistent set as installed and
 * picks the job, each step reading what the earlier ones stored. All draws come from one Dice in a
 * fixed order, so adding, dropping or moving a single draw changes everything after it for the
 * same seed.
 */
#include "tests/support/resolver/universe_generator.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace resolver_bench {

namespace {

// Layer 0 holds the top products and layer 5 the packages that require nothing. Requirements by
// name lead towards deeper layers.
constexpr int kLayers = 6;

// A small deterministic random source (the standard distributions differ between libraries).
class Dice {
public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    // 0 .. bound-1.
    std::size_t below(std::size_t bound) { return bound ? static_cast<std::size_t>(engine_() % bound) : 0; }
    // Works in thousandths: chance(30) holds for rolls 0 to 299. One draw is used up whatever the
    // percentage.
    bool chance(int percent) { return below(1000) < static_cast<std::size_t>(percent) * 10; }
    bool chancePermille(int permille) { return below(1000) < static_cast<std::size_t>(permille); }

private:
    // The standard fixes this engine's number sequence, so a seed means the same universe with
    // every library. below(0) answers 0 without taking a draw.
    std::mt19937_64 engine_;
};

// The number in `text` is also the place in `names_`: "n12" is names_[12]. The choosers of the
// start packages find a package's layer that way.
struct Name {
    std::string text;
    int layer = 0;
    int versions = 1;
    std::vector<std::string> arches;
};

// Generated names have versions 1.0 to 3.0, so the choosers can compare them as text. With two
// digits that would fail, as "10.0" sorts before "2.0".
std::string versionText(int number) { return std::to_string(number) + ".0"; }

// Good for one build: the steps append to the fields and nothing clears them.
class Builder {
public:
    Builder(const GeneratorSettings& settings) : settings_(settings), dice_(settings.seed) {}

    Problem build(Workload workload) {
        makeNames();
        makeCapabilities();
        makePackages();
        installOldVersions();
        Problem problem;
        problem.workload = workload;
        // Copied once the installed flags are set. The indices in `start` refer to this copy,
        // which keeps the order of `packages_`.
        problem.packages = packages_;
        switch (workload) {
            case Workload::freshInstall: chooseFreshStart(problem); break;
            case Workload::upgrade: chooseUpgradeStart(problem); break;
            case Workload::removal: chooseRemoval(problem); break;
        }
        return problem;
    }

private:
    // A name has 1.9 versions on average and about 1.11 architectures, near 2.1 packages, hence
    // the factor 10 / 21: 2100 packages take 1000 names. The minimum of 8 names still puts at
    // least one into each layer.
    void makeNames() {
        // About two packages per name once versions and architectures are counted.
        std::size_t count = std::max<std::size_t>(settings_.packages * 10 / 21, 8);
        for (std::size_t i = 0; i < count; ++i) {
            Name name;
            name.text = "n" + std::to_string(i);
            // Layers are consecutive runs of indices. Of 1000 names, index 166 is in layer 0 (996
            // / 1000) and index 167 in layer 1 (1002 / 1000).
            name.layer = static_cast<int>(i * kLayers / count);
            std::size_t roll = dice_.below(10);
            // Rolls 0 to 2 give one version, 3 to 7 two, 8 and 9 three.
            name.versions = roll < 3 ? 1 : roll < 8 ? 2 : 3;
            if (dice_.chance(8))
                name.arches = {"noarch"};
            else if (dice_.chance(12))
                name.arches = {"x86_64", "i686"};
            else
                name.arches = {"x86_64"};
            names_.push_back(name);
        }
        // Renamed packages: a name replaces the name before it in its layer; nothing asks for
        // the replaced name any more.
        for (std::size_t n = 1; n < names_.size(); ++n) {
            if (names_[n - 1].layer != names_[n].layer || replacedNames_.count(names_[n].text) ||
                !dice_.chancePermille(15))
                continue;
            // Recorded twice: by the successor's index for its obsoletes, and by the old text so
            // that requirements, the installed set and fresh starts leave the old name out.
            replacing_[n] = names_[n - 1].text;
            replacedNames_.insert(names_[n - 1].text);
        }
    }

    void makeCapabilities() {
        // Virtual capabilities, provided by two or three names of the two deepest layers.
        std::size_t deepStart = names_.size() * (kLayers - 2) / kLayers;
        // 1000 names give 40 capabilities, with providers drawn from index 666 on.
        std::size_t count = std::max<std::size_t>(names_.size() / 25, 2);
        for (std::size_t c = 0; c < count; ++c) {
            std::string cap = "cap" + std::to_string(c);
            std::size_t providers = 2 + dice_.below(2);
            std::vector<std::size_t> chosen;
            // The draws may hit one name twice. It then offers the capability at both versions,
            // and the conflict below must not be aimed at itself.
            for (std::size_t p = 0; p < providers; ++p)
                chosen.push_back(deepStart + dice_.below(names_.size() - deepStart));
            // The order counts: the first provider is the one installOldVersions puts on the
            // machine, and the one that may declare the conflict with the second.
            capabilityProviders_[cap] = chosen;
            // Some providers of one capability cannot be installed together.
            if (chosen.size() >= 2 && names_[chosen[0]].text != names_[chosen[1]].text && dice_.chance(30))
                conflictingNames_[chosen[0]].insert(names_[chosen[1]].text);
            // Each provider offers the capability at its own version, so that the last criterion
            // of the resolver can tell them apart.
            for (std::size_t p = 0; p < chosen.size(); ++p)
                providedCaps_[chosen[p]].push_back(cap + " = " + std::to_string(p + 1) + ".0");
        }
    }

    // Answers a capability, a plain name or a name with a version condition; an empty string means
    // nothing suitable was found, and callers drop it.
    std::string randomRequirement(const Name& owner) {
        if (dice_.chance(12) && !capabilityProviders_.empty()) {
            auto cap = capabilityProviders_.begin();
            // A map has no access by position, so the iterator is walked to the drawn entry.
            std::advance(cap, dice_.below(capabilityProviders_.size()));
            return cap->first;  // any version of it
        }
        // The first index of the next layer, rounded down: with 1000 names an owner in layer 2
        // draws from 500 on. For the last layer this is the number of names, so nothing is left to
        // draw.
        std::size_t first = names_.size() * static_cast<std::size_t>(owner.layer + 1) / kLayers;
        if (first >= names_.size()) return "";
        // Providers of capabilities are reached through their capabilities only, so that their
        // conflicts leave a choice.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // The tries are limited because deep layers may consist largely of providers and
            // replaced names, which are refused.
            std::size_t index = first + dice_.below(names_.size() - first);
            if (providedCaps_.count(index) || replacedNames_.count(names_[index].text)) continue;
            const Name& target = names_[index];
            // The condition ">= 1.0" is met by every generated version of the name, so it
            // exercises version matching without ruling a package out.
            return dice_.chance(25) ? target.text + " >= 1.0" : target.text;
        }
        return "";
    }

    void makePackages() {
        int renamed = 0;
        for (std::size_t n = 0; n < names_.size(); ++n) {
            const Name& name = names_[n];
            // Drawn once per name and shared by all its versions and architectures, which then
            // differ only in the extras added below.
            std::vector<std::string> requirements;
            if (name.layer < kLayers - 1) {
                // Up to four requirements; empty answers and repeats are dropped without another
                // draw, so a name often ends with fewer.
                std::size_t count = dice_.below(5);
                for (std::size_t r = 0; r < count; ++r) {
                    std::string requirement = randomRequirement(name);
                    // A name can draw itself through the rounding at a layer's end: with 8 names,
                    // layer 0 draws from 8 * 1 / 6 = 1, and name 1 still has layer 1 * 6 / 8 = 0.
                    // The blank in the prefix keeps n1 from matching "n12 >= 1.0".
                    if (!requirement.empty() && requirement.rfind(name.text + " ", 0) != 0 &&
                        requirement != name.text &&
                        std::find(requirements.begin(), requirements.end(), requirement) == requirements.end())
                        requirements.push_back(requirement);
                }
            }
            std::string replaces = replacing_.count(n) ? replacing_[n] : std::string();
            if (!replaces.empty()) ++renamed;
            for (int v = 1; v <= name.versions; ++v) {
                for (const std::string& arch : name.arches) {
                    GenPackage package;
                    package.name = name.text;
                    package.version = versionText(v);
                    package.arch = arch;
                    package.provides.push_back(name.text + " = " + package.version);
                    // Reading with [] leaves an empty entry for a name without capabilities, and
                    // randomRequirement takes any entry for a provider. This stays harmless
                    // because names are visited in rising order and draws do not go below the
                    // current index.
                    for (const std::string& cap : providedCaps_[n]) package.provides.push_back(cap);
                    package.requirements = requirements;
                    // Newer versions sometimes need one more thing.
                    if (v > 1 && name.layer < kLayers - 1 && dice_.chance(20)) {
                        // Rolled for each version and architecture separately, so two builds of
                        // one version can differ here.
                        std::string extra = randomRequirement(name);
                        if (!extra.empty() && extra.rfind(name.text, 0) != 0 &&
                            std::find(package.requirements.begin(), package.requirements.end(), extra) ==
                                package.requirements.end())
                            package.requirements.push_back(extra);
                    }
                    // A few newest versions cannot be installed at all.
                    if (v == name.versions && v > 1 && dice_.chancePermille(8))
                        package.requirements.push_back("missing" + std::to_string(n));
                    // A bare name without a version, so it conflicts with every version of the
                    // other package.
                    for (const std::string& other : conflictingNames_[n]) package.conflicts.push_back(other);
                    // Older versions of the successor do not obsolete the replaced name and can
                    // stand beside it.
                    if (!replaces.empty() && v == name.versions) package.obsoletes.push_back(replaces);
                    packages_.push_back(package);
                }
            }
        }
        (void)renamed;
    }

    // The oldest versions of about a third of the names, closed under requirements.
    void installOldVersions() {
        // Every name has a version 1.0, so each one can be looked up here.
        std::map<std::string, std::vector<std::size_t>> oldest;  // name -> package indices (each arch)
        for (std::size_t i = 0; i < packages_.size(); ++i)
            if (packages_[i].version == "1.0") oldest[packages_[i].name].push_back(i);
        std::vector<std::string> pending;
        for (const Name& name : names_)
            if (dice_.chance(33)) pending.push_back(name.text);
        std::set<std::string> done;
        std::set<std::string> forbidden;
        while (!pending.empty()) {
            // A work list: an installed package pushes the names it requires, and `done` ends the
            // walk when names are reached again.
            std::string name = pending.back();
            pending.pop_back();
            // A replaced name stays off the machine: asking for it would fight its successor.
            if (done.count(name) || forbidden.count(name) || replacedNames_.count(name)) continue;
            done.insert(name);
            for (std::size_t index : oldest[name]) {
                GenPackage& package = packages_[index];
                // One architecture per installed name: the reference solver does not mix them.
                if (package.arch == "i686") continue;
                package.installed = true;
                // Stops names that come up later. One that is already installed stays for now and
                // is sorted out by makeInstalledConsistent.
                for (const std::string& other : package.conflicts) forbidden.insert(other);
                for (const std::string& requirement : package.requirements) {
                    // Cuts "n12 >= 1.0" down to "n12"; a text without a blank stays whole.
                    std::string target = requirement.substr(0, requirement.find(' '));
                    // A capability is not a package name, so its first provider is installed for
                    // it.
                    if (capabilityProviders_.count(target)) target = names_[capabilityProviders_[target].front()].text;
                    pending.push_back(target);
                }
            }
        }
        (void)forbidden;
        // Skipped names can leave requirements open and conflicts can remain, so the closure alone
        // does not give a sound machine.
        makeInstalledConsistent();
    }

    // Uninstalls every installed package with an unmet requirement or a conflict with another
    // installed package, until none is left: the machine starts in a sound state.
    void makeInstalledConsistent() {
        // Taking one package away can break another that needed it, so the rounds repeat until one
        // changes nothing. They end because flags are cleared here and not set again.
        for (bool changed = true; changed;) {
            changed = false;
            // Built once per round: a package uninstalled during the round still counts as a
            // provider until the next one.
            std::map<std::string, std::vector<const GenPackage*>> providers;
            for (const GenPackage& package : packages_) {
                if (!package.installed) continue;
                // Versions are left out. That is enough here, because the version conditions in
                // generated requirements accept all versions.
                for (const std::string& provide : package.provides)
                    providers[provide.substr(0, provide.find(' '))].push_back(&package);
            }
            for (GenPackage& package : packages_) {
                if (!package.installed) continue;
                bool sound = true;
                for (const std::string& requirement : package.requirements)
                    if (!providers.count(requirement.substr(0, requirement.find(' ')))) sound = false;
                for (const std::string& conflict : package.conflicts) {
                    auto found = providers.find(conflict.substr(0, conflict.find(' ')));
                    if (found == providers.end()) continue;
                    // The package that declares the conflict goes and the other may stay. Its own
                    // provides do not count against it.
                    for (const GenPackage* other : found->second)
                        if (other != &package) sound = false;
                }
                for (const std::string& obsolete : package.obsoletes)
                    for (const GenPackage& other : packages_)
                        if (other.installed && other.name == obsolete) sound = false;
                if (!sound) {
                    package.installed = false;
                    changed = true;
                }
            }
        }
    }

    // Requirements beginning with "missing" are the ones no package provides. Only the package's
    // own are examined; something deeper down may still be impossible to install.
    bool installable(const GenPackage& package) const {
        for (const std::string& requirement : package.requirements)
            if (requirement.rfind("missing", 0) == 0) return false;
        return true;
    }

    // Picks distinct packages of the two top layers whose names are not on the machine yet. There
    // are fewer than `startPackages` when the candidates run out.
    void chooseFreshStart(Problem& problem) {
        std::set<std::string> installedNames;
        for (const GenPackage& package : problem.packages)
            if (package.installed) installedNames.insert(package.name);
        std::map<std::string, std::size_t> newest;  // name -> index of the newest machine-arch package
        for (std::size_t i = 0; i < problem.packages.size(); ++i) {
            const GenPackage& package = problem.packages[i];
            if (package.installed || installedNames.count(package.name) || package.arch == "i686" ||
                replacedNames_.count(package.name))
                continue;
            if (names_[std::stoul(package.name.substr(1))].layer > 1) continue;
            auto known = newest.find(package.name);
            if (known == newest.end() || problem.packages[known->second].version < package.version)
                newest[package.name] = i;
        }
        std::vector<std::size_t> candidates;
        // The newest version is settled before this test, so a name whose newest version cannot be
        // installed drops out and no older one takes its place.
        for (const auto& [name, index] : newest)
            if (installable(problem.packages[index])) candidates.push_back(index);
        for (std::size_t i = 0; i < settings_.startPackages && !candidates.empty(); ++i) {
            std::size_t pick = dice_.below(candidates.size());
            problem.start.push_back(candidates[pick]);
            // Removing the pick keeps a package from being requested twice.
            candidates.erase(candidates.begin() + static_cast<long>(pick));
        }
    }

    void chooseUpgradeStart(Problem& problem) {
        std::map<std::pair<std::string, std::string>, std::size_t> newest;  // (name, arch) -> index
        std::set<std::pair<std::string, std::string>> installed;
        for (std::size_t i = 0; i < problem.packages.size(); ++i) {
            const GenPackage& package = problem.packages[i];
            auto key = std::make_pair(package.name, package.arch);
            if (package.installed) {
                installed.insert(key);
                // `newest` thus holds packages not on the machine. An installed name with a single
                // version gets no entry and is not part of the upgrade.
                continue;
            }
            // Tested before the comparison, unlike in a fresh start: if 3.0 cannot be installed,
            // 2.0 becomes the target.
            if (!installable(package)) continue;
            auto known = newest.find(key);
            if (known == newest.end() || problem.packages[known->second].version < package.version) newest[key] = i;
        }
        // A name that another upgraded package obsoletes is not requested, or the job would ask
        // for both the old package and its successor.
        std::set<std::string> obsoleted;
        for (const auto& [key, index] : newest)
            if (installed.count(key))
                for (const std::string& name : problem.packages[index].obsoletes) obsoleted.insert(name);
        // The release: the installed packages of the two top layers (the products and their
        // components); their dependencies follow as the resolver finds them.
        for (const auto& [key, index] : newest)
            if (installed.count(key) && !obsoleted.count(key.first) &&
                names_[std::stoul(key.first.substr(1))].layer <= 1)
                problem.start.push_back(index);
    }

    void chooseRemoval(Problem& problem) {
        // The installed name with the most installed dependants (by plain name).
        std::map<std::string, int> dependants;
        for (const GenPackage& package : problem.packages) {
            if (!package.installed) continue;
            // Requirements on a capability are counted under the capability's name and so add
            // nothing to its providers.
            for (const std::string& requirement : package.requirements)
                ++dependants[requirement.substr(0, requirement.find(' '))];
        }
        // Starting below zero lets a package without dependants win when there is no better one.
        // On a tie the earlier package stays; with no installed x86_64 package `removeName` is
        // left as it was.
        int best = -1;
        for (const GenPackage& package : problem.packages) {
            if (!package.installed || package.arch != "x86_64") continue;
            int count = dependants[package.name];
            if (count > best) {
                best = count;
                problem.removeName = package.name;
            }
        }
    }

    GeneratorSettings settings_;
    Dice dice_;
    // The place in this vector is the key of `providedCaps_`, `conflictingNames_` and `replacing_`
    // and the value in `capabilityProviders_`, so names must not be reordered once these are
    // filled.
    std::vector<Name> names_;
    std::map<std::string, std::vector<std::size_t>> capabilityProviders_;
    // Holds finished provide texts such as "cap3 = 2.0", not bare capability names.
    std::map<std::size_t, std::vector<std::string>> providedCaps_;
    std::map<std::size_t, std::set<std::string>> conflictingNames_;
    std::set<std::string> replacedNames_;
    std::map<std::size_t, std::string> replacing_;
    std::vector<GenPackage> packages_;
};

// A package for the ladder, on the machine's architecture. It provides its own name at its
// version, as the random packages do, so that requirements by name find it.
GenPackage makePackage(const std::string& name, const std::string& version, bool installed = false) {
    GenPackage package;
    package.name = name;
    package.version = version;
    package.arch = "x86_64";
    package.installed = installed;
    package.provides.push_back(name + " = " + version);
    return package;
}

}  // namespace

const char* workloadName(Workload workload) {
    switch (workload) {
        case Workload::freshInstall: return "fresh";
        case Workload::upgrade: return "upgrade";
        case Workload::removal: return "removal";
    }
    return "?";
}

// The workload matters only after the universe is built, so the three workloads of one seed share
// the same packages and installed set.
Problem generateProblem(Workload workload, const GeneratorSettings& settings) {
    return Builder(settings).build(workload);
}

// With depth 2, app needs rung0; a0 leads on to rung1 and b0 to leaf0; a1 needs bottom and b1
// needs leaf1. Choosing b0 and leaf0 solves it without touching base. The depth has to be at least
// 1, or nothing provides rung0.
Problem generateLadder(int depth, int conflicts) {
    Problem problem;
    problem.workload = Workload::freshInstall;
    GenPackage app = makePackage("app", "1.0");
    app.requirements.push_back("rung0");
    // Each rung: two providers of one capability. The "a" side goes one rung deeper and ends at a
    // package that conflicts with an installed one; the "b" side stops at once.
    for (int rung = 0; rung < depth; ++rung) {
        std::string cap = "rung" + std::to_string(rung);
        GenPackage a = makePackage("a" + std::to_string(rung), "1.0");
        a.provides.push_back(cap);
        // The last rung has no deeper one and leads to the package with the conflict, so an "a"
        // choice is found bad only at the end of its chain.
        a.requirements.push_back(rung + 1 < depth ? "rung" + std::to_string(rung + 1) : "bottom");
        GenPackage b = makePackage("b" + std::to_string(rung), "1.0");
        b.provides.push_back(cap);
        b.requirements.push_back("leaf" + std::to_string(rung));
        problem.packages.push_back(a);
        problem.packages.push_back(b);
        problem.packages.push_back(makePackage("leaf" + std::to_string(rung), "1.0"));
    }
    GenPackage bottom = makePackage("bottom", "1.0");
    bottom.conflicts.push_back("base");
    problem.packages.push_back(bottom);
    // The one installed package of the ladder; the available ones must get along with it or
    // replace it.
    problem.packages.push_back(makePackage("base", "1.0", true));
    // Conflicts nobody asked for: the newest x conflicts with y; keeping it loses y for good.
    for (int c = 0; c < conflicts; ++c) {
        std::string x = "x" + std::to_string(c);
        std::string y = "y" + std::to_string(c);
        // app asks for x without a version, so x 1.0 is enough. With y required too, 1.0 is the
        // version that fits.
        app.requirements.push_back(x);
        app.requirements.push_back(y);
        GenPackage newer = makePackage(x, "2.0");
        newer.conflicts.push_back(y);
        problem.packages.push_back(newer);
        problem.packages.push_back(makePackage(x, "1.0"));
        problem.packages.push_back(makePackage(y, "1.0"));
    }
    // Added last because the loops above extend its requirements and push_back stores a copy. Its
    // index is therefore the last one.
    problem.packages.push_back(app);
    problem.start.push_back(problem.packages.size() - 1);
    return problem;
}

// Writes one side of the universe, the installed or the available packages, with one
// "letter:value" line per entry and an "X:" line closing each package. The result is empty when no
// package is on that side.
std::string cacheText(const Problem& problem, bool installed) {
    std::ostringstream out;
    for (const GenPackage& package : problem.packages) {
        if (package.installed != installed) continue;
        out << "N:" << package.name << "\nV:" << package.version << "\nA:" << package.arch << "\n";
        for (const std::string& entry : package.requirements) out << "R:" << entry << "\n";
        for (const std::string& entry : package.provides) out << "P:" << entry << "\n";
        for (const std::string& entry : package.conflicts) out << "C:" << entry << "\n";
        for (const std::string& entry : package.obsoletes) out << "O:" << entry << "\n";
        out << "X:\n";
    }
    return out.str();
}

}  // namespace resolver_bench
