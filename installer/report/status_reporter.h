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
    // "progress" payload (XML); returns `out`. Holds installer lock 2, waiting for it, while it
    // reads the record; raises the lock's `error` when it cannot be taken.
    std::ostream& put(std::ostream& out) const override;
};
