// The package layer's view of the run's progress (packages/run_progress.h), served by the
// progress record, the stop state and the per-release progress of the installer.
#pragma once

#include "packages/run_progress.h"

class InstallerRunProgress : public RunProgress {
public:
    // The stop state's interruption point: raises "user_canceled" after a stop request.
    void checkTermination() override;
    // The stop state's takeTerminationRequest.
    bool takeTerminationRequest() override;
    // Progress::stage; never raises.
    void stage(int stage, int steps) override;
    // Progress::step; never raises.
    void step(const std::string& id, const std::string& title) override;
    // ProductsProgress::set_progress on the live instance; nothing when there is none.
    void packageStage(int stage, const std::string& name) override;
};
