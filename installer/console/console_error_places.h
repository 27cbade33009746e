// The fixed places that the console pages' internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// Two releases of one product selected on the release page.
inline constexpr InternalErrorPlace kTwoSelectedReleases{"installer\\DlgReleases", 33};
// A component toggle that leads to no state, for a reason the page does not know.
inline constexpr InternalErrorPlace kInvalidChangeState{"installer\\DlgComponents", 288};
// A component mark that the change states of its status do not hold.
inline constexpr InternalErrorPlace kUnknownComponentMark{"installer\\DlgComponents", 306};
// The components page made without a selected release.
inline constexpr InternalErrorPlace kNoSelectedRelease{"installer\\TextDlgComponents", 35};
// The components page shown without a shown product among the selected releases.
inline constexpr InternalErrorPlace kNoShownProduct{"installer\\TextDlgComponents", 105};
// A counted node of the components page that is neither a component nor a group.
inline constexpr InternalErrorPlace kUnexpectedComponentNode{"installer\\TextDlgComponents", 319};

}  // namespace internal_errors
