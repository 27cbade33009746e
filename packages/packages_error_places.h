// The fixed places that the package layer's internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// Packages, dependencies and the repository.
inline constexpr InternalErrorPlace kPackageWithoutDescription{"common\\Package", 572};
inline constexpr InternalErrorPlace kDependencyWithoutText{"common\\DependencyLogical", 30};
inline constexpr InternalErrorPlace kDependencyNameNotStored{"common\\DependencyLogical", 119};
inline constexpr InternalErrorPlace kDependencyVersionWithoutRelation{"common\\DependencyLogical", 288};
inline constexpr InternalErrorPlace kFileDependencyOfOtherSize{"common\\DependencyFile", 178};
inline constexpr InternalErrorPlace kSharedFileNotAFileDependency{"common\\Repository", 535};

// The package manager's choice between providers and its conflicts.
inline constexpr InternalErrorPlace kProviderOfDummyType{"common\\PkgManager", 2357};
inline constexpr InternalErrorPlace kCandidateOfDummyType{"common\\PkgManager", 2358};
inline constexpr InternalErrorPlace kProviderOfRemovedType{"common\\PkgManager", 2360};
inline constexpr InternalErrorPlace kCandidateOfRemovedType{"common\\PkgManager", 2361};
inline constexpr InternalErrorPlace kConflictWithItself{"common\\PkgManager", 2836};

}  // namespace internal_errors
