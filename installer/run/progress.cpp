#include "installer/run/progress.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "system/error.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/stopwatch.h"
#include "system/translate.h"

namespace {

struct StageName {
    const char* id;
    const char* titleKey;
};

constexpr std::array<StageName, 5> kStages{{{"init", "progress_stage_init"},
                                            {"prep", "progress_stage_prep"},
                                            {"resolv", "progress_stage_resolv"},
                                            {"download", "progress_stage_download"},
                                            {"inst", "install_start"}}};

// An update of the record must never end the run: a failure (for instance while waiting for the
// lock) is logged and the record keeps what was written before.
template <typename Update>
void updateRecord(const char* operation, Update update) {
    try {
        update();
    } catch (...) {
        try {
            LogLine(2) << "Progress::" << operation << "() was interrupted by exception";
        } catch (...) {
            // Not even the log line could be written; the run goes on without the update.
        }
    }
}

// Guards the record within the process, beside lock 2 between processes, so that a copy taken
// without lock 2 never meets a half-made update of another thread.
std::mutex& recordGuard() {
    static auto* guard = new std::mutex;  // used by updates during static destruction
    return *guard;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string cutAtCharacter(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Back off over the continuation bytes of a character the limit splits, to its lead byte.
    // A longest character has three of them; more means the text is no UTF-8, cut it plainly.
    std::size_t end = limit;
    while (end > 0 && limit - end < 4 && isContinuationByte(text[end])) --end;
    if (limit - end == 4) end = limit;
    return text.substr(0, end);
}

Progress::Progress() : lock_(kProgressLock, true) {}

Progress::Progress(std::chrono::milliseconds bound) : lock_(kProgressLock, bound) {}

const ProgressRecord& Progress::data() const { return record(); }

ProgressRecord Progress::snapshot(std::chrono::milliseconds bound) {
    try {
        Progress hold(bound);
        std::lock_guard guard(recordGuard());
        return record();
    } catch (const error& failure) {
        LogLine(1) << "The progress record is held by another process (" << failure.text()
                   << "); answering from what this process sees without it.";
    }
    std::lock_guard guard(recordGuard());
    return record();
}

ProgressRecord& Progress::record() {
    // Lives to the end of the process: the status report may read it during shutdown.
    static ProgressRecord* const theRecord = new ProgressRecord();
    return *theRecord;
}

void Progress::stage(int stage, int steps) {
    updateRecord("stage", [&] {
        Progress hold;
        std::lock_guard guard(recordGuard());
        ProgressRecord& r = record();
        r.stage = stage;
        r.stage_n = 4;
        r.finished = false;
        r.failed = false;
        r.step = 0;
        r.step_n = steps;
        r.stepId.clear();
        r.stepTitle.clear();
        if (stage >= 0 && stage < static_cast<int>(kStages.size())) {
            r.stageId = kStages[stage].id;
            r.stageTitle = cutAtCharacter(translate(kStages[stage].titleKey), ProgressRecord::kTitleLimit);
        }
        LogLine(3) << "Progress::stage: --- " << r.stage << "/" << r.stage_n << " (" << r.step_n << " steps) "
                   << r.stageTitle;
    });
}

void Progress::step(const std::string& id, const std::string& title) {
    updateRecord("step", [&] {
        Progress hold;
        std::lock_guard guard(recordGuard());
        ProgressRecord& r = record();
        ++r.step;
        if (r.step_n < r.step) r.step_n = r.step;
        r.stepId = cutAtCharacter(id, ProgressRecord::kIdLimit);
        r.stepTitle = cutAtCharacter(title, ProgressRecord::kTitleLimit);
        LogLine(3) << "Progress::step: " << r.step << "/" << r.step_n << " " << title;
    });
}

void Progress::finish() {
    updateRecord("finish", [] {
        Progress hold;
        std::lock_guard guard(recordGuard());
        ProgressRecord& r = record();
        r.finished = true;
        r.failed = false;
    });
}

void Progress::fail(const std::string& text) {
    updateRecord("fail", [&] {
        Progress hold;
        std::lock_guard guard(recordGuard());
        ProgressRecord& r = record();
        r.finished = true;
        r.failed = true;
        r.error = cutAtCharacter(text, ProgressRecord::kErrorLimit);
    });
}

void Progress::reset() {
    std::lock_guard guard(recordGuard());
    record() = ProgressRecord();
}

namespace {
const ProcessStateReset recordReset(ResetLayer::installer, "progress record", &Progress::reset);
}

void progressStep(const std::string& id, const std::string& title) {
    Progress::step(id, title);
    LogLine(0) << title;
}

void logInstallationTime(int level, Stopwatch& stopwatch) {
    LogLine(level) << translate("Zolvane") << ": installation time " << stopwatch.elapsed() << " sec.";
}

// --- The stop state -------------------------------------------------------------------------------

namespace {

enum StopState : std::uint32_t { kNone = 0, kRequested = 1, kTaken = 2, kStopped = 3 };

// The state and its signal number in one word: every operation is a single check-and-set, so
// the thread that asks and the thread that works need no lock, and a worker never sees a request
// without its signal number.
std::atomic<std::uint64_t> stopWord{0};

std::uint64_t makeStopWord(StopState state, int signalNumber) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(signalNumber)) << 32) | state;
}

StopState stateOf(std::uint64_t word) { return static_cast<StopState>(word & 0xFFFFFFFFu); }

int signalOf(std::uint64_t word) { return static_cast<int>(static_cast<std::uint32_t>(word >> 32)); }

// Moves the state from `from` to `to`, keeping the signal number; false when it was not in `from`.
bool advanceStop(StopState from, StopState to, std::uint64_t& word) {
    word = stopWord.load();
    while (stateOf(word) == from) {
        if (stopWord.compare_exchange_weak(word, makeStopWord(to, signalOf(word)))) return true;
    }
    return false;
}

error userCanceled() {
    return error(kErrorUser, kAgainLater, kStateUnsure, kSupportNone) << translate("user_canceled");
}

}  // namespace

void requestTermination(int signalNumber) {
    std::uint64_t none = makeStopWord(kNone, 0);
    // Only from none: a pending or finished stop keeps its first signal number.
    while (stateOf(none) == kNone && !stopWord.compare_exchange_weak(none, makeStopWord(kRequested, signalNumber))) {}
}

bool takeTerminationRequest() {
    std::uint64_t word;
    return advanceStop(kRequested, kTaken, word);
}

void checkTermination() {
    std::uint64_t word;
    if (!advanceStop(kRequested, kStopped, word) && !advanceStop(kTaken, kStopped, word)) return;
    {
        LogLine line(2);
        line << "\n" << translate("Zolvane") << " process has received termination signal and stopped working";
        if (const int signal = signalOf(word)) line << " (signal number " << signal << ")";
        line << ".";
    }
    throw userCanceled();
}

void checkStopBehindFailure() {
    checkTermination();
    if (isTerminated()) throw userCanceled();
}

namespace {

// The exit codes of a program a console stop ended: a shell's 128 + the signal (interrupt, hang-up,
// termination) and the console's own code for a process Ctrl-C ended.
bool endedByConsoleStop(std::int32_t exitCode) {
    constexpr std::uint32_t kControlCExit = 0xC000013Au;
    return exitCode == 128 + 2 || exitCode == 128 + 1 || exitCode == 128 + 15 ||
           static_cast<std::uint32_t>(exitCode) == kControlCExit;
}

}  // namespace

void checkStopBehindProgramFailure(std::int32_t exitCode) {
    // The handler runs on a thread of its own; under load it may come a while after the program
    // that received the same signal was reaped. A real failure with such a code waits this long.
    constexpr auto kStopArrival = std::chrono::seconds(3);
    if (endedByConsoleStop(exitCode)) {
        const auto deadline = std::chrono::steady_clock::now() + kStopArrival;
        while (!stopAsked() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    checkStopBehindFailure();
}

bool userStopPending() {
    const std::uint64_t word = stopWord.load();
    const StopState state = stateOf(word);
    return (state == kRequested || state == kTaken) && signalOf(word) == 0;
}

int stopSignal() {
    const std::uint64_t word = stopWord.load();
    return stateOf(word) == kNone ? 0 : signalOf(word);
}

bool isTerminated() { return stateOf(stopWord.load()) == kStopped; }

bool stopAsked() { return stateOf(stopWord.load()) != kNone; }

void resetTermination() { stopWord.store(makeStopWord(kNone, 0)); }

namespace {
const ProcessStateReset stopReset(ResetLayer::installer, "stop state", &resetTermination);
}
