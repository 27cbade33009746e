// The one way to make the context frame of a Windows-layer failure: the function that found
// it, the line, and what it was doing when there is more to say than the function's name.
#pragma once

#include <string>
#include <utility>

#include "system/vexception.h"

// A frame of `function` at `line` (0: no line) without a context text.
inline VExceptionFrame frameOf(const char* function, int line = 0) {
    return VExceptionFrame{std::wstring(), function, line};
}

// A frame of `function` at `line` that says what failed.
inline VExceptionFrame frameOf(std::wstring context, const char* function, int line) {
    return VExceptionFrame{std::move(context), function, line};
}
