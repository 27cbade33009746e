// The console of this process: the terminal its standard streams are connected to. Input modes
// map to the terminal's line discipline, and come back when the process goes on after a stop
// (SIGCONT). Ctrl-C (SIGINT), the closed terminal (SIGHUP) and the shutdown (SIGTERM) are handed
// to the registered handlers on a thread of their own, as Windows does, and end a read of the
// standard input that waits meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/win_console.h"
#include "platform/machine/handles.h"
#include "platform/machine/host_descriptor.h"
#include "platform/machine/host_errors.h"

namespace {

// --- Ctrl-C, the closed terminal, the shutdown, and the continue after a stop ---

// The pipes between the signals, the handler thread and the readers. Made once, never closed: a
// signal may come at any time until the process ends.
struct ControlState {
    std::mutex mutex;
    std::vector<PHANDLER_ROUTINE> handlers;
    bool ignored = false;
    bool dispatching = false;
    int toDispatcher[2] = {-1, -1};
    int toReaders[2] = {-1, -1};
    // The input mode this process last gave the terminal, applied again when the process goes on
    // after a stop: the shell that stopped it put its own mode (echo on) in place meanwhile.
    bool inputModeSet = false;
    termios inputMode{};
};

ControlState& control() {
    static auto* state = new ControlState;  // the handler thread uses it until the process ends
    return *state;
}

void onControlSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t ignored = ::write(control().toDispatcher[1], &byte, 1);
    errno = saved;
}

// The console's name for what the signal means: Ctrl-C, the terminal closed (SIGHUP), the
// system shutting the process down (SIGTERM).
DWORD controlEventOf(int signal) {
    if (signal == SIGHUP) return CTRL_CLOSE_EVENT;
    if (signal == SIGTERM) return CTRL_SHUTDOWN_EVENT;
    return CTRL_C_EVENT;
}

// Gives the terminal the input mode the process last set, while the process is in its foreground
// (in the background the next read stops it again, and the continue after that comes here).
void applyInputModeAgain(ControlState& state) {
    termios mode{};
    {
        std::lock_guard lock(state.mutex);
        if (!state.inputModeSet) return;
        mode = state.inputMode;
    }
    if (::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// Runs the handlers, the last added first, for each control event; unhandled, the process ends
// as the signal ends it. Then wakes a waiting read.
void dispatchControlEvents() {
    ControlState& state = control();
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(state.toDispatcher[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        const int signal = static_cast<unsigned char>(byte);
        if (signal == SIGCONT) {
            applyInputModeAgain(state);
            continue;
        }
        const DWORD event = controlEventOf(signal);
        std::vector<PHANDLER_ROUTINE> handlers;
        bool handled = false;
        {
            std::lock_guard lock(state.mutex);
            handlers = state.handlers;
            handled = event == CTRL_C_EVENT && state.ignored;
        }
        for (auto at = handlers.rbegin(); !handled && at != handlers.rend(); ++at) handled = (*at)(event) != FALSE;
        if (!handled) {
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        }
        [[maybe_unused]] ssize_t ignored = ::write(state.toReaders[1], &byte, 1);
    }
}

// The first caller starts the dispatching; the signals do not restart a waiting read.
void startDispatching(ControlState& state) {
    if (state.dispatching) return;
    if (::pipe2(state.toDispatcher, O_CLOEXEC) != 0 || ::pipe2(state.toReaders, O_CLOEXEC | O_NONBLOCK) != 0)
        throw platform::Win32Failure{platform::win32FromErrno(errno)};
    ::fcntl(state.toDispatcher[1], F_SETFL, O_NONBLOCK);
    std::thread(dispatchControlEvents).detach();
    state.dispatching = true;
}

// Hands `signal` to the dispatcher; with `unlessIgnored`, a signal the process was started to
// ignore (a run under nohup) stays ignored.
void catchSignal(int signal, bool unlessIgnored) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == onControlSignal) return;
    if (unlessIgnored && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onControlSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void installControlDispatch(ControlState& state) {
    startDispatching(state);
    catchSignal(SIGINT, false);
    catchSignal(SIGHUP, true);
    catchSignal(SIGTERM, true);
}

// Keeps `mode` to apply again after a stop (Ctrl-Z, then the shell's fg).
void rememberInputMode(const termios& mode) {
    ControlState& state = control();
    std::lock_guard lock(state.mutex);
    state.inputMode = mode;
    state.inputModeSet = true;
    try {
        startDispatching(state);
        catchSignal(SIGCONT, false);
    } catch (const platform::Win32Failure&) {
        // The mode is set; only its return after a stop is lost, and the process goes on.
    }
}

// True when a control event ended the wait; the notice is taken.
bool takeInterrupt() {
    char bytes[16];
    bool taken = false;
    while (::read(control().toReaders[0], bytes, sizeof bytes) > 0) taken = true;
    return taken;
}

// --- The standard streams ---

class ConsoleStream : public machine::KernelObject {
public:
    explicit ConsoleStream(int descriptor) : descriptor_(descriptor) {}
    ~ConsoleStream() override {
        if (unblockedInput_ >= 0) ::close(unblockedInput_);
    }

    int descriptor() const { return descriptor_; }
    bool isInput() const { return descriptor_ == STDIN_FILENO; }
    bool isTerminal() const { return ::isatty(descriptor_) == 1; }

    BOOL read(void* buffer, DWORD size, DWORD* done) override {
        if (done) *done = 0;
        if (!isInput()) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
        const int input = inputDescriptor();
        for (;;) {
            const int interrupts = control().toReaders[0];
            pollfd waits[2] = {{input, POLLIN, 0}, {interrupts, POLLIN, 0}};
            if (::poll(waits, interrupts < 0 ? 1 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                return platform::fail(FALSE, platform::win32FromErrno(errno));
            }
            if (interrupts >= 0 && (waits[1].revents & POLLIN) && takeInterrupt())
                return platform::fail(FALSE, ERROR_OPERATION_ABORTED);
            if (waits[0].revents == 0) continue;
            const ssize_t got = ::read(input, buffer, size);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A terminal whose other side is gone reads as the end of the input.
            if (got < 0 && errno == EIO) return TRUE;
            if (got < 0) return platform::fail(FALSE, platform::win32FromErrno(errno));
            if (done) *done = static_cast<DWORD>(got);
            return TRUE;
        }
    }

    BOOL write(const void* buffer, DWORD size, DWORD* done) override {
        if (isInput()) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
        std::size_t written = 0;
        const bool complete = platform::writeAll(descriptor_, buffer, size, &written);
        if (done) *done = static_cast<DWORD>(written);
        return complete ? TRUE : platform::fail(FALSE, platform::win32FromErrno(errno));
    }

private:
    // The descriptor input is read from. A Ctrl-C empties the terminal's input queue, so what poll
    // announced may be gone when the read comes; a blocking read would then wait on past the
    // stop. A terminal is therefore read through a descriptor of its own that never blocks (the
    // standard input's own flags are shared with the shell and stay as they are).
    int inputDescriptor() {
        if (unblockedInput_ < 0 && isTerminal()) {
            char name[256];
            if (::ttyname_r(descriptor_, name, sizeof name) == 0)
                unblockedInput_ = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
        return unblockedInput_ >= 0 ? unblockedInput_ : descriptor_;
    }

    int descriptor_;
    int unblockedInput_ = -1;
};

// The stream of a console handle that is a terminal; null (last error 6) otherwise.
std::shared_ptr<ConsoleStream> terminalOf(HANDLE handle) {
    auto stream = machine::objectAs<ConsoleStream>(handle);
    if (!stream || !stream->isTerminal()) return platform::fail<std::shared_ptr<ConsoleStream>>(nullptr, ERROR_INVALID_HANDLE);
    return stream;
}

std::shared_ptr<ConsoleStream> outputTerminalOf(HANDLE handle) {
    auto stream = terminalOf(handle);
    if (stream && stream->isInput()) return platform::fail<std::shared_ptr<ConsoleStream>>(nullptr, ERROR_INVALID_HANDLE);
    return stream;
}

bool writeText(const ConsoleStream& stream, const std::string& text) {
    return platform::writeAll(stream.descriptor(), text.data(), text.size());
}

COORD screenSize(const ConsoleStream& stream) {
    winsize size{};
    if (::ioctl(stream.descriptor(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {80, 24};
    return {static_cast<SHORT>(size.ws_col), static_cast<SHORT>(size.ws_row)};
}

std::string utf8Of(WCHAR character) {
    std::string text;
    const auto code = static_cast<std::uint32_t>(character);
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

std::string cursorTo(COORD position) {
    return "\x1b[" + std::to_string(position.Y + 1) + ";" + std::to_string(position.X + 1) + "H";
}

}  // namespace

HANDLE WINAPI GetStdHandle(DWORD standardHandle) {
    int descriptor = -1;
    if (standardHandle == STD_INPUT_HANDLE) descriptor = STDIN_FILENO;
    if (standardHandle == STD_OUTPUT_HANDLE) descriptor = STDOUT_FILENO;
    if (standardHandle == STD_ERROR_HANDLE) descriptor = STDERR_FILENO;
    if (descriptor < 0) return platform::fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
    static std::mutex mutex;
    static HANDLE handles[3] = {nullptr, nullptr, nullptr};
    std::lock_guard lock(mutex);
    // Registered again when the emulated process's handles were reset meanwhile.
    if (!machine::objectAs<ConsoleStream>(handles[descriptor]))
        handles[descriptor] = machine::registerHandle(std::make_shared<ConsoleStream>(descriptor));
    return handles[descriptor];
}

BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode) {
    auto stream = terminalOf(console);
    if (!stream || !mode) return FALSE;
    if (!stream->isInput()) {
        *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        return TRUE;
    }
    termios settings{};
    if (::tcgetattr(stream->descriptor(), &settings) != 0) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    *mode = ((settings.c_lflag & ISIG) ? ENABLE_PROCESSED_INPUT : 0) |
            ((settings.c_lflag & ICANON) ? ENABLE_LINE_INPUT : 0) | ((settings.c_lflag & ECHO) ? ENABLE_ECHO_INPUT : 0);
    return TRUE;
}

BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode) {
    auto stream = terminalOf(console);
    if (!stream) return FALSE;
    if (!stream->isInput()) return TRUE;
    if ((mode & ENABLE_ECHO_INPUT) && !(mode & ENABLE_LINE_INPUT)) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    termios settings{};
    if (::tcgetattr(stream->descriptor(), &settings) != 0) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    const auto set = [&](tcflag_t& flags, tcflag_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); };
    set(settings.c_lflag, ISIG, mode & ENABLE_PROCESSED_INPUT);
    set(settings.c_lflag, ICANON, mode & ENABLE_LINE_INPUT);
    set(settings.c_lflag, ECHO, mode & ENABLE_ECHO_INPUT);
    // Keys one by one deliver Enter as the carriage return it is.
    set(settings.c_iflag, ICRNL, mode & ENABLE_LINE_INPUT);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(stream->descriptor(), TCSANOW, &settings) != 0)
        return platform::fail(FALSE, platform::win32FromErrno(errno));
    rememberInputMode(settings);
    return TRUE;
}

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    return platform::guarded<BOOL>(FALSE, [&]() -> BOOL {
        ControlState& state = control();
        std::lock_guard lock(state.mutex);
        if (!handler) {
            state.ignored = add != FALSE;
        } else if (add) {
            state.handlers.push_back(handler);
        } else {
            auto at = std::find(state.handlers.rbegin(), state.handlers.rend(), handler);
            if (at == state.handlers.rend()) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
            state.handlers.erase(std::next(at).base());
        }
        installControlDispatch(state);
        return TRUE;
    });
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info) {
    auto stream = outputTerminalOf(console);
    if (!stream || !info) return FALSE;
    const COORD size = screenSize(*stream);
    *info = CONSOLE_SCREEN_BUFFER_INFO{};
    info->dwSize = size;
    info->wAttributes = 0x07;
    info->srWindow = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
    info->dwMaximumWindowSize = size;
    return TRUE;
}

BOOL WINAPI FillConsoleOutputCharacterW(HANDLE console, WCHAR character, DWORD length, COORD start,
                                        LPDWORD written) {
    auto stream = outputTerminalOf(console);
    if (!stream) return FALSE;
    const COORD size = screenSize(*stream);
    const DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
    std::string text;
    if (character == L' ' && start.X == 0 && start.Y == 0 && length >= cells) {
        text = "\x1b[2J";
    } else {
        text = "\x1b" "7" + cursorTo(start);
        const std::string one = utf8Of(character);
        for (DWORD i = 0; i < length && i < cells; ++i) text += one;
        text += "\x1b" "8";
    }
    if (!writeText(*stream, text)) return platform::fail(FALSE, platform::win32FromErrno(errno));
    if (written) *written = length < cells ? length : cells;
    return TRUE;
}

BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length, COORD start,
                                       LPDWORD written) {
    auto stream = outputTerminalOf(console);
    if (!stream) return FALSE;
    const COORD size = screenSize(*stream);
    const DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
    if (written) *written = length < cells ? length : cells;
    return TRUE;
}

BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
    auto stream = outputTerminalOf(console);
    if (!stream) return FALSE;
    const COORD size = screenSize(*stream);
    if (position.X < 0 || position.Y < 0 || position.X >= size.X || position.Y >= size.Y)
        return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    if (!writeText(*stream, cursorTo(position))) return platform::fail(FALSE, platform::win32FromErrno(errno));
    return TRUE;
}
