// The web work mode: the command loop on this thread, the page server on its own.
#include "installer/app/work_modes.h"
#include "installer/web/web_command_loop.h"
#include "installer/web/web_interface.h"

namespace driver {

ModeEnd web_ui(const Options& options) {
    WebCommandLoop loop(options);
    // Made after the loop's transport handle and destroyed before it: the server thread is joined
    // while the channel still exists.
    WebInterface web(webInterfaceSettings(options));
    loop.run();
    return ModeEnd::completed;
}

}  // namespace driver
