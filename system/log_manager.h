// The bridge that brings the messages of the Windows layer into the log. The layer logs through
// `LogManager` at its own levels 0..5; `ZOLog`, the system's handler, maps them to log levels.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "system/vexception.h"

// A receiver of Windows-layer messages.
class ILogHandler {
public:
    virtual ~ILogHandler();
    // By default logs the exception's short text (its message, without the context frames).
    virtual void log(int level, const vexception& exception);
    virtual void log(int level, const std::wstring& text) = 0;
};

// The process-wide list of handlers, in registration order. Made on first use together with
// the one `ZOLog`; handlers still registered when it is destroyed are deleted by it.
class LogManager {
public:
    // The manager; the first call also makes and registers the `ZOLog` handler.
    static LogManager& instance();

    // Appends `handler` to the list; the manager deletes it at process end if it is still there.
    void addHandler(ILogHandler* handler);
    // Removes every entry that points to `handler`; does not delete it.
    void removeHandler(ILogHandler* handler);

    // Hands the exception to every handler in list order; swallows what they throw.
    void logException(int level, const vexception& exception);
    // Formats printf-style (the text is "Error on try call vaformat" when it would exceed
    // 6,553,600 characters) and hands it to every handler in list order; never throws.
    void log(int level, const wchar_t* format, ...);
    // The same with an already formatted text; never throws.
    void logText(int level, const std::wstring& text);

    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

private:
    LogManager() = default;
    ~LogManager();

    std::list<ILogHandler*> handlersSnapshot();

    std::mutex handlersMutex_;
    std::list<ILogHandler*> handlers_;
};

// The system's handler: writes each Windows-layer message as one log line. Levels 1 -> 1;
// 3, 4, 5 -> 0; any other -> 2. Registers itself when made, removes itself when destroyed.
class ZOLog : public ILogHandler {
public:
    explicit ZOLog(LogManager& manager);
    ~ZOLog() override;

    using ILogHandler::log;
    // Converts the text to UTF-8 and writes it as one line at the mapped level.
    void log(int level, const std::wstring& text) override;

    // The log level of a Windows-layer level.
    static int logLevelOf(int windowsLevel);

private:
    LogManager& manager_;
};

// For operations that must go on after a failure: logs what caughtAsVException builds through
// LogManager::logException at the Windows layer's level 3, and returns. Never throws.
void logCaughtAsVException(const VExceptionFrame& frame);

// The end of a ZO_WIN_TRY guard (vexception.h) for operations that go on after a failure: the
// failure is logged, not thrown.
#define ZO_WIN_CATCH_LOG(context)                                                                    \
    }                                                                                                \
    catch (...) {                                                                                    \
        ::logCaughtAsVException(                                                                     \
            VExceptionFrame{(context), ::functionNameFromSignature(__PRETTY_FUNCTION__), __LINE__}); \
    }
