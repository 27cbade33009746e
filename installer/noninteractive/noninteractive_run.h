// The non-interactive work mode (driver::work_noninteractive, declared in work_modes.h) runs the
// one command of the options straight through the run session's steps and prints its result:
// `NonInteractiveRun` is that face of the session for scripts.
#pragma once

#include <functional>
#include <iosfwd>
#include <set>
#include <string>

#include "installer/session/mode_end.h"
#include "installer/session/run_session.h"

class Reporter;
struct ProductSelection;

class NonInteractiveRun {
public:
    // A session on a copy of `options`.
    explicit NonInteractiveRun(const Options& options);

    NonInteractiveRun(const NonInteractiveRun&) = delete;
    NonInteractiveRun& operator=(const NonInteractiveRun&) = delete;

    // The options' command from start to end (driver::work_noninteractive): a listing or answer
    // printed, a change applied, or nothing to do; says how it ended. Failures are exceptions.
    ModeEnd run();

    RunSession& session() { return session_; }

private:
    ModeEnd runCommand();
    ModeEnd runFeedbackCommand();
    bool readCatalogue();
    ModeEnd listAllReleases();
    bool selectReleases();
    bool removalConfirmed();
    void checkCompatibility();
    bool loadComponents();
    bool printComponentListings();
    void selectComponents();
    void selectProductComponents(const std::string& productId, const ProductSelection& selection);
    void selectUpgrades(const ProductSelection& selection);
    void selectInstallationType(const std::string& productId, const ProductSelection& selection);
    void selectByNames(const std::string& productId, const ProductSelection& selection);
    void markNamedRemovals(const std::function<void()>& mark);
    void replaceInstalledRadioMembers();
    void removeConflictingInstalled();
    void removeDependants();
    void examineBeforeInstallation();
    bool leavesANewerPatchBehind();
    ModeEnd finishWithNothingToProcess();
    // Ends the run having done nothing, saying `why` (also as the XML error document).
    ModeEnd refuse(const std::string& why);
    void applyChange(const PackageList& packages);
    [[noreturn]] void restartInNewerInstaller();
    ModeEnd print(const Reporter& reporter);

    RunSession session_;
    const Options& options_;
    // The components the administrator asked to remove; a change announces the others it removes.
    std::set<const ZoComponent*> namedForRemoval_;
};

// The removal confirmation: writes `title` and `question` with a "[y/N]" hint to `out` and reads
// one line from `in`. True only for an answer that begins with "y" or "Y" (after blanks); an
// empty answer and the end of input mean No.
bool confirmRemoval(std::istream& in, std::ostream& out, const std::string& title, const std::string& question);
