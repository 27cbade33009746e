// Wall-clock time of a piece of work, in whole calendar seconds.
#pragma once

#include <cstdint>

class Stopwatch {
public:
    // Sets start and end to the current calendar time (-1 when the clock fails).
    void start();
    // Sets end to the current time; returns end - start in seconds, or -1 when either failed.
    double elapsed();

    int64_t startTime() const { return start_; }
    int64_t endTime() const { return end_; }

private:
    int64_t start_ = -1;
    int64_t end_ = -1;
};
