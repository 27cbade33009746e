// The fixed places that the console pages' internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// Two releases of one product selected on the release page.
inline constexpr InternalErrorPlace kTwoSelectedReleases{"installer\\DlgReleases", 33};

}  // namespace internal_errors
