// The fixed places that the sources' internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// The extension catalogue's feed.
inline constexpr InternalErrorPlace kFeedWithoutUrl{"installer\\CurlFeedDownloader", 14};
inline constexpr InternalErrorPlace kFeedWithoutPlatform{"installer\\CurlFeedDownloader", 19};
inline constexpr InternalErrorPlace kFeedWithoutVersion{"installer\\CurlFeedDownloader", 20};

// The update source (texts end with ".").
inline constexpr InternalErrorPlace kSourceOfUnknownPackageType{"installer\\SourceQuorl", 56};
inline constexpr InternalErrorPlace kSourceWithoutDirectory{"installer\\SourceQuorl", 60};

}  // namespace internal_errors
