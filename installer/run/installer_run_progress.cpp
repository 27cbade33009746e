/*
 * Forwards the package layer's progress and stop calls to the installer's own functions and keeps
 * no state itself.
 */
#include "installer/run/installer_run_progress.h"

#include "installer/run/products_progress.h"
#include "installer/run/progress.h"

// The leading "::" is needed: without it the name would find this method and call itself
// endlessly.
void InstallerRunProgress::checkTermination() { ::checkTermination(); }

bool InstallerRunProgress::takeTerminationRequest() { return ::takeTerminationRequest(); }

void InstallerRunProgress::stage(int stage, int steps) { Progress::stage(stage, steps); }

void InstallerRunProgress::step(const std::string& id, const std::string& title) { Progress::step(id, title); }

void InstallerRunProgress::packageStage(int stage, const std::string& name) {
    if (ProductsProgress* progress = ProductsProgress::instance()) progress->set_progress(stage, name);
}
