// The fixed places that the component code's internal errors name (see InternalErrorPlace in
// system/error.h).
#pragma once

#include "system/error.h"

namespace internal_errors {

// `inline constexpr` gives every source that includes this header the same constant, ready before
// any code runs.
inline constexpr InternalErrorPlace kComponentWithoutBuild{"installer\\ZoComponent", 53};
inline constexpr InternalErrorPlace kComponentModeUnknown{"installer\\ZoComponent", 65};
inline constexpr InternalErrorPlace kServerBuildTimeUnknown{"installer\\ZoComponent.h", 160};
inline constexpr InternalErrorPlace kLocalBuildTimeUnknown{"installer\\ZoComponent.h", 166};
inline constexpr InternalErrorPlace kLocalVersionUnknown{"installer\\ZoComponent.h", 177};
inline constexpr InternalErrorPlace kServerVersionUnknown{"installer\\ZoComponent.h", 183};
// This condition has two places, one for the check and one for the set test. They share the first
// value and differ in the second, so a report tells them apart; each pair in the list must stay
// unique for that.
inline constexpr InternalErrorPlace kKeyProvideNotInstalledInCheck{"installer\\ZoComponent", 358};
inline constexpr InternalErrorPlace kKeyProvideNotInstalledInSetTest{"installer\\ZoComponent", 505};
inline constexpr InternalErrorPlace kRadioGroupWithoutMember{"installer\\ZoRadioGroup", 129};
inline constexpr InternalErrorPlace kConfiguratorInitialisedTwice{"installer\\SystemSpecificConfigurator", 31};
inline constexpr InternalErrorPlace kConfiguratorWarningBeforeInit{"installer\\SystemSpecificConfigurator", 45};

}  // namespace internal_errors
