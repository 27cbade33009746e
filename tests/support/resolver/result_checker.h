// An independent judge of a solver's answer: it knows nothing of either solver and checks the
// final set of installed packages against the universe by its own reading of the rules.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/resolver/universe_generator.h"

namespace resolver_bench {

struct CheckReport {
    std::vector<std::string> violations;  // empty when the answer is sound
    int newPackages = 0;                  // names installed afterwards but not before
    int upgraded = 0;                     // names installed before and after, at another version
    int removed = 0;                      // names installed before but not afterwards
};

// Checks `final` (GenPackage keys) for `problem`: every requirement met, no conflict, no newly
// installed package obsoleting another, one version per name and architecture, the job done.
CheckReport checkResult(const Problem& problem, const std::set<std::string>& final);

// "new N, upgraded U, removed R".
std::string countsText(const CheckReport& report);

}  // namespace resolver_bench
