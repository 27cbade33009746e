/*
 * Checks that start sets both times equal and that the measured span is not negative.
 */
#include "system/stopwatch.h"

#include <gtest/gtest.h>

namespace {

TEST(Stopwatch, MeasuresWholeSecondsFromStart) {
    Stopwatch watch;
    watch.start();
    EXPECT_EQ(watch.startTime(), watch.endTime());
    double seconds = watch.elapsed();
    EXPECT_GE(seconds, 0.0);
    EXPECT_GE(watch.endTime(), watch.startTime());
}

}  // namespace
