// The fixed places that the downloads' internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

inline constexpr InternalErrorPlace kDownloadWithoutUrl{"installer\\DownloadUrl", 14};

}  // namespace internal_errors
