// The run's progress record (which stage and step the run is in, whether it ended and why) and
// its stop state (a user's request to cancel, seen by long operations at interruption points).
// Both are process-wide. The record is guarded by installer lock 2; the stop state by nothing
// but its own indivisible check-and-set.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/home/installer_lock.h"

class Stopwatch;

// The one progress record of the process: zero numbers, empty texts and both flags off until
// the first stage starts. Texts never exceed their limits.
struct ProgressRecord {
    static constexpr std::size_t kIdLimit = 79;
    static constexpr std::size_t kTitleLimit = 4095;
    static constexpr std::size_t kErrorLimit = 8095;

    std::int32_t stage = 0;    // current stage, 0 "init" to 4 "inst"
    std::int32_t stage_n = 0;  // shown as the stage total: 4 once a stage was started
    std::string stageId;
    std::string stageTitle;
    std::int32_t step = 0;    // steps done in the current stage
    std::int32_t step_n = 0;  // steps expected; never below step
    std::string stepId;
    std::string stepTitle;
    bool finished = false;
    bool failed = false;
    std::string error;  // the user text of the error when failed
};

// A scoped hold on the progress record: takes installer lock 2 (waiting) for its lifetime. The
// static operations each hold one for their own update and never raise.
class Progress {
public:
    // Takes installer lock 2, waiting without limit; raises the lock's `error` on failure.
    Progress();
    // Takes installer lock 2, waiting at most `bound`; raises err_lock_locked when another
    // process still holds it then, or the lock's other `error`.
    explicit Progress(std::chrono::milliseconds bound);
    ~Progress() = default;

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The record, valid while this hold lives.
    const ProgressRecord& data() const;

    // A copy of the record, read under installer lock 2 when it can be had within `bound`. When
    // another process holds the lock longer (a stopped or killed holder), logs why and copies the
    // record without it: the answer must not wait on that process. Never raises for the lock.
    static ProgressRecord snapshot(std::chrono::milliseconds bound);

    // Starts stage `stage` expecting `steps` steps: clears the step and both flags; stages 0..4
    // also set the stage id and translated title, other numbers keep the previous ones.
    static void stage(int stage, int steps);
    // Counts one step with its id and title (cut to their limits); raises step_n to step.
    static void step(const std::string& id, const std::string& title);
    // Marks the run finished and not failed.
    static void finish();
    // Marks the run finished and failed with `text` (cut to its limit) as the error.
    static void fail(const std::string& text);

    // Restores the record to its first state, without the lock: call it only while no other
    // thread uses the record. Part of resetProcessState (system/process_state.h); a test calls
    // it alone between its cases.
    static void reset();

private:
    static ProgressRecord& record();

    Lock lock_;
};

// Progress::step, then the title logged at level 0 for the user.
void progressStep(const std::string& id, const std::string& title);

// Logs at `level` how long the installation measured by `stopwatch` took, ending its measure:
// the program's title, ": installation time ", the seconds and " sec.".
void logInstallationTime(int level, Stopwatch& stopwatch);

// The longest prefix of `text` of at most `limit` bytes that ends on a whole UTF-8 character.
std::string cutAtCharacter(const std::string& text, std::size_t limit);

// ---- The stop state: none -> requested -> taken -> stopped, back to none only by reset. ----

// Records a stop request with an optional signal number (0: none); a pending or finished stop
// is kept as it is, its signal number included.
void requestTermination(int signalNumber = 0);

// True once per request: moves a requested stop to taken. False, changing nothing, otherwise.
bool takeTerminationRequest();

// The interruption point: with a stop requested or taken, marks the run stopped, logs it and
// raises the user error (kErrorUser, kAgainLater, kStateUnsure, kSupportNone) "user_canceled". Otherwise returns,
// changing nothing.
void checkTermination();

// For a failure the stop may have brought about (a program that the Ctrl-C ended with the run):
// with a stop requested, taken or done, raises "user_canceled" as checkTermination does (marking
// and logging the stop when it was not done yet). Otherwise returns, changing nothing.
void checkStopBehindFailure();

// checkStopBehindFailure for a program that ended with `exitCode`. A program the Ctrl-C, the
// hang-up or the termination request ended (its exit code says so) can be reaped before this
// process's own handler has taken the same stop: the stop is given a moment to arrive first.
void checkStopBehindProgramFailure(std::int32_t exitCode);

// True when a stop is requested or taken and was asked for by a user, not by a signal.
bool userStopPending();

// The signal number of a stop requested, taken or done; 0 without one or for a user's stop.
int stopSignal();

// True exactly when the run was stopped by checkTermination.
bool isTerminated();

// True from the moment a stop is requested, whether it was taken or done since.
bool stopAsked();

// Clears the stop state (none, no signal number). Part of resetProcessState.
void resetTermination();
