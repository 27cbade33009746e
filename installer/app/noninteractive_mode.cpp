// driver::work_noninteractive: the non-interactive face on the options' one command.
#include "installer/app/work_modes.h"
#include "installer/noninteractive/noninteractive_run.h"

namespace driver {

ModeEnd work_noninteractive(const Options& options) {
    NonInteractiveRun run(options);
    const ModeEnd end = run.run();
    // The process ends after this mode (endRun): its package model need not be freed piece by piece.
    run.session().leaveToProcessEnd();
    return end;
}

}  // namespace driver
