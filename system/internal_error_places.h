// The one table of the fixed places that internal errors name: the source name and line that
// support knows each impossible state by. They stay as they are when the code around them moves,
// so a report from any build points to the same check.
#pragma once

#include "system/error.h"

namespace internal_errors {

// Downloads and source locations.
inline constexpr InternalErrorPlace kDownloadWithoutUrl{"installer\\DownloadUrl", 14};
inline constexpr InternalErrorPlace kSourceUrlWithoutScheme{"SourceUrl", 135};

// The extension catalogue's feed.
inline constexpr InternalErrorPlace kFeedWithoutUrl{"installer\\CurlFeedDownloader", 14};
inline constexpr InternalErrorPlace kFeedWithoutPlatform{"installer\\CurlFeedDownloader", 19};
inline constexpr InternalErrorPlace kFeedWithoutVersion{"installer\\CurlFeedDownloader", 20};

// The update source (texts end with ".").
inline constexpr InternalErrorPlace kSourceOfUnknownPackageType{"installer\\SourceQuorl", 56};
inline constexpr InternalErrorPlace kSourceWithoutDirectory{"installer\\SourceQuorl", 60};

// The per-release progress names its source; the line is that of the failed check.
inline constexpr const char* kProductsProgressSource = "installer\\ProductsProgress";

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
