// Seeded package universes for measuring the resolver: layered requirements, several versions per
// name, virtual capabilities with several providers, conflicts, obsoletes, installed older
// versions, a few unresolvable requirements and two architectures. The same seed gives the same
// universe. A problem is a universe with a job: a fresh install, an upgrade or a removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace resolver_bench {

// One package of a generated universe. Versions are "N.0"; every package provides its own
// name at its version.
struct GenPackage {
    std::string name;
    std::string version;
    std::string arch;
    bool installed = false;
    std::vector<std::string> requirements;
    std::vector<std::string> provides;
    std::vector<std::string> conflicts;
    std::vector<std::string> obsoletes;

    // name + "-" + version + "." + arch: the key the checker and the writers use.
    std::string key() const { return name + "-" + version + "." + arch; }
};

enum class Workload { freshInstall, upgrade, removal };

// "fresh", "upgrade" or "removal".
const char* workloadName(Workload workload);

struct Problem {
    Workload workload = Workload::freshInstall;
    std::vector<GenPackage> packages;
    // Indices of the available packages to install (fresh install and upgrade).
    std::vector<std::size_t> start;
    // The installed name to remove with everything that needs it (removal).
    std::string removeName;
};

struct GeneratorSettings {
    std::size_t packages = 1000;  // size of the universe, installed packages included
    std::uint64_t seed = 1;
    std::size_t startPackages = 30;  // fresh install: how many packages are asked for
};

// A problem of `workload` over a universe made from `settings`.
Problem generateProblem(Workload workload, const GeneratorSettings& settings);

// A chain of `depth` choices, each between two providers of which the first looks cheaper at
// every level but the trials, plus `conflicts` conflicts among packages nobody asked for: a
// problem that needs nested trial resolutions.
Problem generateLadder(int depth, int conflicts);

// The package cache text of the installed (or of the available) packages of `problem`.
std::string cacheText(const Problem& problem, bool installed);

}  // namespace resolver_bench
