#include "system/log.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "system/host_path.h"
#include "system/process_state.h"
#include "system/version.h"

namespace {

constexpr int kDefaultThresholds[] = {0, 1, 2, 0};  // console, notify, file, capture
const std::string kEmptyPiece = "~empty";

struct LogState {
    std::recursive_mutex mutex;
    // Written by the main thread without the lock, read by writers under it.
    std::atomic<int> thresholds[4] = {kDefaultThresholds[0], kDefaultThresholds[1], kDefaultThresholds[2],
                                      kDefaultThresholds[3]};
    std::atomic<int> nestingDepth{0};
    std::atomic<LogClock> clock{nullptr};
    std::atomic<std::ostream*> console{&std::cout};

    bool timestampPending = true;
    std::string filePath;
    std::unique_ptr<std::ofstream> file;
    std::string memoryBuffer;
    std::string notifyBuffer;
    std::optional<std::string> capture;
    std::uint64_t captureGeneration = 0;
};

// Never destroyed: objects torn down at process exit may still log.
LogState& state() {
    static LogState* const instance = new LogState;
    return *instance;
}

int threshold(LogOutput output) { return state().thresholds[static_cast<int>(output)].load(std::memory_order_relaxed); }

bool fileIsOpen() { return state().file != nullptr; }

// Text bound for the file goes to the memory buffer until the file is open.
void writeFileBound(const std::string& text) {
    LogState& s = state();
    if (s.file) {
        s.file->write(text.data(), static_cast<std::streamsize>(text.size()));
        s.file->flush();
    } else {
        s.memoryBuffer += text;
    }
}

void writeNestingMarks() {
    int depth = state().nestingDepth.load(std::memory_order_relaxed);
    if (depth > 0) writeFileBound(std::string(static_cast<std::size_t>(depth), '#'));
}

void writeConsole(const std::string& text) {
    try {
        std::ostream& console = *state().console.load();
        console.write(text.data(), static_cast<std::streamsize>(text.size()));
        console.flush();
    } catch (const std::ios_base::failure&) {
        // A closed or full console must not take the log down; the other outputs still get it.
    }
}

bool levelReachesAnyOutput(int level) {
    const LogState& s = state();
    return level <= threshold(LogOutput::console) || level <= threshold(LogOutput::notify) ||
           level <= threshold(LogOutput::file) || (s.capture && level <= threshold(LogOutput::capture));
}

std::string formatTimestamp(const boost::posix_time::ptime& time) {
    const auto date = time.date();
    const auto clock = time.time_of_day();
    const long long ticksPerSecond = boost::posix_time::time_duration::ticks_per_second();
    const long long micros = clock.fractional_seconds() * 1000000LL / ticksPerSecond;
    char text[64];
    std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.%06lld] ", static_cast<int>(date.year()),
                  static_cast<int>(date.month()), static_cast<int>(date.day()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()), micros);
    return text;
}

template <typename Texts>
void writeQuotedTexts(LogLine& line, const Texts& texts) {
    for (const std::string& text : texts) line << " '" << text << "'";
}

}  // namespace

LogLine::LogLine(int level, bool newline) : level_(level), newline_(newline), hold_(state().mutex) {
    LogState& s = state();
    if (level_ <= threshold(LogOutput::file) && s.timestampPending) {
        writeFileBound(logTimestamp());
        s.timestampPending = false;
    }
    // The marks go to the file only, for every line, so the nesting stays visible even around
    // lines whose text is filtered out.
    if (fileIsOpen()) writeNestingMarks();
}

LogLine::~LogLine() {
    if (!newline_) return;
    try {
        writeLogText(level_, "\n");
    } catch (...) {
        // Ending a line cannot report anything; the pieces already written stay.
    }
    if (level_ <= threshold(LogOutput::file)) state().timestampPending = true;
}

bool LogLine::reachesOutput() const { return levelReachesAnyOutput(level_); }

LogLine& LogLine::write(const std::string& text) {
    writeLogText(level_, text);
    return *this;
}

LogLine& LogLine::operator<<(const std::string& text) {
    if (!reachesOutput()) return *this;
    return write(text);
}

LogLine& LogLine::operator<<(const char* text) {
    if (!reachesOutput()) return *this;
    return write(text ? std::string(text) : std::string());
}

LogLine& LogLine::operator<<(char c) {
    if (!reachesOutput()) return *this;
    return write(std::string(1, c));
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

void writeLogText(int level, const std::string& text) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    const std::string& piece = text.empty() ? kEmptyPiece : text;
    if (level <= threshold(LogOutput::console)) writeConsole(piece);
    if (level <= threshold(LogOutput::notify)) s.notifyBuffer += piece;
    if (level <= threshold(LogOutput::file)) writeFileBound(piece);
    if (s.capture && level <= threshold(LogOutput::capture)) *s.capture += piece;
}

std::string logTimestamp() {
    LogClock clock = state().clock.load();
    // microsec_clock raises "could not convert calendar time to local time" itself.
    return formatTimestamp(clock ? clock() : boost::posix_time::microsec_clock::local_time());
}

bool openLogFile(const std::string& windowsPath, bool truncate) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    s.file.reset();
    s.filePath = windowsPath;
    s.file = std::make_unique<std::ofstream>();
    const auto mode = std::ios::out | std::ios::binary | (truncate ? std::ios::trunc : std::ios::app);
    try {
        s.file->open(hostPath(windowsPath), mode);
    } catch (const std::exception&) {
        // The stream stays failed and file-bound text is lost; the caller reports it.
        s.file->setstate(std::ios::failbit);
    }
    const bool opened = s.file->is_open();
    // An appending stream reports position 0 until it first writes; the capture needs the end.
    if (!truncate) s.file->seekp(0, std::ios::end);
    writeFileBound(s.memoryBuffer);
    s.memoryBuffer.clear();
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

int logNestingDepth() { return state().nestingDepth.load(); }
void increaseLogNestingDepth() { ++state().nestingDepth; }
void decreaseLogNestingDepth() { --state().nestingDepth; }

int logThreshold(LogOutput output) { return threshold(output); }

void setLogThreshold(LogOutput output, int value) {
    state().thresholds[static_cast<int>(output)].store(value, std::memory_order_relaxed);
}

void setLogClock(LogClock clock) { state().clock.store(clock); }

void resetLogState() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    for (int i = 0; i < 4; ++i) s.thresholds[i].store(kDefaultThresholds[i]);
    s.nestingDepth.store(0);
    s.clock.store(nullptr);
    s.console.store(&std::cout);
    s.timestampPending = true;
    s.filePath.clear();
    s.file.reset();
    s.memoryBuffer.clear();
    s.notifyBuffer.clear();
    s.capture.reset();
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
    generation_ = ++s.captureGeneration;
    readPosition_ = 0;
    const std::int64_t position = (s.file && *s.file) ? static_cast<std::int64_t>(s.file->tellp()) : 0;
    startPosition_ = std::max<std::int64_t>(position, 0);
}

LogCapture::~LogCapture() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.mutex);
    if (isCurrentCapture(generation_)) s.capture.reset();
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
    if (!s.file || !*s.file) return {};
    const std::int64_t end = s.file->tellp();
    if (end < 0) return {};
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
