/*
 * Logs the report before handing it to the sender; the progress record is marked failed last,
 * stopped runs included.
 */
#include "installer/run/run_failure.h"

#include "installer/error_report/error_report.h"
#include "installer/run/progress.h"

void recordRunFailure(const error& failure) {
    if (!isTerminated() && !failure.hasTag(kTagNoReport)) {
        ReportLog(-1) << "ERROR: \n" << failure.report() << "\n";
        ReportError::send_report(failure.text());
    }
    Progress::fail(failure.report());
}
