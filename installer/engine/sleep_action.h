// The "sleep" package action: a pause of a given number of milliseconds.
#pragma once

#include <cstdint>
#include <string>

#include "installer/engine/package_action.h"

class Action_Sleep : public BaseAction {
public:
    // Pauses the duration and returns 0. A duration that is negative, does not start with a
    // number or does not fit 32 bits pauses 0 ms, and says so at level 1.
    std::int32_t Perform() override;

    std::int32_t getDuration() const { return duration_; }

protected:
    // "duration": the decimal integer at its start; what follows the digits is ignored.
    void loadOwn(const tinybind::Element& element) override;

private:
    std::string durationText_;
    std::int32_t duration_ = 0;
    bool clamped_ = false;
};
