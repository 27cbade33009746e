// The fixed places that the options' internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// The update-source location.
inline constexpr InternalErrorPlace kSourceUrlWithoutScheme{"SourceUrl", 135};

}  // namespace internal_errors
