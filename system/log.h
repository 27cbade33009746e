// The process-wide log: one recursive mutex, four outputs (console, notify buffer, log file or the
// memory buffer before it opens, capture), each with its own level threshold.
// Levels: 0 shown to the user, 1 information, 2 detail, 3 debug ("DEBUG: " texts).
#pragma once

#include <boost/format/format_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class Version;

namespace boost::posix_time {
class ptime;
}

// One line of the log. Holds the log mutex from construction to destruction, so the pieces of
// one line never interleave with another thread's. Made as a temporary:
//   LogLine(2) << "Loaded " << count << " packages";
// Every insertion is one piece routed as `writeLogText` routes it; the file and the console get
// the line's pieces in one write when the line ends (the file flushed), so the file holds whole
// lines whenever no line is being made. A value whose level reaches no output is not formatted
// at all, and a line that writes nothing anywhere (see logLineWritesAnything) takes no lock.
class LogLine {
public:
    // Takes the log mutex, unless the line writes nothing anywhere; when the line reaches the
    // file writes the pending timestamp, and while the file is open writes one "#" per nesting
    // level, whatever the level. May raise
    // std::runtime_error when the clock cannot give local time.
    explicit LogLine(int level, bool newline = true);
    // With newline: writes "\n" to the outputs the line reached and arms the next timestamp.
    // Then writes the line's text to the file (flushed) and the console, unless a LogLinesTogether
    // holds it back (or, the file's, a LogFileWritesGathered), and releases the log mutex. Never
    // throws.
    ~LogLine() {
        if (!silent_) close();
    }

    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    // True when this line's level reaches at least one output (checked before formatting).
    bool reachesOutput() const { return !silent_ && reachesOutputNow(); }

    LogLine& operator<<(const std::string& text) { return silent_ ? *this : put(text); }
    LogLine& operator<<(const char* text) { return silent_ ? *this : put(text); }
    LogLine& operator<<(char c) { return silent_ ? *this : put(c); }
    LogLine& operator<<(bool value);
    LogLine& operator<<(const void* pointer);
    LogLine& operator<<(std::ostream& (*manipulator)(std::ostream&));
    LogLine& operator<<(const boost::format& format);
    LogLine& operator<<(const Version& version);
    // Lists and sets of texts: " '" element "'" per element, three pieces each; empty writes nothing.
    LogLine& operator<<(const std::list<std::string>& texts);
    LogLine& operator<<(const std::vector<std::string>& texts);
    LogLine& operator<<(const std::set<std::string>& texts);
    // The list of components ("description (id), ...", one piece) joins here once the component
    // type of the component manager exists.

    // Numbers (and anything else a text stream prints), formatted as a default text stream does.
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, bool> && !std::is_pointer_v<std::decay_t<T>> &&
             requires(std::ostream & os, const T& v) { os << v; }) LogLine&
    operator<<(const T& value) {
        if (!reachesOutput()) return *this;
        std::ostringstream stream;
        stream << value;
        return write(stream.str());
    }

    // Wide text must be converted (cstr) before it is logged; a wide pointer would print as an address.
    LogLine& operator<<(const wchar_t*) = delete;
    LogLine& operator<<(wchar_t*) = delete;

private:
    void open();
    void close();
    LogLine& put(const std::string& text);
    LogLine& put(const char* text);
    LogLine& put(char c);
    LogLine& write(std::string_view text);
    bool reachesOutputNow() const;
    void countLeftOut() const;

    int level_;
    bool newline_;
    // Decided when made: the line writes nothing anywhere, so it neither locks nor writes.
    bool silent_;
    std::unique_lock<std::recursive_mutex> hold_;
};

// Lines made one right after another, with nothing between them that could wait or fail, reach
// the file and the console together in one write when this ends, instead of one write each. Holds
// the log mutex meanwhile, so no other thread's line comes between them.
//   LogLinesTogether together;
//   LogLine(2) << "first";
//   LogLine(2) << "second";
class LogLinesTogether {
public:
    LogLinesTogether();
    // Writes the lines held so far, unless an outer LogLinesTogether still holds them or a
    // LogFileWritesGathered lets them wait. Never throws.
    ~LogLinesTogether();

    LogLinesTogether(const LogLinesTogether&) = delete;
    LogLinesTogether& operator=(const LogLinesTogether&) = delete;

private:
    std::unique_lock<std::recursive_mutex> hold_;
};

// While one lives, finished lines wait for the file and reach it in writes of many lines (64 KiB
// at most waits), instead of one write each: for a stretch of work that logs thousands of lines
// between two waits (a resolution), where a system call per line costs more than the line. Holds
// no lock: other threads' lines wait with the rest, in order, and the console gets every line at
// once. The lines waiting reach the file when the last one ends, when the file is closed or read
// (LogCapture::readLogFileTail), or at the end of the process; a crash loses them.
class LogFileWritesGathered {
public:
    LogFileWritesGathered();
    // Writes the lines waiting, unless an outer one still gathers them. Never throws.
    ~LogFileWritesGathered();

    LogFileWritesGathered(const LogFileWritesGathered&) = delete;
    LogFileWritesGathered& operator=(const LogFileWritesGathered&) = delete;
};

// A summary of the log's configuration, kept up to date under the log mutex whenever a threshold,
// the file or the capture changes, and read without it: the highest level that reaches an output
// (the capture's counted while one runs), and the same or, while a log file takes nesting marks,
// every level. The lowest level that this run's share of the log file leaves out (the largest int
// while nothing is left out), and the highest whose lines are counted as left out (the file's
// threshold). Beside them, the nesting depth (logNestingDepth), changed without the mutex.
namespace log_summary {
extern std::atomic<int> reached;
extern std::atomic<int> written;
extern std::atomic<int> leftOutFrom;
extern std::atomic<int> leftOutCountedUpTo;
extern std::atomic<int> nestingDepth;
}  // namespace log_summary

// True when a line of `level` would write anything: its level reaches an output, or a log file
// takes the nesting marks of every line and the nesting is deeper than none. Takes no lock, so a
// caller may ask before building a costly text.
inline bool logLineWritesAnything(int level) {
    return level <= log_summary::reached.load(std::memory_order_relaxed) ||
           (level <= log_summary::written.load(std::memory_order_relaxed) &&
            log_summary::nestingDepth.load(std::memory_order_relaxed) > 0);
}
// True when a line of `level` does anything at all: writes something (logLineWritesAnything) or
// is counted as left out of the file. A line for which it is false may go unmade.
inline bool logLineDoesAnything(int level) {
    return logLineWritesAnything(level) || (level >= log_summary::leftOutFrom.load(std::memory_order_relaxed) &&
                                            level <= log_summary::leftOutCountedUpTo.load(std::memory_order_relaxed));
}
// True when a piece of `level` reaches at least one output; takes no lock either.
inline bool logLevelReachesAnyOutput(int level) {
    return level <= log_summary::reached.load(std::memory_order_relaxed);
}

inline LogLine::LogLine(int level, bool newline)
    : level_(level), newline_(newline), silent_(!logLineWritesAnything(level)) {
    // Resolver detail far above the file's threshold is made by the million: only a line the file
    // would have taken is counted.
    if (level >= log_summary::leftOutFrom.load(std::memory_order_relaxed) &&
        level <= log_summary::leftOutCountedUpTo.load(std::memory_order_relaxed))
        countLeftOut();
    // A line that writes nothing anywhere takes no lock.
    if (!silent_) open();
}

// Writes one piece at `level` to every output whose threshold it reaches (console, notify
// buffer, file or memory buffer, capture); an empty text is written as "~empty". Meant to be
// called through a LogLine, which keeps the pieces of a line together; alone, the text is in the
// file (flushed) and on the console when it returns. Never throws for a full or failed output.
void writeLogText(int level, const std::string& text);

// "[" + local time as YYYY-MM-DD HH:MM:SS.ffffff + "] ", from the machine's clock (a test clock
// of the machine included). Raises std::runtime_error "could not convert calendar time to local
// time" when the clock cannot give local time.
std::string logTimestamp();

// Closes an open log file, opens `windowsPath` (emptied first when `truncate`, else appended to)
// and moves the memory buffer into it. False when the file cannot be opened: what is meant for
// the file (the memory buffer included) is lost from then on, and the caller says so.
bool openLogFile(const std::string& windowsPath, bool truncate);

// The path given to the last `openLogFile`; empty before.
std::string getLogFilePath();

// The whole notify buffer (the level <= 1 text of this run).
std::string getNotifyBufferText();

// The nesting depth: one "#" per level starts every log file line. The resolver raises it
// around each nested trial resolution and lowers it afterwards.
int logNestingDepth();
void increaseLogNestingDepth();
void decreaseLogNestingDepth();

// The four outputs, each with a threshold: a piece at level L reaches an output when L is at
// most its threshold.
enum class LogOutput { console, notify, file, capture };

// Defaults: console 0, notify 1, file 2, capture 0.
int logThreshold(LogOutput output);
void setLogThreshold(LogOutput output, int value);

// Where the console output writes: standard output at start, or standard error, which keeps
// standard output for a document that a script reads.
enum class LogConsole { standardOutput, standardError };
void setLogConsole(LogConsole console);

// How the console shows each line: a terminal that breaks its lines to fit its screen lays the
// log's lines out the same way. Empty (the default): lines go out as they are.
using LogConsoleLayout = std::function<std::string(const std::string& line)>;
void setLogConsoleLayout(LogConsoleLayout layout);

// Logs `text` as one line at level 0 whose console output goes to standard error whatever
// setLogConsole chose: a warning for the user, never mixed into the results on standard output.
void logWarning(const std::string& text);

// A run's share of the log file is limited (960 KB, 256 times more while the file takes level 3):
// past the limit less 192 KB the lines of level 2 and above are left out, past the limit all of
// them. The text kept for the file before it opens counts. Opening another file, the reset and
// the end of the process write one line saying how many lines were left out, when any were.
// For tests: sets the limit; the reset restores it.
void setLogFileShareLimit(std::uint64_t bytes);

// For tests: the text waiting in the memory buffer for the file to open.
std::string getLogMemoryBufferText();

// For tests: a clock of local times for the timestamps; null restores the machine's clock.
using LogClock = boost::posix_time::ptime (*)();
void setLogClock(LogClock clock);

// Closes the file and restores the state of a fresh process (thresholds, console, buffers,
// capture, nesting depth, pending timestamp, clock). Part of resetProcessState
// (system/process_state.h); a test calls it alone between the cases of one test.
void resetLogState();

// The capture of the log text for the web interface while a background job runs. One capture
// exists per process at a time; a new one replaces the text of an earlier one.
class LogCapture {
public:
    // Starts an empty capture and remembers the log file's write position.
    LogCapture();
    // Stops capturing (unless a newer capture has replaced this one).
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The whole lines captured since the last read; empty when no line has been completed.
    std::string readNewLines();
    // The first 256 KiB of the capture (cut back to a whole UTF-8 character); later reads of
    // new lines continue after it.
    std::string readFromStart();
    // The log file's text written since the capture started, at most `maxBytes` of its end
    // (clamped to 0..1 MiB) without the partial first line (at most 300 bytes skipped).
    // Empty when the file is not open or cannot be read.
    std::string readLogFileTail(long long maxBytes);

    static constexpr std::size_t kFromStartLimit = 262144;
    static constexpr long long kTailLimit = 1024 * 1024;
    static constexpr int kTailSkipLimit = 300;

private:
    long long readPosition_ = 0;
    std::int64_t startPosition_ = 0;
    std::uint64_t generation_ = 0;
};
