// The plain-text summary of a planned change: the releases involved and, per component, whether
// it will be installed, upgraded, removed or left alone, with the versions before and after. The
// error report keeps it (ReportError::set_to_install) so that support sees what a failed run was
// doing; it is always text, whatever the output mode.
#pragma once

#include "installer/report/reporter.h"
#include "system/checked_pointer.h"

class BuildManager;
class ComponentManager;

class ToInstallReporter : public Reporter {
public:
    // Both managers must outlive `put`.
    ToInstallReporter(BuildManager* buildManager, ComponentManager* componentManager);

    // The selected and installed releases, then every component with its request letter, mark,
    // action and versions. An `error` raised while one line is built is shown in that line
    // between "< " and " >", and the summary goes on; other exceptions pass out.
    std::ostream& put(std::ostream& out) const override;

private:
    checked_pointer<BuildManager> buildManager_;
    checked_pointer<ComponentManager> componentManager_;
};
