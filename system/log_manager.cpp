#include "system/log_manager.h"

#include <algorithm>
#include <cstdarg>

#include "system/log.h"
#include "system/text.h"

ILogHandler::~ILogHandler() = default;

void ILogHandler::log(int level, const vexception& exception) { log(level, exception.text()); }

LogManager& LogManager::instance() {
    // The handler is made after the manager, so it is destroyed first and can unregister.
    static LogManager manager;
    static ZOLog systemHandler(manager);
    return manager;
}

LogManager::~LogManager() {
    for (ILogHandler* handler : handlers_) delete handler;
}

void LogManager::addHandler(ILogHandler* handler) {
    std::lock_guard<std::mutex> hold(handlersMutex_);
    handlers_.push_back(handler);
}

void LogManager::removeHandler(ILogHandler* handler) {
    std::lock_guard<std::mutex> hold(handlersMutex_);
    handlers_.remove(handler);
}

// Handlers are called without the list's lock: one of them may log through the manager again,
// or take the log mutex that another thread holds while it calls the manager.
std::list<ILogHandler*> LogManager::handlersSnapshot() {
    std::lock_guard<std::mutex> hold(handlersMutex_);
    return handlers_;
}

void LogManager::logException(int level, const vexception& exception) {
    for (ILogHandler* handler : handlersSnapshot()) {
        try {
            handler->log(level, exception);
        } catch (...) {
            // The Windows layer logs from its failure paths; a failing handler must not add one.
        }
    }
}

void LogManager::log(int level, const wchar_t* format, ...) {
    if (!format) return;
    std::wstring text;
    try {
        va_list arguments;
        va_start(arguments, format);
        try {
            text = wformatV(format, arguments);
        } catch (...) {
            va_end(arguments);
            throw;
        }
        va_end(arguments);
    } catch (...) {
        return;  // nothing to hand on: the message could not even be formatted
    }
    logText(level, text);
}

void LogManager::logText(int level, const std::wstring& text) {
    for (ILogHandler* handler : handlersSnapshot()) {
        try {
            handler->log(level, text);
        } catch (...) {
            // See logException.
        }
    }
}

ZOLog::ZOLog(LogManager& manager) : manager_(manager) { manager_.addHandler(this); }

ZOLog::~ZOLog() { manager_.removeHandler(this); }

int ZOLog::logLevelOf(int windowsLevel) {
    switch (windowsLevel) {
        case 1: return 1;
        case 3:
        case 4:
        case 5: return 0;
        default: return 2;
    }
}

void ZOLog::log(int level, const std::wstring& text) { LogLine(logLevelOf(level)) << cstr(text, CP_UTF8); }

void logCaughtAsVException(const VExceptionFrame& frame) {
    try {
        LogManager::instance().logException(3, caughtAsVException(frame));
    } catch (...) {
        // Logging is the last resort of these operations; there is nowhere left to report to.
    }
}
