/*
 * Pauses for a number of milliseconds. The duration is checked when the description is read, but
 * an unusable one is reported only by Perform, which then pauses 0 ms.
 */
#include "installer/engine/sleep_action.h"

#include <limits>

#include "system/log.h"
#include "system/sleep.h"
#include "system/tinybind.h"

void Action_Sleep::loadOwn(const tinybind::Element& element) {
    durationText_ = element.requiredAttribute("duration");
    const auto value = leadingDecimal(durationText_);
    // Taken as an unsigned count, a negative pause would wait for weeks.
    clamped_ = !value || *value < 0 || *value > std::numeric_limits<std::int32_t>::max();
    // The range test makes the cast lossless: 2147483647 is kept, 2147483648 becomes 0.
    duration_ = clamped_ ? 0 : static_cast<std::int32_t>(*value);
}

std::int32_t Action_Sleep::Perform() {
    if (clamped_)
        LogLine(1) << "Pause duration '" + durationText_ + "' is no count of milliseconds; pausing 0 ms instead";
    sleepMilliseconds(static_cast<unsigned long>(duration_));
    logFinished("Sleep", duration_ / 1000.0, "duration = " + std::to_string(duration_) + " ms.");
    return 0;
}
