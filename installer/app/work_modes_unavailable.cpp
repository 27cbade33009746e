// The work modes that this build does not contain yet. Each says so plainly instead of
// pretending to have done something.
#include "installer/app/work_modes.h"

#include "system/error.h"

namespace {

[[noreturn]] void unavailable(const char* mode) {
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
        << "The " << mode << " is not available in this build of the installer.";
}

}  // namespace

namespace driver {

ModeEnd work_interactive(const Options& /*options*/) { unavailable("console wizard"); }

}  // namespace driver
