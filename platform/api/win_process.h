// Processes, threads and anonymous pipes.
//
// A process is a host process started with posix_spawn. Its program is the first token of the
// command line (or the application name): a Windows path of the machine, a host path, or a bare
// name looked up in the running program's directory, then C:\Windows\System32 of the machine,
// then the host PATH (".exe" is tried after the name as written). Scripts stand in for Windows
// executables. An application name is a path; a bare one is taken in the current directory,
// then searched for the same way.
//
// The command interpreter: the machine's "C:\Windows\System32\cmd.exe" (the default COMSPEC) is
// our own cmd.exe program unless the machine holds a file of that name. It is found as
// machine.conf's "command_interpreter" (a host path), else "cmd.exe" beside the running program,
// else the host path in the environment variable ZOLVANE_COMMAND_INTERPRETER, which every child
// receives so that copies of the program running from elsewhere find it too.
//
// Exit codes above 255: a child finds in ZOLVANE_EXIT_CODE_FILE the host path of a file it may
// write its full exit code into (decimal). The code counts when its low byte equals the status
// the child exited with, so a script ends with
//     echo 3010 > "$ZOLVANE_EXIT_CODE_FILE"; exit 3010
// The raw command line reaches the child in ZOLVANE_COMMAND_LINE (the host only passes argv).
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_file.h"
#include "platform/api/win_handles.h"

typedef HANDLE* PHANDLE;

#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif

// --- Pipes and handles -------------------------------------------------------------------------

// Both ends of a new anonymous pipe, inheritable when `attributes` says so; `size` 0 takes the
// default buffer. Fails with 87 for a missing handle pointer, with the host's error otherwise.
BOOL WINAPI CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// Blocks until some bytes are there and reads up to `size` of them into *read. Fails with 109
// once every write end is closed and the pipe is empty; 6 for a handle that holds no data;
// 87 for an overlapped request (not supported).
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
// Writes all `size` bytes (blocking while the pipe is full). Fails with 232 when the read end is
// closed; *written then tells how many went through.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);

// Looks into the read end `pipe` without waiting: *totalAvailable the bytes there to read now
// (each pointer may be null; nothing is copied, so *read is 0, and a byte pipe has no messages,
// so *leftThisMessage is 0). Fails with 109 once every write end is closed and the pipe is empty;
// 6 for a handle that is no pipe end; 87 for a buffer to copy into (not supported).
BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD totalAvailable,
                          LPDWORD leftThisMessage);

#define HANDLE_FLAG_INHERIT 0x00000001
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002

// Sets the flags of `mask` to those of `flags`. Inheritance is kept per pipe end (every handle of
// one end shares it); other objects accept and ignore the flags. 6 for a handle that is not open.
BOOL WINAPI SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);

// --- Processes ---------------------------------------------------------------------------------

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

#define DEBUG_PROCESS 0x00000001
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000

#define STILL_ACTIVE 259

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts the program (see the top of this file) with the arguments of the command line, in
// `currentDirectory` (null: this process's) and with `environment` (null: this process's block;
// a "name=value\0...\0\0" block, wide with CREATE_UNICODE_ENVIRONMENT, else in the ANSI code page).
// Standard handles: with STARTF_USESTDHANDLES the given pipe ends when handles are inherited and
// the end is inheritable, nothing (the null device) otherwise; without it the child shares this
// process's console unless CREATE_NEW_CONSOLE, CREATE_NO_WINDOW or DETACHED_PROCESS give it none.
// Those flags also start it in its own session (it outlives this process's terminal), and
// CREATE_NEW_PROCESS_GROUP in its own process group. Fills `information` with new process and
// thread handles (close both). Fails with 2 (or 3) for a missing program, 267 for a working
// directory that is no directory, 5 for a program that may not be run, 193 for a file that is no
// program, 87 for a missing command or structure.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION information);

// STILL_ACTIVE while the process (or thread) runs, then its exit code: the full code of the exit
// code file, else the exit status, else for a process ended by a signal 128 + the signal number,
// or the code TerminateProcess gave. 6 for a handle that is no process (thread).
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Kills the process; its exit code becomes `exitCode`. TRUE also when it had already ended.
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
// The host process id of a process handle (GetCurrentProcess() gives this process's); 0 with 6
// for a handle that is no process.
DWORD WINAPI GetProcessId(HANDLE process);

// --- Threads -----------------------------------------------------------------------------------

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Runs `start(parameter)` on a new thread; the handle is signalled when it returns. The thread
// runs on when its handle is closed. `stackSize` is the stack's reservation (0: the default), as
// with STACK_SIZE_PARAM_IS_A_RESERVATION, whatever the flags; other flags are ignored. An
// exception escaping `start` ends the process, as an unhandled one does on Windows. 87 for a
// null routine, 8 when the host cannot make the thread.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD flags, LPDWORD threadId);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

// The lowest and the highest address of the calling thread's stack.
void WINAPI GetCurrentThreadStackLimits(ULONG_PTR* lowLimit, ULONG_PTR* highLimit);

// NOLINTEND(bugprone-reserved-identifier)
