// The answer of a status query ("--query-status") and the service mode's busy answer: the
// reporter's status and message followed by the progress record of this process.
#pragma once

#include <string>

#include "installer/report/reporter.h"

class StatusReporter : public Reporter {
public:
    // `status` is one of Reporter's (ok or busy); `message` is printed as the base text.
    StatusReporter(int status, const std::string& message);

    // Prints the base text and the progress record (text), or the status document with a
    // "progress" payload (XML); returns `out`. Reads the record under installer lock 2 when
    // another process lets go of it within a few seconds, else without it (and logs that): the
    // answer never waits without bound on another process.
    std::ostream& put(std::ostream& out) const override;
};
