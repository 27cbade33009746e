// `ConsoleWizard`: the console work mode's step machine. It leads the administrator page by page
// (welcome, source, proxy, releases), loads the chosen builds, lets the administrator choose the
// installation types, the components and their settings, shows the packages and installs them;
// after each page it computes what the next one needs through the run's session. A page that
// changed its answer makes the steps after it compute again.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/console/dialog.h"
#include "installer/options/options.h"
#include "installer/session/run_session.h"

class DlgMaker;
class DlgHello;
class DlgSource;
class DlgProxy;
class DlgReleases;
class DlgInstTypes;
class DlgComponents;
class DlgOptions;
class DlgPackages;
struct ExamineResult;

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
        kComponents = 7,
        kSettings = 8,
        kPackages = 9,
        kInstallation = 10,
    };

    // A wizard on a copy of `options`, its pages made by `maker`, which must outlive it.
    ConsoleWizard(const Options& options, DlgMaker& maker);
    ~ConsoleWizard();

    ConsoleWizard(const ConsoleWizard&) = delete;
    ConsoleWizard& operator=(const ConsoleWizard&) = delete;

    // Runs the wizard until the user quits or the change is made. An `error` of a step marks the progress record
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
    void installationTypes();
    void applyInstallationTypes();
    void components();
    // The checks of a new selection, up to the package list; may end the wizard (nothing to
    // install) or lead back to the components.
    void checkSelection();
    void confirmFailedExaminations(const std::vector<ExamineResult>& issues);
    void finishWithNothingToInstall();
    void confirmPatchAndDependents(const PackageList& packages);
    // A refusal of the checks: the components page again, or, when it lists nothing, the page
    // before it, the checks taken again on the way back.
    void backFromChecks(int result);
    void settings();
    void packages();
    void install();
    // The ids of the selected releases' products that are installed or up to date here.
    std::set<std::string> productsForComponentSelection() const;
    // Lowers the applied step so that the steps after `step` compute again.
    void changedAt(int step);
    [[noreturn]] void restartInNewerInstaller(BuildManager* catalogue);

    DlgMaker& maker_;
    RunSession session_;
    int current_ = kWelcome;
    int applied_ = 0;
    int last_ = 0;
    std::vector<std::string> selectedReleases_;
    std::unique_ptr<DlgHello> hello_;
    std::unique_ptr<DlgSource> sourcePage_;
    std::unique_ptr<DlgProxy> proxyPage_;
    std::unique_ptr<DlgReleases> releasesPage_;
    std::unique_ptr<DlgInstTypes> installationTypesPage_;
    std::unique_ptr<DlgComponents> componentsPage_;
    std::unique_ptr<DlgOptions> settingsPage_;
    std::unique_ptr<DlgPackages> packagesPage_;
    // Products whose components the components page offers.
    std::set<std::string> offeredProducts_;
    // (product id, installation type) as last applied.
    std::vector<std::pair<std::string, std::string>> typeChoices_;
    // The last applied types were left asking for the components page.
    bool componentsViewAsked_ = false;
    // The components requested for install and removal when the selection was last checked.
    std::vector<std::string> checkedSelection_;
};
