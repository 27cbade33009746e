// The failure reports of the Windows layer: the vexception family (a wide message and the
// frames it passed through, with vosexception adding the Win32 code) and the RunTime family
// (standard runtime errors whose text names the context, the code and the system's message).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>

#include "platform/api/win_types.h"

// One place a failure passed through: what was being done, in which function, at which line.
struct VExceptionFrame {
    std::wstring context;
    std::string function;
    int line = 0;
};

// A COM failure as the Windows layer sees it: the result code and the error's description.
class ComError {
public:
    explicit ComError(int32_t result, std::wstring description = std::wstring());

    int32_t result() const { return result_; }
    const std::wstring& description() const { return description_; }
    // The system text of the result code, "IDispatch error #n" for dispatch codes, or
    // "Unknown error 0x..." when the system has none.
    std::wstring errorMessage() const;

private:
    int32_t result_;
    std::wstring description_;
};

class vexception {
public:
    explicit vexception(const std::wstring& message);
    vexception(const std::wstring& message, const VExceptionFrame& frame);

    // Appends `frame` (the newest place) and returns this exception, unchanged otherwise.
    vexception& addFrame(const VExceptionFrame& frame);

    // The message alone (what the boundaries put into an `error` and what the log handlers show).
    std::wstring text() const { return message_; }
    // text() as UTF-8, for the program's own texts.
    std::string narrowText() const;
    // The message, then "\n   at " + context + "(" + function + " line " + line + ")" per frame,
    // oldest first.
    std::wstring fullText() const;

    const std::wstring& message() const { return message_; }
    const std::list<VExceptionFrame>& frames() const { return frames_; }

    // The report of a COM failure: its message, " (COM Error XXXXXXXX", the description when
    // there is one, ") at " + context; one frame with an empty context.
    static vexception fromComError(const ComError& comError, const std::wstring& context, const std::string& function,
                                   int line);
    // The out-of-memory report: the system text of code 14, no context, no frame.
    static vexception outOfMemory();

private:
    std::wstring message_;
    std::list<VExceptionFrame> frames_;
};

// A vexception that keeps the Win32 error code; its message is systemErrorText(code, context).
class vosexception : public vexception {
public:
    vosexception(DWORD code, const std::wstring& context, const VExceptionFrame& frame);

    DWORD code() const { return code_; }

private:
    DWORD code_;
};

#define ZO_DECLARE_OS_EXCEPTION(name)     \
    class name : public vosexception {    \
    public:                               \
        using vosexception::vosexception; \
    }

ZO_DECLARE_OS_EXCEPTION(VFileNotFoundException);         // 2
ZO_DECLARE_OS_EXCEPTION(VPathNotFoundException);         // 3
ZO_DECLARE_OS_EXCEPTION(VAccessDeniedException);         // 5
ZO_DECLARE_OS_EXCEPTION(VOutOfMemoryException);          // 14
ZO_DECLARE_OS_EXCEPTION(VSharingViolationException);     // 32
ZO_DECLARE_OS_EXCEPTION(VEOFException);                  // 38
ZO_DECLARE_OS_EXCEPTION(VFileExistsException);           // 80
ZO_DECLARE_OS_EXCEPTION(VInsufficientBufferException);   // 122
ZO_DECLARE_OS_EXCEPTION(VAlreadyExistsException);        // 183
ZO_DECLARE_OS_EXCEPTION(VServiceDoesNotExistException);  // 1060
ZO_DECLARE_OS_EXCEPTION(VPasswordTooShortException);     // 2245

#undef ZO_DECLARE_OS_EXCEPTION

namespace RunTime {

#define ZO_DECLARE_RUNTIME_EXCEPTION(name)       \
    class name : public std::runtime_error {     \
    public:                                      \
        using std::runtime_error::runtime_error; \
    }

ZO_DECLARE_RUNTIME_EXCEPTION(PathNotFoundException);       // 2, 3
ZO_DECLARE_RUNTIME_EXCEPTION(AccessDeniedException);       // 5
ZO_DECLARE_RUNTIME_EXCEPTION(InvalidHandleException);      // 6
ZO_DECLARE_RUNTIME_EXCEPTION(InvalidPathException);        // 15, 26, 34, 123, 161, 267
ZO_DECLARE_RUNTIME_EXCEPTION(NotSameDeviceException);      // 17
ZO_DECLARE_RUNTIME_EXCEPTION(SharingViolationException);   // 32, 33, 36
ZO_DECLARE_RUNTIME_EXCEPTION(AlreadyExistsException);      // 80, 183
ZO_DECLARE_RUNTIME_EXCEPTION(DirectoryNotEmptyException);  // 145
ZO_DECLARE_RUNTIME_EXCEPTION(NoneMappedException);         // 1332

#undef ZO_DECLARE_RUNTIME_EXCEPTION

}  // namespace RunTime

// "<system message> (Error code N)" and " at <context>" when `context` is not empty;
// "Unknown error" stands for a message the system lacks.
std::wstring systemErrorText(DWORD code, const std::wstring& context = std::wstring());

// The system's message for `code` without its trailing line break ("IDispatch error #n" or
// "Unknown error 0x..." when the system has none).
std::wstring win32MessageText(DWORD code);

// Throws the vosexception class chosen by `code` (VAccessDeniedException for 5, ...; plain
// vosexception for codes without a class of their own).
[[noreturn]] void throwOsError(const std::wstring& context, DWORD code, const VExceptionFrame& frame);

// Throws the RunTime class chosen by `code` with the text "<context>: (<code>) <system message>",
// or the context alone with std::runtime_error for code 0. The text is UTF-8; an attached
// debugger also receives it.
[[noreturn]] void throwWin32ErrorByCode(const std::wstring& context, DWORD code);

// Formats the context printf-style (see wformat; the narrow form takes UTF-8 arguments) and
// throws as throwWin32ErrorByCode does.
[[noreturn]] void throwWin32Error(const wchar_t* format, DWORD code, ...);
[[noreturn]] void throwWin32Error(const char* format, DWORD code, ...) __attribute__((format(printf, 1, 3)));

// printf-style wide formatting with the Windows meaning of the directives: "%s" and "%c" take
// wide arguments, "%hs", "%S", "%hc", "%C" narrow (UTF-8) ones, "%I64d" a 64-bit number; "%n"
// writes nothing. A text that does not fit into 6,553,600 characters comes back as
// "Error on try call vaformat".
std::wstring wformat(const wchar_t* format, ...);
std::wstring wformatV(const wchar_t* format, va_list arguments);

// The exception in flight (call only inside a catch block) as the Windows layer reports it:
// a vexception gains `frame`; a ComError becomes vexception::fromComError; a standard exception
// or an `error` becomes a vexception with its text; anything else "Unexpected error".
vexception caughtAsVException(const VExceptionFrame& frame);

// Throws what caughtAsVException builds; a caught vexception is rethrown as the same object
// (its class, such as VAccessDeniedException, is kept) with the frame added.
[[noreturn]] void rethrowAsVException(const VExceptionFrame& frame);

// "ns::Class::function" out of a compiler's function signature.
std::string functionNameFromSignature(const char* signature);

// The Windows layer's guard around an operation body that names itself in its frames:
//     ZO_WIN_TRY
//         ...
//     ZO_WIN_CATCH(L"Opening the key")
// ZO_WIN_CATCH_LOG (log_manager.h) logs the failure instead of throwing it.
#define ZO_WIN_TRY try {
#define ZO_WIN_CATCH(context)                                                                                          \
    }                                                                                                                  \
    catch (...) {                                                                                                      \
        ::rethrowAsVException(VExceptionFrame{(context), ::functionNameFromSignature(__PRETTY_FUNCTION__), __LINE__}); \
    }
