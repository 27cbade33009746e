/*
 * Carries out a service request and turns its outcome into an action result. Perform times the
 * request and converts whatever control raises into a report line and a failure code, so a failed
 * request does not leave as an exception. control relies on loadOwn having admitted just three
 * words: what is neither "restart" nor "start" is taken as a stop.
 */
#include "installer/engine/service_control_action.h"

#include <list>

#include "installer/error_report/error_report.h"
#include "system/error.h"
#include "system/exception_frame.h"
#include "system/log.h"
#include "system/service_control.h"
#include "system/stopwatch.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"

namespace {

// The Win32 code of an exception in a service control request.
constexpr std::int32_t kServiceRequestFailed = 1064;

}  // namespace

void Action_ServiceControl::loadOwn(const tinybind::Element& element) {
    name_ = element.requiredAttribute("name");
    action_ = element.requiredAttribute("action");
    if (action_ != "start" && action_ != "stop" && action_ != "restart")
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "Unknown type of service action " << action_;
    service::setServiceDiagnostics(true);
}

void Action_ServiceControl::control(const std::wstring& service) const {
    if (action_ != "restart") {
        service::startStopService(service, action_ == "start");
        return;
    }
    std::list<std::wstring> stopped;
    // Collects the dependents this stop brings down, so that the loop below starts those and no
    // others.
    service::startStopService(service, false, nullptr, nullptr, nullptr, nullptr, &stopped);
    // Must come before the dependents, which need it running; if it raises, they are not started.
    service::startStopService(service, true);
    for (const std::wstring& dependent : stopped) service::startStopService(dependent, true);
}

std::int32_t Action_ServiceControl::Perform() {
    Stopwatch stopwatch;
    stopwatch.start();
    try {
        control(wstr(name_));
        logFinished("ServiceControl", stopwatch.elapsed(), "name='" + name_ + "', action='" + action_ + "'");
        return 0;
    } catch (...) {
        // Takes no exception argument, so it has to be called inside the handler, while the
        // exception is still current.
        const vexception failure = caughtAsVException(frameOf(
            wstr("Perform " + action_ + " of service '" + name_ + "'"), "Action_ServiceControl::Perform", __LINE__));
        ReportLog(0) << "Failed service operation: " << cstr(failure.fullText()) << std::endl;
        return kServiceRequestFailed;
    }
}
