// Translation of host failures into Win32 result codes, and the guard every emulated call runs in.
#pragma once

#include <exception>
#include <filesystem>

#include "platform/api/win_base.h"

namespace platform {

// A failure with a known Win32 code, raised inside an emulated call and turned into its last error.
struct Win32Failure {
    DWORD code;
};

// The Win32 code of a host errno value (ENOENT gives 2; callers that can tell 3 use missingPathError).
DWORD win32FromErrno(int error);

// 2 when the parent directory of `hostPath` exists (only the last component is missing), else 3.
DWORD missingPathError(const std::filesystem::path& hostPath);

// The Win32 code for the exception being handled (inside a catch block only).
DWORD codeOfCurrentException();

// Runs `body`; an escaping exception sets the last error from it and yields `failure`.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) {
    try {
        return body();
    } catch (...) {
        SetLastError(codeOfCurrentException());
        return failure;
    }
}

// Sets the last error to `code` and returns `result`: `return fail(FALSE, ERROR_FILE_NOT_FOUND);`.
template <class Result>
Result fail(Result result, DWORD code) {
    SetLastError(code);
    return result;
}

}  // namespace platform
