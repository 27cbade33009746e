// The fixed places that the web interface's internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

namespace internal_errors {

// The builder of answers names its source; the line is that of the failed check.
inline constexpr const char* kBackendProtocolSource = "installer\\BackendProtocol";

}  // namespace internal_errors
