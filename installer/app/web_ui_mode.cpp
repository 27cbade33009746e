// The web work mode: the command loop on this thread, the page server on its own.
#include <memory>

#include "installer/app/work_modes.h"
#include "installer/web/gate/request_gate.h"
#include "installer/web/web_interface.h"
#include "installer/web/loop/web_mode.h"
#include "system/environment.h"

namespace driver {

ModeEnd web_ui(const Options& options) {
    WebCommandLoop loop(options);
    addWebModeSteps(loop);
    WebInterfaceSettings settings = webInterfaceSettings(options);
    // The service mode hands its one-time secret over, a restart the browser's session (see
    // SelfUpgrade::do_restart); the page server records each login for the next restart.
    settings.secret = takeWebSecret();
    settings.presetSessionId = getEnv("ZO_WEB_UI_SESSION_ID");
    settings.logins = &loop.state().logins;
    // Made after the loop's transport handle and destroyed before it: the server thread is joined
    // while the channel still exists.
    auto web = std::make_unique<WebInterface>(settings);
    // A restart into a newer installer stops the server first: the new program takes the port.
    loop.state().stopWebServer = [&web] { web.reset(); };
    loop.run();
    return ModeEnd::completed;
}

}  // namespace driver
