// The rules the resolver chooses packages by that need no resolver: the preferred names, and the
// comparisons of architectures and source kinds. The contest among the providers of a
// requirement, which applies them, is a step of the resolver (pkg_manager_steps.h).
#pragma once

#include <set>
#include <string>

// Which of two candidates a comparison prefers: the current best, the one tested against it, or
// neither (they are equal in what it compares).
enum class Preferred { best, test, neither };

// The process-wide set of preferred package names, filled by the build loader from the build
// description and never cleared during a run (tests empty it themselves).
std::set<std::string>& preferredPackageNames();

// The architecture a resolver prefers: `osArch`, with "i386" counted as "i686". Raises
// error (3,1,1,3) "os_arch is not defined in packages resolver" for an empty `osArch`.
std::string effectiveArchitecture(const std::string& osArch);

// Which of two architecture texts suits the effective architecture `effective` better.
Preferred compareArchitectures(const std::string& best, const std::string& test, const std::string& effective);

// True when two architecture texts are the same, or both are four characters long with "i"
// first, "8" third and "6" fourth ("i386", "i586" and "i686" are equal to each other).
bool architecturesEqual(const std::string& first, const std::string& second);

// Which of two type letters comes first in the order s, b, r, u, t (letters outside it lose
// against any letter in it). Raises the internal error for a dummy ('d') or removed ('z')
// package on either side.
Preferred compareSourceKinds(char best, char test);
