// The "service-control" package action: starts, stops or restarts a Windows service through
// the service control manager, together with the services it depends on (start) or that
// depend on it (stop).
#pragma once

#include <cstdint>
#include <string>

#include "installer/engine/package_action.h"

class Action_ServiceControl : public BaseAction {
public:
    // "start" starts the service after those it depends on; "stop" stops it after its running
    // dependents; "restart" stops it with its running dependents, starts it, and starts the
    // dependents again in the order they were stopped. 0 on success; a failure is reported at
    // level 0 as "Failed service operation: " + the failure and gives 1064.
    std::int32_t Perform() override;

protected:
    // "name", then "action", which must be "start", "stop" or "restart" (else the internal-class
    // `error` "Unknown type of service action " + the word). Switches on the service status
    // details of the service routines for the rest of the run.
    void loadOwn(const tinybind::Element& element) override;

private:
    void control(const std::wstring& service) const;

    std::string name_;
    std::string action_;
};
