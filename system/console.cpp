/*
 * Reads standard input, clears the screen, switches the console to key-by-key input and passes on
 * control events. Windows delivers those events on a thread of its own, so the handler pointer set
 * by setConsoleStopHandler is atomic.
 */
#include "system/console.h"

#include <atomic>
#include <iostream>

#include "platform/api/windows.h"
#include "system/error.h"

namespace {

std::atomic<void (*)(ConsoleStop)> stopHandler{nullptr};

BOOL WINAPI onConsoleControl(DWORD controlType) {
    ConsoleStop stop = ConsoleStop::interrupt;
    switch (controlType) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: stop = ConsoleStop::interrupt; break;
        case CTRL_CLOSE_EVENT: stop = ConsoleStop::close; break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: stop = ConsoleStop::shutdown; break;
        default: return FALSE;
    }
    // TRUE keeps Ctrl+C from ending the process, even while no handler is set. After a close event
    // Windows ends the process once this returns, so the handler must finish its work first.
    if (void (*handler)(ConsoleStop) = stopHandler.load()) handler(stop);
    return TRUE;
}

}  // namespace

ConsoleRead readStandardInput(std::string& text, std::size_t limit) {
    char buffer[4096];
    const DWORD size = static_cast<DWORD>(limit < sizeof buffer ? limit : sizeof buffer);
    DWORD got = 0;
    // A failed read counts as the end of input unless it was aborted; a pipe whose writer has
    // closed ends this way.
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, size, &got, nullptr))
        return GetLastError() == ERROR_OPERATION_ABORTED ? ConsoleRead::interrupted : ConsoleRead::end;
    if (got == 0) return ConsoleRead::end;
    text.append(buffer, got);
    return ConsoleRead::data;
}

bool clearConsoleScreen() {
    std::cout.flush();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    // Fails when the output is redirected to a file or pipe, which is then left untouched.
    if (!GetConsoleScreenBufferInfo(output, &screen)) return false;
    // The whole buffer, scrolled-off lines included: 80 columns by 300 rows give 24000 cells.
    const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    const COORD home = {0, 0};
    DWORD written = 0;
    if (!FillConsoleOutputCharacterW(output, L' ', cells, home, &written)) return false;
    FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(output, home);
    return true;
}

ConsoleKeyInput::ConsoleKeyInput() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return;
    savedMode_ = mode;
    // Without line input a read returns as soon as a key is pressed; processed input keeps Ctrl+C
    // a control event.
    changed_ = SetConsoleMode(input, (mode | ENABLE_PROCESSED_INPUT) & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) != FALSE;
}

ConsoleKeyInput::~ConsoleKeyInput() {
    if (changed_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(savedMode_));
}

void setConsoleStopHandler(void (*onStop)(ConsoleStop)) {
    static std::atomic<bool> registered{false};
    // Stored before registering, so an event that arrives at once finds it; later calls only swap
    // the pointer.
    stopHandler.store(onStop);
    if (registered.exchange(true)) return;
    if (!SetConsoleCtrlHandler(&onConsoleControl, TRUE)) {
        registered.store(false);
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Unable to set the console control handler (" << static_cast<int>(GetLastError()) << ")";
    }
}
