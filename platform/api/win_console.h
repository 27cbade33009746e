// The console: the standard handles, the input and output modes, the screen buffer as far as
// clearing it goes, and the Ctrl-C handler. The console here is the terminal the process's
// standard streams are connected to; a stream that is no terminal (a file, a pipe) is a plain
// handle for which the console calls fail with 6, as on Windows.
#pragma once

// The Windows tag names (_COORD, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"
#include "platform/api/win_handles.h"

typedef short SHORT;

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

// Input modes. Echo is allowed only with line input.
#define ENABLE_PROCESSED_INPUT 0x0001
#define ENABLE_LINE_INPUT 0x0002
#define ENABLE_ECHO_INPUT 0x0004
// Output modes.
#define ENABLE_PROCESSED_OUTPUT 0x0001
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif

typedef struct _COORD {
    SHORT X;
    SHORT Y;
} COORD, *PCOORD;

typedef struct _SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
} SMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;

// A handler of console control events: TRUE when it handled the event.
typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD ctrlType);

// The process's standard input, output or error handle (the same handle on every call);
// INVALID_HANDLE_VALUE with 87 for another number. Reading the input handle from a console whose
// control event was handled by a handler of SetConsoleCtrlHandler ends the read at once: FALSE with 995.
// A read at the end of the input reads 0 bytes.
HANDLE WINAPI GetStdHandle(DWORD standardHandle);

// The input or output mode of a console handle. FALSE with 6 for a handle that is no console.
BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode);
// Sets it. Without ENABLE_LINE_INPUT a read returns the keys as they come (Enter as a carriage
// return); without ENABLE_ECHO_INPUT typed keys are not shown; without ENABLE_PROCESSED_INPUT
// Ctrl-C is read as a key. The mode stays in force when the process is stopped and continued
// (Ctrl-Z, fg). FALSE with 87 for echo without line input, 6 for no console.
BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode);

// Adds (or with `add` FALSE removes) a handler of console control events: CTRL_C_EVENT,
// CTRL_CLOSE_EVENT when the console goes away, CTRL_SHUTDOWN_EVENT when the system ends the
// process. Handlers run on a thread of their own, the last added first, until one returns TRUE;
// when none does, the process ends as the event ends it. A handled event lets the process go on
// to its own end (there is no time limit here). A null handler with `add` TRUE ignores Ctrl-C.
// FALSE with 87 when removing an unknown handler.
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// The size of the console's screen buffer (its window: columns and rows), the cursor at the
// top left. FALSE with 6 for a handle that is no console output.
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
// Writes `character` into `length` cells from `start` on; the cursor stays where it is. Blanks
// over the whole buffer from its top left clear the screen.
BOOL WINAPI FillConsoleOutputCharacterW(HANDLE console, WCHAR character, DWORD length, COORD start,
                                        LPDWORD written);
// Sets the colours of `length` cells; this console has one colour, so only the count is told.
BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length, COORD start,
                                       LPDWORD written);
// Moves the cursor; FALSE with 87 for a position outside the buffer.
BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position);

// NOLINTEND(bugprone-reserved-identifier)
