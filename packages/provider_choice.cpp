/*
 * Breaks ties between two packages, by architecture or by source kind, answering with the better
 * side or neither when the criterion does not decide. A process-wide set of preferred names sits
 * alongside, emptied by a hook registered for the packages reset layer.
 */
#include "packages/provider_choice.h"

#include "packages/packages_error_places.h"
#include "packages/package.h"
#include "system/error.h"
#include "system/process_state.h"

namespace {

// Earlier letters win; an unlisted kind loses to a listed one.
const char kSourceKindOrder[] = {'s', 'b', 'r', 'u', 't'};

bool isX86(const std::string& arch) { return arch.size() == 4 && arch[0] == 'i' && arch[2] == '8' && arch[3] == '6'; }

}  // namespace

std::set<std::string>& preferredPackageNames() {
    // Built on first call, so static initialisers elsewhere can use it regardless of link order.
    static std::set<std::string> names;
    return names;
}

namespace {
const ProcessStateReset preferredNamesReset(ResetLayer::packages, "preferred package names",
                                            [] { preferredPackageNames().clear(); });
}

std::string effectiveArchitecture(const std::string& osArch) {
    if (osArch.empty()) throw error(kErrorInternal, 1, 1, 3) << "os_arch is not defined in packages resolver";
    return osArch == "i386" ? "i686" : osArch;
}

Preferred compareArchitectures(const std::string& best, const std::string& test, const std::string& effective) {
    if (best == test) return Preferred::neither;
    // Exact matches come before the text comparison: with effective "i586", "i586" beats "i686".
    if (best == effective) return Preferred::best;
    if (test == effective) return Preferred::test;
    if (effective == "powerpc") return Preferred::neither;
    // Within the x86 family the higher text ("i686" over "i586") suits better.
    if (!best.empty() && !test.empty() && best[0] == 'i' && test[0] == 'i')
        return best > test ? Preferred::best : Preferred::test;
    return Preferred::neither;
}

bool architecturesEqual(const std::string& first, const std::string& second) {
    return first == second || (isX86(first) && isX86(second));
}

Preferred compareSourceKinds(char best, char test) {
    // These checks precede the equality test so that two dummy or two removed kinds throw instead
    // of tying.
    if (best == Package::kTypeDummy) throw internalError(internal_errors::kProviderOfDummyType);
    if (test == Package::kTypeDummy) throw internalError(internal_errors::kCandidateOfDummyType);
    if (best == Package::kTypeRemoved) throw internalError(internal_errors::kProviderOfRemovedType);
    if (test == Package::kTypeRemoved) throw internalError(internal_errors::kCandidateOfRemovedType);
    if (best == test) return Preferred::neither;
    // For best 'r' and test 'b', 's' matches neither, then 'b' picks test.
    for (char kind : kSourceKindOrder) {
        if (best == kind) return Preferred::best;
        if (test == kind) return Preferred::test;
    }
    return Preferred::neither;
}
