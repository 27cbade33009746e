// What the long operations of the package layer report to the run's progress record, stop state
// and per-release progress. Those live above this library; the work mode installs its reporter
// here. Without one, interruption points pass and nothing is reported.
#pragma once

#include <string>

class RunProgress {
public:
    virtual ~RunProgress() = default;

    // An interruption point: raises the user error "user_canceled" when a stop was requested.
    virtual void checkTermination() = 0;
    // True once per stop request (the request is then taken); false, changing nothing, otherwise.
    virtual bool takeTerminationRequest() = 0;
    // Starts progress stage `stage` (3 is "download") expecting `steps` steps.
    virtual void stage(int stage, int steps) = 0;
    // Counts one step of the current stage.
    virtual void step(const std::string& id, const std::string& title) = 0;
    // Moves package `name` to `stage` in the per-release progress, when such a record exists.
    virtual void packageStage(int stage, const std::string& name) = 0;
};

// Installs the reporter the package layer uses; null removes it. The caller keeps ownership and
// keeps the reporter alive while it is installed.
void setRunProgress(RunProgress* progress);

// The installed reporter, or null.
RunProgress* getRunProgress();

// An interruption point: the installed reporter's checkTermination; nothing without a reporter.
void passInterruptionPoint();

// The installed reporter's takeTerminationRequest, for a transfer that must end without raising
// (it is raised at the next interruption point); false without a reporter.
bool takeStopRequest();
