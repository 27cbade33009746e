/*
 * Measures wall-clock seconds as the difference of two std::time readings; without a prior
 * start(), elapsed() answers -1.
 */
#include "system/stopwatch.h"

#include <ctime>

namespace {

int64_t calendarNow() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

void Stopwatch::start() {
    start_ = calendarNow();
    end_ = start_;
}

double Stopwatch::elapsed() {
    end_ = calendarNow();
    if (start_ == -1 || end_ == -1) return -1;
    return static_cast<double>(end_ - start_);
}
