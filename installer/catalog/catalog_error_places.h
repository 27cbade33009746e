// The fixed places that the catalogue's internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

inline constexpr InternalErrorPlace kUpdateModeOfNotActualRelease{"installer\\Release", 332};
inline constexpr InternalErrorPlace kAddonWithoutCompatibility{"installer\\Addon", 56};
inline constexpr InternalErrorPlace kActualReleaseWithoutMode{"installer\\BuildManager", 50};
inline constexpr InternalErrorPlace kBestWithOfOneProduct{"installer\\ReleasesCompatibilityChecker", 98};
inline constexpr InternalErrorPlace kInstallationTypeWithoutComponent{"installer\\BuildInfFile", 257};
inline constexpr InternalErrorPlace kMirroredPatchWithoutPackage{"installer\\Mirror", 479};

}  // namespace internal_errors
