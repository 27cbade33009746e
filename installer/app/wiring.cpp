#include "installer/app/wiring.h"

#include "packages/repository.h"
#include "packages/run_progress.h"
#include "installer/home/installer_home.h"
#include "installer/run/installer_run_progress.h"
#include "installer/run/progress.h"
#include "messages/messages.h"
#include "system/console.h"
#include "system/msi_products.h"
#include "system/process_runner.h"
#include "system/translate.h"

void installProcessHooks() {
    setTranslator(&Messages::translate);
    // Lives to the end of the process: the package layer may report until then.
    static InstallerRunProgress* const runProgress = new InstallerRunProgress();
    setRunProgress(runProgress);
    setDefaultCommandDirectory(&getInstallerHomeDir);
    Repository::setMsiVersionQueries(&vmsi::ProductVersionText, &vmsi::LastProductVersionText);
}

namespace {

// The number the log names the stop by: the signal that brings it on this host and the C runtime's
// for Ctrl-C and the termination request.
int stopSignalNumber(ConsoleStop stop) {
    switch (stop) {
        case ConsoleStop::interrupt: return 2;
        case ConsoleStop::close: return 1;
        case ConsoleStop::shutdown: return 15;
    }
    return 0;
}

}  // namespace

void installConsoleStopHandler() {
    setConsoleStopHandler([](ConsoleStop stop) { requestTermination(stopSignalNumber(stop)); });
}
