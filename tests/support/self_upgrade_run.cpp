// zolvane-self-upgrade-run: a run of version 3.17.29 that reads the catalogue of its "--source"
// and, when the source requires a newer installer, does what a work mode does: downloads it into
// the self-upgrade cache and restarts into it, holding installer lock 0 until then.
//   ZOLVANE_TEST_RESTART=state  restart with the state of an interactive run ("textUI"), else
//                               with the program's own arguments
//   ZOLVANE_TEST_WEB_SESSION    the web session handed to the new process
// Prints "no self-upgrade needed" and exits 0 when the source requires nothing newer; prints
// the error and exits 1 when something fails.
#include <cstdlib>
#include <iostream>

#include "installer/app/wiring.h"
#include "installer/catalog/build_manager.h"
#include "installer/home/installer_home.h"
#include "installer/home/installer_lock.h"
#include "installer/net/download_proxy.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/options/source_url.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/session/run_session.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_start.h"

int main(int argc, char** argv) {
    prepareProcess();
    installProcessHooks();
    saveCommandLine(argc, argv);
    try {
        const Options& options = Options::instance();
        openLogFile(getInstallerHomeDir() + "\\zolvane3.log", false);
        if (options.debug) setLogThreshold(LogOutput::file, 3);
        applyProxyOptions(options.proxy);
        Lock runLock(kRunLock, false);
        SourceUrl source(options.source);
        FileFetcher fetcher(source, getInstallerHomeDir() + "\\download");
        try {
            BuildManager catalogue(fetcher, "", catalogReadingOf(options));
            std::cout << "no self-upgrade needed" << std::endl;
            return 0;
        } catch (const SelfUpgrade::NeedSelfUpgrade&) {
            SelfUpgrade::download_new_version(source);
            const char* flavour = std::getenv("ZOLVANE_TEST_RESTART");
            const char* session = std::getenv("ZOLVANE_TEST_WEB_SESSION");
            if (flavour && std::string(flavour) == "state")
                SelfUpgrade::do_restart(
                    SelfUpgrade::get_arguments_with_state("textUI", source, options.target, options.proxy, nullptr),
                    session ? session : "");
            SelfUpgrade::do_restart(savedCommandLine(), session ? session : "");
        }
    } catch (const error& failure) {
        std::cout << failure.text();
    }
    return 1;
}
