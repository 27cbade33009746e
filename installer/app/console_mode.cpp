// driver::work_interactive: the console wizard on the terminal of the program's standard streams.
#include "installer/app/work_modes.h"
#include "installer/console/console_wizard.h"
#include "installer/console/text_dlg_maker.h"
#include "installer/console/system_terminal.h"

namespace driver {

ModeEnd work_interactive(const Options& options) {
    SystemTerminal terminal(!noClearScreen());
    TextDlgMaker maker(terminal);
    ConsoleWizard(options, maker).run();
    return ModeEnd::completed;
}

}  // namespace driver
