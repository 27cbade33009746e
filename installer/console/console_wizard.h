// `ConsoleWizard`: the console work mode's step machine. It leads the administrator page by page
// (welcome, source, proxy, releases), loads the chosen builds, and after each page computes what
// the next one needs through the run's session. A page that changed its answer makes the steps
// after it compute again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/console/dialog.h"
#include "installer/options/options.h"
#include "installer/session/run_session.h"

class DlgMaker;
class DlgHello;
class DlgSource;
class DlgProxy;
class DlgReleases;

class ConsoleWizard {
public:
    // The steps; the numbers are fixed.
    enum Step {
        kWelcome = 1,
        kSource = 2,
        kProxy = 3,
        kReleases = 4,
        kLoading = 5,
        kInstallationTypes = 6,
    };

    // A wizard on a copy of `options`, its pages made by `maker`, which must outlive it.
    ConsoleWizard(const Options& options, DlgMaker& maker);
    ~ConsoleWizard();

    ConsoleWizard(const ConsoleWizard&) = delete;
    ConsoleWizard& operator=(const ConsoleWizard&) = delete;

    // Runs the wizard until the user quits. An `error` of a step marks the progress record
    // failed and goes to the error report (unless the user stopped the run), then goes on out.
    // A source that needs a newer installer restarts the run in it, never returning.
    void run();

private:
    void start();
    void runStep(int step);
    void welcome();
    void source();
    void proxy();
    void releases();
    bool readCatalogue();
    void loadBuilds();
    // Lowers the applied step so that the steps after `step` compute again.
    void changedAt(int step);
    [[noreturn]] void restartInNewerInstaller(BuildManager* catalogue);

    const Options options_;
    DlgMaker& maker_;
    RunSession session_;
    int current_ = kWelcome;
    int applied_ = 0;
    int last_ = 0;
    SourceUrl source_;
    std::string target_;
    ProxySettings appliedProxy_;
    std::vector<std::string> selectedReleases_;
    std::unique_ptr<DlgHello> hello_;
    std::unique_ptr<DlgSource> sourcePage_;
    std::unique_ptr<DlgProxy> proxyPage_;
    std::unique_ptr<DlgReleases> releasesPage_;
};
