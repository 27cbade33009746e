#include "installer/stop_request.h"

#include <atomic>

#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

enum StopState : int { kNone = 0, kRequested = 1, kTaken = 2, kStopped = 3 };

// Each operation is one check-and-set, so the thread that asks and the thread that works need
// no lock between them.
std::atomic<int> stopState{kNone};
std::atomic<int> stopSignal{0};

}  // namespace

void requestTermination(int signalNumber) {
    int expected = kNone;
    if (stopState.compare_exchange_strong(expected, kRequested)) stopSignal = signalNumber;
}

bool takeTerminationRequest() {
    int expected = kRequested;
    return stopState.compare_exchange_strong(expected, kTaken);
}

void checkTermination() {
    int state = stopState.load();
    while (state == kRequested || state == kTaken) {
        if (stopState.compare_exchange_weak(state, kStopped)) break;
    }
    if (state != kRequested && state != kTaken) return;

    {
        LogLine line(2);
        line << "\n" << translate("Zolvane") << " process has received termination signal and stopped working";
        if (int signal = stopSignal.load()) line << " (signal number " << signal << ")";
        line << ".";
    }
    throw error(kErrorUser, 2, 2, 1) << translate("user_canceled");
}

bool isTerminated() { return stopState.load() == kStopped; }

void resetTermination() {
    stopState = kNone;
    stopSignal = 0;
}
