// The fixed places that the reporters' internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// A boolean setting whose value is neither "true" nor "false" in the component listing.
inline constexpr InternalErrorPlace kOptionsPrinterBadBoolean{"ComponentsReporter", 79};

}  // namespace internal_errors
