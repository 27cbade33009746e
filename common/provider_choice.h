// Choosing among the providers of a requirement: the contest of `PkgManager::selectBestResolvers`
// and its comparisons live with the resolver (pkg_manager.h); this file declares the rules that
// need no resolver.
#pragma once

#include <set>
#include <string>

class Package;

// The process-wide set of preferred package names, filled by the build loader from the build
// description and never cleared during a run (tests empty it themselves).
std::set<std::string>& preferredPackageNames();

// The architecture a resolver prefers: `osArch`, with "i386" counted as "i686". Raises
// error (3,1,1,3) "os_arch is not defined in packages resolver" for an empty `osArch`.
std::string effectiveArchitecture(const std::string& osArch);

// Architecture priority of two architecture texts for the effective architecture `effective`:
// > 0 when `best` suits better, < 0 when `test` does, 0 when neither.
int compareArchitectures(const std::string& best, const std::string& test, const std::string& effective);

// Source-kind priority of two type letters in the order s, b, r, u, t (letters outside it lose
// against any letter in it): > 0 when `best` comes first. Raises the internal error for a dummy
// ('d') or removed ('z') package on either side.
int compareSourceKinds(char best, char test);
