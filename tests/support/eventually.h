// Waiting for something another process or thread brings about on its own.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// True as soon as `condition()` holds, polling it every 5 ms; false when it still fails after
// about `limit`. Not a timing check: the limit only keeps a broken run from hanging.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace testsupport
