#include "system/log.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/api/win_base.h"
#include "platform/machine/host_output_file.h"
#include "system/host_path.h"
#include "system/process_state.h"
#include "system/version.h"

namespace log_summary {
std::atomic<int> reached{2};
std::atomic<int> written{2};
std::atomic<int> leftOutFrom{std::numeric_limits<int>::max()};
std::atomic<int> leftOutCountedUpTo{2};
std::atomic<int> nestingDepth{0};
}  // namespace log_summary

namespace {

constexpr int kDefaultThresholds[] = {0, 1, 2, 0};  // console, notify, file, capture
const std::string kEmptyPiece = "~empty";

// A run appends to the same log file as every run before it: without a limit, one run over a
// large catalogue writes gigabytes of detail. The detail gets the first part of the share, the
// information and user lines the rest; with "--debug" the share is far larger.
constexpr std::uint64_t kDefaultFileShareLimit = 960 * 1024;
constexpr std::uint64_t kDebugFileShareFactor = 256;
constexpr std::uint64_t kUserShareReserve = 192 * 1024;
constexpr int kNothingLeftOut = std::numeric_limits<int>::max();
constexpr int kEverythingLeftOut = std::numeric_limits<int>::min() / 2;
constexpr int kDetailLevel = 2;

struct LogState {
    std::recursive_mutex mutex;
    // Written by the main thread without the lock, read by writers under it.
    std::atomic<int> thresholds[4] = {kDefaultThresholds[0], kDefaultThresholds[1], kDefaultThresholds[2],
                                      kDefaultThresholds[3]};
    std::atomic<LogClock> clock{nullptr};
    std::atomic<std::ostream*> console{&std::cout};

    bool timestampPending = true;
    std::string filePath;
    // Set by openLogFile: file-bound text goes to the file from then on, and is lost when the file
    // could not be opened or a write to it failed (which closes it for every later write).
    bool fileChosen = false;
    // A finished line goes out in one system call straight from its text: it is in the file when
    // its call returns, with no stream's buffering and flushing in between.
    platform::HostOutputFile file;
    // The text of the line being made, for the file and for the console: each goes out in one
    // write when the line ends, so a reader of the file's tail never sees a line in pieces and a
    // busy log costs one system call per line, not one per piece.
    std::string fileLine;
    // How much of `fileLine` is only nesting marks, from its start.
    std::size_t fileLineMarks = 0;
    std::string consoleLine;
    std::ostream* consoleLineStream = nullptr;
    LogConsoleLayout consoleLayout;
    // How many LogLinesTogether of the thread holding the mutex keep finished lines back.
    int linesHeldTogether = 0;
    // How many LogFileWritesGathered let finished lines wait for the file.
    int fileWritesGathered = 0;
    std::string memoryBuffer;
    std::string notifyBuffer;
    std::optional<std::string> capture;
    std::uint64_t captureGeneration = 0;

    // This run's share of the log file: the bytes bound for it (the memory buffer's included)
    // and the limit past which its lines are left out, detail (level 2 and above) first.
    std::uint64_t fileShare = 0;
    std::uint64_t fileShareLimit = kDefaultFileShareLimit;
    // The lowest level left out of the file: none, 2 once the detail took its part, any once the
    // whole share is used.
    int fileLeftOutFrom = kNothingLeftOut;
    // Lines left out since the file last said so; counted without the mutex by lines that write
    // nothing anywhere else.
    std::atomic<std::uint64_t> linesLeftOut{0};
};

// Never destroyed: objects torn down at process exit may still log.
LogState& state() {
    static LogState* const instance = new LogState;
    return *instance;
}

int threshold(const LogState& s, LogOutput output) {
    return s.thresholds[static_cast<int>(output)].load(std::memory_order_relaxed);
}

int threshold(LogOutput output) { return threshold(state(), output); }

// The file's threshold as this run's share of the file leaves it: below the levels left out.
int fileThreshold(const LogState& s) {
    return std::min(threshold(s, LogOutput::file), s.fileLeftOutFrom - 1);
}

void closeFile(LogState& s) {
    s.file.close();
    s.fileChosen = false;
}

// Text bound for the file waits for the end of its line, or in the memory buffer until the file
// is open.
void writeFileBound(LogState& s, std::string_view text) {
    s.fileShare += text.size();
    if (s.fileChosen)
        s.fileLine += text;
    else
        s.memoryBuffer += text;
}

void writeConsoleLine(LogState& s) {
    if (s.consoleLine.empty()) return;
    try {
        if (s.consoleLayout) s.consoleLine = s.consoleLayout(s.consoleLine);
        s.consoleLineStream->write(s.consoleLine.data(), static_cast<std::streamsize>(s.consoleLine.size()));
        s.consoleLineStream->flush();
    } catch (const std::ios_base::failure&) {
        // A closed or full console must not take the log down; the other outputs still get it.
    }
    s.consoleLine.clear();
}

// True when the file's waiting text is only the nesting marks of lines whose text stayed out of
// the file, and few enough to wait for the next line that writes: written with it, they cost no
// write of their own (a nested resolution makes thousands of such lines).
bool onlyMarksWaiting(const LogState& s) {
    constexpr std::size_t kMarksHeldAtMost = 4096;
    return s.fileLine.size() == s.fileLineMarks && s.fileLineMarks < kMarksHeldAtMost;
}

// What may go on waiting for the file when the pending text is written: nothing, the marks of
// lines whose text stayed out of it (till the next line that writes, the file's close, the reset
// or the end), or while a LogFileWritesGathered lives whole lines too, up to a write's worth.
enum class MayWait { nothing, marks, lines };

bool gatheredLinesWait(const LogState& s) {
    constexpr std::size_t kGatheredAtMost = 64 * 1024;
    return s.fileWritesGathered > 0 && s.fileLine.size() < kGatheredAtMost;
}

// Writes the text waiting for the end of its line to the file (flushed) and to the console, unless
// lines are being held together, or as far as `mayWait` lets it wait; the caller holds the log
// mutex. Never throws.
void writePendingText(LogState& s, MayWait mayWait = MayWait::nothing) {
    if (s.linesHeldTogether > 0) return;
    writeConsoleLine(s);
    if (s.fileLine.empty() || (mayWait == MayWait::lines && gatheredLinesWait(s)) ||
        (mayWait != MayWait::nothing && onlyMarksWaiting(s)))
        return;
    // A failed file loses the text, as every later piece; the other outputs still get it.
    if (s.file.isOpen() && !s.file.write(s.fileLine)) s.file.close();
    s.fileLine.clear();
    s.fileLineMarks = 0;
}

// The marks go straight into the file's line, which the caller checked was chosen: a nested
// resolution marks thousands of lines, and a text of their own cost each an allocation.
void writeNestingMarks(LogState& s) {
    int depth = log_summary::nestingDepth.load(std::memory_order_relaxed);
    if (depth <= 0) return;
    const bool onlyMarks = s.fileLine.size() == s.fileLineMarks;
    s.fileShare += static_cast<std::size_t>(depth);
    s.fileLine.append(static_cast<std::size_t>(depth), '#');
    if (onlyMarks) s.fileLineMarks = s.fileLine.size();
}

// The console's text waits for the end of its line too, on the stream chosen when it was written.
void writeConsole(LogState& s, std::string_view text) {
    std::ostream* console = s.console.load();
    if (console != s.consoleLineStream) {
        writeConsoleLine(s);
        s.consoleLineStream = console;
    }
    s.consoleLine += text;
}

bool levelReachesAnyOutput(const LogState& s, int level) {
    return level <= threshold(s, LogOutput::console) || level <= threshold(s, LogOutput::notify) ||
           level <= fileThreshold(s) || (s.capture && level <= threshold(s, LogOutput::capture));
}

// Brings the summary of the configuration up to date; the caller holds the log mutex.
void updateSummary(const LogState& s) {
    int reached =
        std::max({threshold(s, LogOutput::console), threshold(s, LogOutput::notify), fileThreshold(s)});
    if (s.capture) reached = std::max(reached, threshold(s, LogOutput::capture));
    log_summary::reached.store(reached, std::memory_order_relaxed);
    // Once the detail is left out, the marks of the lines it would have framed are too.
    const bool marked = s.fileChosen && s.fileLeftOutFrom == kNothingLeftOut;
    log_summary::written.store(marked ? std::numeric_limits<int>::max() : reached, std::memory_order_relaxed);
    log_summary::leftOutFrom.store(s.fileLeftOutFrom, std::memory_order_relaxed);
    log_summary::leftOutCountedUpTo.store(threshold(s, LogOutput::file), std::memory_order_relaxed);
}

std::uint64_t fileShareLimitNow(const LogState& s) {
    return threshold(s, LogOutput::file) > kDetailLevel ? s.fileShareLimit * kDebugFileShareFactor
                                                         : s.fileShareLimit;
}

// After a line: leaves out the detail once it used its part of the share, and everything once
// the whole share is used. The caller holds the log mutex.
void limitFileShare(LogState& s) {
    const std::uint64_t limit = fileShareLimitNow(s);
    const std::uint64_t detailLimit = limit > kUserShareReserve * 2 ? limit - kUserShareReserve : limit / 2;
    int leftOutFrom = kNothingLeftOut;
    if (s.fileShare >= limit)
        leftOutFrom = kEverythingLeftOut;
    else if (s.fileShare >= detailLimit)
        leftOutFrom = kDetailLevel;
    if (leftOutFrom >= s.fileLeftOutFrom) return;
    s.fileLeftOutFrom = leftOutFrom;
    updateSummary(s);
}

// One piece to every output its level reaches; the caller holds the log mutex.
void writePiece(LogState& s, int level, std::string_view text) {
    const std::string_view piece = text.empty() ? std::string_view(kEmptyPiece) : text;
    if (level <= threshold(s, LogOutput::console)) writeConsole(s, piece);
    if (level <= threshold(s, LogOutput::notify)) s.notifyBuffer += piece;
    if (level <= fileThreshold(s)) writeFileBound(s, piece);
    if (s.capture && level <= threshold(s, LogOutput::capture)) *s.capture += piece;
}

// ---- timestamps ------------------------------------------------------------------------------

constexpr std::int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
const char* const kNoLocalTime = "could not convert calendar time to local time";

std::int64_t countOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t count) {
    return FILETIME{static_cast<DWORD>(static_cast<std::uint64_t>(count) & 0xFFFFFFFFu),
                    static_cast<DWORD>(static_cast<std::uint64_t>(count) >> 32)};
}

// Writes "[YYYY-MM-DD HH:MM:SS." of a local FILETIME count into `text`; answers its length.
std::size_t writeSecondText(std::int64_t localCount, char (&text)[32]) {
    const FILETIME local = fileTimeOf(localCount);
    SYSTEMTIME parts{};
    if (!FileTimeToSystemTime(&local, &parts)) throw std::runtime_error(kNoLocalTime);
    const int size = std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.", parts.wYear, parts.wMonth,
                                   parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return static_cast<std::size_t>(size);
}

// Now as a FILETIME count: UTC from the machine's clock, or local from a test's log clock.
std::int64_t clockCount(LogClock clock) {
    if (clock) {
        static const boost::posix_time::ptime kFileTimeEpoch(boost::gregorian::date(1601, 1, 1));
        return (clock() - kFileTimeEpoch).total_microseconds() * 10;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return countOf(now);
}

// The machine clock's UTC count as local time.
std::int64_t localCountOf(std::int64_t utcCount) {
    const FILETIME utc = fileTimeOf(utcCount);
    FILETIME local{};
    if (!FileTimeToLocalFileTime(&utc, &local)) throw std::runtime_error(kNoLocalTime);
    return countOf(local);
}

// A busy log writes many lines a second, and making the date and time text of a second (the
// local time zone, the calendar, the formatting) costs far more than the line's own work: each
// thread keeps the text of the last second it stamped, and the microseconds of its last stamp.
struct StampedSecond {
    LogClock clock = nullptr;  // the clock the second was read from
    std::int64_t second = -1;  // whole seconds of that clock's count
    char text[32] = {};        // the second's text, then the microseconds and "] "
    std::size_t secondSize = 0;
};

// "[" + the second's text + the six digits of the microsecond + "] ", valid until the thread's
// next timestamp.
std::string_view timestampAt(LogClock clock, std::int64_t count) {
    thread_local StampedSecond stamped;
    const std::int64_t second = count / kTicksPerSecond;
    if (stamped.secondSize == 0 || stamped.clock != clock || stamped.second != second) {
        const std::int64_t secondStart = second * kTicksPerSecond;
        stamped.secondSize = 0;  // a failure below leaves no stale text behind
        stamped.secondSize = writeSecondText(clock ? secondStart : localCountOf(secondStart), stamped.text);
        stamped.clock = clock;
        stamped.second = second;
    }
    char* tail = stamped.text + stamped.secondSize;
    std::int64_t micros = count % kTicksPerSecond / 10;
    for (int digit = 5; digit >= 0; --digit, micros /= 10) tail[digit] = static_cast<char>('0' + micros % 10);
    tail[6] = ']';
    tail[7] = ' ';
    return std::string_view(stamped.text, stamped.secondSize + 8);
}

std::string_view timestampNow() {
    LogClock clock = state().clock.load();
    return timestampAt(clock, clockCount(clock));
}

// Writes one line saying how many lines were left out of the file since it was last said, when
// any were; the line itself takes no part of the share. The caller holds the log mutex.
void sayWhatWasLeftOut(LogState& s) {
    const std::uint64_t lines = s.linesLeftOut.exchange(0);
    if (lines == 0) return;
    std::string text = s.timestampPending ? std::string() : std::string("\n");
    text += timestampNow();
    text += "... " + std::to_string(lines) + " more lines of this run were left out of the log: a run writes at most " +
            std::to_string(fileShareLimitNow(s) / 1024) + " KB to it.\n";
    s.timestampPending = true;
    if (s.fileChosen)
        s.fileLine += text;
    else
        s.memoryBuffer += text;
    writePendingText(s);
}

// At the end of the process, the file says how much of the run it did not take.
struct LeftOutSaidAtExit {
    ~LeftOutSaidAtExit() {
        LogState& s = state();
        // A thread still in the middle of a line keeps its lock: nothing is said then.
        std::unique_lock<std::recursive_mutex> hold(s.mutex, std::try_to_lock);
        if (!hold.owns_lock()) return;
        writePendingText(s);  // the marks still waiting for a line
        try {
            sayWhatWasLeftOut(s);
        } catch (...) {
            // The clock failed: the end of a process cannot report it.
        }
    }
} leftOutSaidAtExit;

template <typename Texts>
void writeQuotedTexts(LogLine& line, const Texts& texts) {
    for (const std::string& text : texts) line << " '" << text << "'";
}

}  // namespace

void LogLine::open() {
    LogState& s = state();
    hold_ = std::unique_lock<std::recursive_mutex>(s.mutex);
    if (level_ <= fileThreshold(s) && s.timestampPending) {
        writeFileBound(s, timestampNow());
        s.timestampPending = false;
    }
    // The marks go to the file only, for every line, so the nesting stays visible even around
    // lines whose text is filtered out.
    if (s.fileChosen && s.fileLeftOutFrom == kNothingLeftOut) writeNestingMarks(s);
}

void LogLine::countLeftOut() const {
    if (newline_ && level_ <= threshold(LogOutput::file)) ++state().linesLeftOut;
}

void LogLine::close() {
    LogState& s = state();
    if (newline_) {
        try {
            writePiece(s, level_, "\n");
        } catch (...) {
            // Ending a line cannot report anything; the pieces already written stay.
        }
        if (level_ <= fileThreshold(s)) s.timestampPending = true;
    }
    // A line left open is written as far as it goes: the file is whole whenever no line is being
    // made, but for the marks of lines whose text stayed out of it and the lines gathered.
    writePendingText(s, s.fileWritesGathered > 0        ? MayWait::lines
                        : level_ > fileThreshold(s) ? MayWait::marks
                                                    : MayWait::nothing);
    if (newline_) limitFileShare(s);
}

bool LogLine::reachesOutputNow() const { return levelReachesAnyOutput(state(), level_); }

LogLine& LogLine::write(std::string_view text) {
    writePiece(state(), level_, text);  // the line holds the log mutex
    return *this;
}

LogLine& LogLine::put(const std::string& text) {
    if (!reachesOutput()) return *this;
    return write(text);
}

LogLine& LogLine::put(const char* text) {
    if (!reachesOutput()) return *this;
    return write(text ? std::string_view(text) : std::string_view());
}

LogLine& LogLine::put(char c) {
    if (!reachesOutput()) return *this;
    return write(std::string_view(&c, 1));
}

LogLine& LogLine::operator<<(bool value) {
    if (!reachesOutput()) return *this;
    return write(value ? "true" : "false");
}

LogLine& LogLine::operator<<(const void* pointer) {
    if (!reachesOutput()) return *this;
    std::ostringstream stream;
    stream << pointer;
    return write(stream.str());
}

LogLine& LogLine::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (!reachesOutput()) return *this;
    std::ostringstream stream;
    manipulator(stream);
    return write(stream.str());
}

LogLine& LogLine::operator<<(const boost::format& format) {
    if (!reachesOutput()) return *this;
    return write(format.str());
}

LogLine& LogLine::operator<<(const Version& version) {
    if (!reachesOutput()) return *this;
    return write(version.toFullString());
}

LogLine& LogLine::operator<<(const std::list<std::string>& texts) {
    writeQuotedTexts(*this, texts);
    return *this;
}

LogLine& LogLine::operator<<(const std::vector<std::string>& texts) {
    writeQuotedTexts(*this, texts);
    return *this;
}

LogLine& LogLine::operator<<(const std::set<std::string>& texts) {
    writeQuotedTexts(*this, texts);
    return *this;
}

LogLinesTogether::LogLinesTogether() : hold_(state().mutex) { ++state().linesHeldTogether; }

LogLinesTogether::~LogLinesTogether() {
    LogState& s = state();
    --s.linesHeldTogether;
    writePendingText(s, MayWait::lines);
}

LogFileWritesGathered::LogFileWritesGathered() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    ++s.fileWritesGathered;
}

LogFileWritesGathered::~LogFileWritesGathered() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    --s.fileWritesGathered;
    writePendingText(s, MayWait::lines);
}

void writeLogText(int level, const std::string& text) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    writePiece(s, level, text);
    writePendingText(s);
}

std::string logTimestamp() { return std::string(timestampNow()); }

bool openLogFile(const std::string& windowsPath, bool truncate) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    writePendingText(s);
    if (s.fileChosen) sayWhatWasLeftOut(s);
    closeFile(s);
    s.filePath = windowsPath;
    s.fileChosen = true;
    updateSummary(s);
    bool opened = false;
    try {
        opened = s.file.open(hostPath(windowsPath), truncate);
    } catch (const std::exception&) {
        // No file: file-bound text is lost; the caller reports it.
    }
    // Counted in the run's share when it was logged.
    s.fileLine += s.memoryBuffer;
    s.memoryBuffer.clear();
    writePendingText(s);
    return opened;
}

std::string getLogFilePath() {
    std::lock_guard<std::recursive_mutex> hold(state().mutex);
    return state().filePath;
}

std::string getNotifyBufferText() {
    std::lock_guard<std::recursive_mutex> hold(state().mutex);
    return state().notifyBuffer;
}

std::string getLogMemoryBufferText() {
    std::lock_guard<std::recursive_mutex> hold(state().mutex);
    return state().memoryBuffer;
}

void setLogConsole(LogConsole console) {
    state().console.store(console == LogConsole::standardError ? &std::cerr : &std::cout);
}

void setLogConsoleLayout(LogConsoleLayout layout) {
    std::lock_guard<std::recursive_mutex> hold(state().mutex);
    state().consoleLayout = std::move(layout);
}

void logWarning(const std::string& text) {
    LogState& s = state();
    // Held across the switch, so no other thread's line reaches standard error meanwhile.
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    std::ostream* chosen = s.console.exchange(&std::cerr);
    try {
        LogLine(0) << text;
    } catch (...) {
        s.console.store(chosen);
        throw;
    }
    s.console.store(chosen);
}

int logNestingDepth() { return log_summary::nestingDepth.load(); }
void increaseLogNestingDepth() { ++log_summary::nestingDepth; }
void decreaseLogNestingDepth() { --log_summary::nestingDepth; }

int logThreshold(LogOutput output) { return threshold(output); }

void setLogThreshold(LogOutput output, int value) {
    LogState& s = state();
    s.thresholds[static_cast<int>(output)].store(value, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    updateSummary(s);
}

void setLogClock(LogClock clock) { state().clock.store(clock); }

void setLogFileShareLimit(std::uint64_t bytes) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    s.fileShareLimit = bytes;
    limitFileShare(s);
}

void resetLogState() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    writePendingText(s);
    if (s.fileChosen) sayWhatWasLeftOut(s);
    s.linesLeftOut.store(0);
    s.fileShare = 0;
    s.fileShareLimit = kDefaultFileShareLimit;
    s.fileLeftOutFrom = kNothingLeftOut;
    s.consoleLineStream = nullptr;
    for (int i = 0; i < 4; ++i) s.thresholds[i].store(kDefaultThresholds[i]);
    log_summary::nestingDepth.store(0);
    s.clock.store(nullptr);
    s.console.store(&std::cout);
    s.consoleLayout = nullptr;
    s.timestampPending = true;
    s.filePath.clear();
    closeFile(s);
    s.memoryBuffer.clear();
    s.notifyBuffer.clear();
    s.capture.reset();
    updateSummary(s);
    ++s.captureGeneration;
}

namespace {
const ProcessStateReset logReset(ResetLayer::system, "log", &resetLogState);
}

// ---- LogCapture ------------------------------------------------------------------------------

namespace {

bool isCurrentCapture(std::uint64_t generation) {
    const LogState& s = state();
    return s.capture && s.captureGeneration == generation;
}

// Never cut a UTF-8 sequence in two: the reader shows the text in a page.
std::size_t backToCharacterStart(const std::string& text, std::size_t index) {
    while (index > 0 && index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) --index;
    return index;
}

void skipPartialLine(std::istream& in, int limit) {
    for (int skipped = 0; skipped < limit; ++skipped) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof() || c == '\n') return;
    }
}

}  // namespace

LogCapture::LogCapture() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    s.capture.emplace();
    updateSummary(s);
    generation_ = ++s.captureGeneration;
    readPosition_ = 0;
    writePendingText(s);  // a line this thread is making belongs before the capture's start
    startPosition_ = std::max<std::int64_t>(s.file.position(), 0);  // 0 without a file
}

LogCapture::~LogCapture() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    if (!isCurrentCapture(generation_)) return;
    s.capture.reset();
    updateSummary(s);
}

std::string LogCapture::readNewLines() {
    std::lock_guard<std::recursive_mutex> hold(state().mutex);
    if (!isCurrentCapture(generation_)) return {};
    const std::string& text = *state().capture;
    const std::size_t lastNewline = text.rfind('\n');
    if (lastNewline == std::string::npos || static_cast<long long>(lastNewline) < readPosition_) return {};
    const auto from = static_cast<std::size_t>(readPosition_);
    readPosition_ = static_cast<long long>(lastNewline) + 1;
    return text.substr(from, lastNewline + 1 - from);
}

std::string LogCapture::readFromStart() {
    std::lock_guard<std::recursive_mutex> hold(state().mutex);
    if (!isCurrentCapture(generation_)) return {};
    const std::string& text = *state().capture;
    const std::size_t length = backToCharacterStart(text, std::min(text.size(), kFromStartLimit));
    readPosition_ = static_cast<long long>(length);
    return text.substr(0, length);
}

std::string LogCapture::readLogFileTail(long long maxBytes) {
    // The size comes from a web request: never read more than the limit, never a negative count.
    maxBytes = std::clamp(maxBytes, 0LL, kTailLimit);
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    writePendingText(s);  // a line this thread is making counts as written
    const std::int64_t end = s.file.position();
    if (end < 0) return {};  // no file, or it failed
    std::ifstream in;
    try {
        in.open(hostPath(s.filePath), std::ios::in | std::ios::binary);
    } catch (const std::exception&) {
        return {};
    }
    if (!in) return {};
    in.seekg(startPosition_);
    if (end - startPosition_ > maxBytes) {
        in.seekg(end - maxBytes);
        skipPartialLine(in, kTailSkipLimit);
    }
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}
