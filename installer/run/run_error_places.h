// The fixed places that the run state's internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

namespace internal_errors {

// The per-release progress names its source; the line is that of the failed check.
inline constexpr const char* kProductsProgressSource = "installer\\ProductsProgress";

}  // namespace internal_errors
