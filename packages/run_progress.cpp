#include "packages/run_progress.h"

#include <atomic>

#include "system/process_state.h"

namespace {

// Installed once by the work mode and read by the thread that runs the long operation.
std::atomic<RunProgress*> installedProgress{nullptr};

}  // namespace

void setRunProgress(RunProgress* progress) { installedProgress.store(progress); }

namespace {
const ProcessStateReset runProgressReset(ResetLayer::packages, "run progress", [] { setRunProgress(nullptr); });
}

RunProgress* getRunProgress() { return installedProgress.load(); }

bool takeStopRequest() {
    RunProgress* progress = installedProgress.load();
    return progress && progress->takeTerminationRequest();
}

void passInterruptionPoint() {
    if (RunProgress* progress = installedProgress.load()) progress->checkTermination();
}
