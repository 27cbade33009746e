/*
 * Turns Windows error codes, COM results and exceptions in flight into exceptions with readable
 * text. There are two routes from a code: throwOsError raises the vosexception classes with wide
 * text, while throwWin32ErrorByCode raises the RunTime classes with UTF-8 text. Both get their
 * wording from systemMessage but word an unknown code differently. At the edges of the Windows
 * layer, rethrowAsVException brings whatever was thrown into the vexception family and adds a
 * frame for each guard passed.
 */
#include "system/vexception.h"

#include <climits>
#include <new>

#include "platform/api/windows.h"
#include "system/code_page_conversion.h"
#include "system/error.h"
#include "system/string_functions.h"

namespace {

// This pair selects the user's default language, so message texts vary between machines and should
// not be matched against.
const DWORD kNeutralLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
const std::size_t kFirstMessageBuffer = 255;

// The system's message for `code`, grown past short buffers; empty when the system has none.
// Inserts are always ignored: no arguments are ever passed, and a message with "%1" would
// otherwise make the call read arguments that are not there.
std::wstring systemMessage(DWORD code) {
    std::wstring buffer(kFirstMessageBuffer, L'\0');
    while (true) {
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      kNeutralLanguage, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
        // The returned length leaves out the terminating null, so the cut drops the unused zeros
        // of the buffer.
        if (length > 0) return buffer.substr(0, length);
        // Only a short buffer is worth another try; any other failure is treated as having no
        // message. The last error has to be read before another call can replace it.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
        // The sizes run 255, 512, 1026 and so on.
        buffer.assign(buffer.size() * 2 + 2, L'\0');
    }
}

// The low word must be above 0x0200, so the numbering in dispatchOrUnknownText starts at 1:
// 0x80040205 is reported as "IDispatch error #5", while 0x80040200 is not a dispatch code here.
bool isDispatchCode(uint32_t code) { return (code >> 16) == 0x8004 && (code & 0xFFFF) > 0x0200; }

std::wstring dispatchOrUnknownText(uint32_t code) {
    if (isDispatchCode(code)) return wformat(L"IDispatch error #%d", static_cast<int>((code & 0xFFFF) - 0x200));
    return wformat(L"Unknown error 0x%0lX", static_cast<unsigned long>(code));
}

std::string withoutTrailingNewline(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

[[noreturn]] void throwRunTime(DWORD code, const std::string& text) {
    // Codes 2 and 3 share one class here, whereas throwOsError keeps them apart. The RunTime
    // classes do not store the code, so it survives only in the text. Each branch throws, as
    // [[noreturn]] demands.
    switch (code) {
        case 2:
        case 3: throw RunTime::PathNotFoundException(text);
        case 5: throw RunTime::AccessDeniedException(text);
        case 6: throw RunTime::InvalidHandleException(text);
        case 15:
        case 26:
        case 34:
        case 123:
        case 161:
        case 267: throw RunTime::InvalidPathException(text);
        case 17: throw RunTime::NotSameDeviceException(text);
        case 32:
        case 33:
        case 36: throw RunTime::SharingViolationException(text);
        case 80:
        case 183: throw RunTime::AlreadyExistsException(text);
        case 145: throw RunTime::DirectoryNotEmptyException(text);
        case 1332: throw RunTime::NoneMappedException(text);
        default: throw std::runtime_error(text);
    }
}

// The debugger output takes ANSI text; a text it cannot take is left out rather than failing
// the report it belongs to.
void tellDebugger(const std::string& text) {
    // Tested first, so that without a debugger no conversion is made.
    if (!IsDebuggerPresent()) return;
    std::string ansi;
    try {
        if (!convertToNarrow(wideFromForeignText(text), CP_ACP, ansi)) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    OutputDebugStringA((ansi + "\n").c_str());
}

// Wide to UTF-8 for the texts of the runtime-error family, which report a failed conversion
// in their own kind rather than as a vexception.
std::string runtimeErrorNarrow(const std::wstring& text) {
    const UINT codePage = CP_UTF8;
    const DWORD flags = WC_ERR_INVALID_CHARS;  // refused, not replaced
    // WideCharToMultiByte fails for a length of 0, so an empty text must be answered before the
    // call.
    if (text.empty()) return std::string();
    // The API takes its length as an int, so a longer text cannot be passed on. The failures
    // raised in this function go through throwWin32Error, which calls back here to convert its own
    // context; keep those contexts short and plain so that the nested call succeeds.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throwWin32Error("Unable to allocate (%d) bytes", ERROR_NOT_ENOUGH_MEMORY, INT_MAX);
    int length = static_cast<int>(text.size());
    // With no output buffer the call only reports the bytes needed. The length is passed
    // explicitly, so no terminating null is counted or written.
    int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        throwWin32Error("Map a wide-character (Unicode) string to a character string failed", GetLastError());
    std::string result;
    try {
        result.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throwWin32Error("Unable to allocate (%d) bytes", ERROR_NOT_ENOUGH_MEMORY, size);
    }
    int written = WideCharToMultiByte(codePage, flags, text.data(), length, result.data(), size, nullptr, nullptr);
    if (written <= 0)
        throwWin32Error("Map a wide-character (Unicode) string to a character string failed", GetLastError());
    result.resize(static_cast<std::size_t>(written));
    return result;
}

}  // namespace

// --- ComError ----------------------------------------------------------------------------------

ComError::ComError(int32_t result, std::wstring description) : result_(result), description_(std::move(description)) {}

std::wstring ComError::errorMessage() const {
    uint32_t code = static_cast<uint32_t>(result_);
    // Dispatch codes are settled before the system is asked, so the fallback further down can only
    // produce the "Unknown error" form.
    if (isDispatchCode(code)) return dispatchOrUnknownText(code);
    std::wstring message = systemMessage(code);
    if (message.empty()) return dispatchOrUnknownText(code);
    return trimTrailingWide(message, L"\r\n");
}

// --- vexception --------------------------------------------------------------------------------

vexception::vexception(const std::wstring& message) : message_(message) {}

vexception::vexception(const std::wstring& message, const VExceptionFrame& frame) : message_(message), frames_{frame} {}

vexception& vexception::addFrame(const VExceptionFrame& frame) {
    frames_.push_back(frame);
    return *this;
}

// This can throw: a vexception for text that does not convert, or the out-of-memory report. A
// caller inside a catch block must allow for that second failure.
std::string vexception::narrowText() const {
    std::string narrow;
    try {
        if (convertToNarrow(message_, CP_UTF8, narrow)) return narrow;
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
    throw vexception(kToNarrowFailureText, VExceptionFrame{L"", "vexception::narrowText", __LINE__});
}

std::wstring vexception::fullText() const {
    std::wstring text = message_;
    for (const VExceptionFrame& frame : frames_) {
        text += L"\n   at " + frame.context + L"(" + wideFromForeignText(frame.function) + L" line " +
                std::to_wstring(frame.line) + L")";
    }
    return text;
}

vexception vexception::fromComError(const ComError& comError, const std::wstring& context, const std::string& function,
                                    int line) {
    // The code is padded to eight hexadecimal digits, and the bracket opened here is closed only
    // after the optional description.
    std::wstring message =
        comError.errorMessage() + wformat(L" (COM Error %08X", static_cast<unsigned>(comError.result()));
    if (!comError.description().empty()) message += L", Description: " + comError.description();
    message += L") at " + context;
    // The context is already part of the message, so the frame's own context stays empty and
    // fullText does not print it twice.
    return vexception(message, VExceptionFrame{L"", function, line});
}

vexception vexception::outOfMemory() { return vexception(systemErrorText(ERROR_OUTOFMEMORY)); }

vosexception::vosexception(DWORD code, const std::wstring& context, const VExceptionFrame& frame)
    : vexception(systemErrorText(code, context), frame), code_(code) {}

// --- Texts of the system -----------------------------------------------------------------------

std::wstring systemErrorText(DWORD code, const std::wstring& context) {
    // The code is printed as a signed number, so an HRESULT such as 0x80070005 appears as
    // -2147024891.
    std::wstring tail = wformat(L" (Error code %d)", static_cast<int>(code));
    if (!context.empty()) tail += L" at " + context;
    std::wstring message = trimTrailingWide(systemMessage(code), L"\r\n");
    return (message.empty() ? std::wstring(L"Unknown error") : message) + tail;
}

std::wstring win32MessageText(DWORD code) {
    std::wstring message = systemMessage(code);
    if (message.empty()) return dispatchOrUnknownText(code);
    // The line break is "\r\n", so "\n" has to go first for "\r" to become the last character. At
    // most one break is removed.
    if (!message.empty() && message.back() == L'\n') message.pop_back();
    if (!message.empty() && message.back() == L'\r') message.pop_back();
    return message;
}

// --- Raising -----------------------------------------------------------------------------------

void throwOsError(const std::wstring& context, DWORD code, const VExceptionFrame& frame) {
    // Each class here derives from vosexception, so a handler can catch one particular failure or
    // the whole family and still read code(). A code without its own class keeps its number in the
    // plain vosexception.
    switch (code) {
        case 2: throw VFileNotFoundException(code, context, frame);
        case 3: throw VPathNotFoundException(code, context, frame);
        case 5: throw VAccessDeniedException(code, context, frame);
        case 14: throw VOutOfMemoryException(code, context, frame);
        case 32: throw VSharingViolationException(code, context, frame);
        case 38: throw VEOFException(code, context, frame);
        case 80: throw VFileExistsException(code, context, frame);
        case 122: throw VInsufficientBufferException(code, context, frame);
        case 183: throw VAlreadyExistsException(code, context, frame);
        case 1060: throw VServiceDoesNotExistException(code, context, frame);
        case 2245: throw VPasswordTooShortException(code, context, frame);
        default: throw vosexception(code, context, frame);
    }
}

void throwWin32ErrorByCode(const std::wstring& context, DWORD code) {
    // The text travels inside the program (logs, `error` messages), so it is UTF-8.
    std::string narrowContext = runtimeErrorNarrow(context);
    std::string text = narrowContext;
    // Code 0 means there is no system error to describe, so the context stands alone. Otherwise a
    // context "Opening" with code 5 gives "Opening: (5) " and then the system's message.
    if (code != 0) {
        std::string message = runtimeErrorNarrow(win32MessageText(code));
        text = formatText("%s: (%d) %s", narrowContext.c_str(), static_cast<int>(code), message.c_str());
    }
    // Must come before the throw, since throwRunTime does not return.
    tellDebugger(text);
    throwRunTime(code, text);
}

void throwWin32Error(const wchar_t* format, DWORD code, ...) {
    va_list arguments;
    // The variable arguments begin after `code`, the last named parameter, and not straight after
    // `format`.
    va_start(arguments, code);
    // The code was passed in by value, so nothing the formatting does to the thread's last error
    // can change what is reported.
    std::wstring context = wformatV(format, arguments);
    va_end(arguments);
    throwWin32ErrorByCode(context, code);
}

void throwWin32Error(const char* format, DWORD code, ...) {
    va_list arguments;
    va_start(arguments, code);
    std::string context = formatTextV(format, arguments);
    va_end(arguments);
    // The text is widened only to share the wide route; throwWin32ErrorByCode turns it back into
    // UTF-8.
    throwWin32ErrorByCode(wideFromForeignText(context), code);
}

std::wstring wformat(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring result = wformatV(format, arguments);
    va_end(arguments);
    return result;
}

// --- The Windows layer's guard -----------------------------------------------------------------

vexception caughtAsVException(const VExceptionFrame& frame) {
    try {
        // Raises the current exception again so that the handlers below can sort it by type. With
        // no exception in flight this would end the program through std::terminate.
        throw;
    } catch (const vexception& caught) {
        // The copy is a plain vexception: a derived class such as VAccessDeniedException and its
        // code are lost here. rethrowAsVException handles this case itself for that reason.
        vexception result = caught;
        result.addFrame(frame);
        return result;
    } catch (const ComError& caught) {
        // fromComError creates the frame itself, so none is added here.
        return vexception::fromComError(caught, frame.context, frame.function, frame.line);
    } catch (const error& caught) {
        // Keep what the failure said rather than reducing it to "Unexpected error".
        return vexception(wideFromForeignText(withoutTrailingNewline(caught.text())), frame);
    } catch (const std::exception& caught) {
        return vexception(wideFromForeignText(caught.what()), frame);
    } catch (...) {
        return vexception(L"Unexpected error", frame);
    }
}

void rethrowAsVException(const VExceptionFrame& frame) {
    try {
        throw;
    } catch (vexception& caught) {
        // Caught by non-const reference, so the frame goes onto the exception in flight itself,
        // and the bare throw passes on that same object with its class intact.
        caught.addFrame(frame);
        throw;
    } catch (...) {
        // Must be called inside this handler, because caughtAsVException rethrows the current
        // exception to examine it.
        throw caughtAsVException(frame);
    }
}

std::string functionNameFromSignature(const char* signature) {
    std::string text = signature ? signature : "";
    std::size_t open = text.find('(');
    // Without a parameter list there is nothing to cut, so the text comes back whole; a null
    // signature gives an empty name.
    if (open == std::string::npos) return text;
    int depth = 0;
    std::size_t start = open;
    // Walks left from the first "(" to the space that ends the return type. Going backwards, ">"
    // opens a template list and "<" closes it, so spaces inside one are passed over: "void
    // Box<int, long>::put(int)" gives "Box<int, long>::put".
    while (start > 0) {
        char c = text[start - 1];
        if (c == '>') ++depth;
        if (c == '<') --depth;
        if (c == ' ' && depth == 0) break;
        --start;
    }
    return text.substr(start, open - start);
}
