// Text conversions between the program's UTF-8 and the wide text of Windows calls. A text the
// system cannot convert raises the Windows layer's exception (system/vexception.h).
#pragma once

#include <string>

#include "platform/api/win_base.h"

// Wide text to narrow text in `codePage`; empty in gives empty out without calling Windows.
// Raises vexception when the text cannot be converted, the out-of-memory vexception on exhaustion.
std::string cstr(const std::wstring& text, UINT codePage = CP_UTF8);

// Narrow text in `codePage` to wide text; empty in gives empty out without calling Windows.
// Raises vexception when the text is not valid in `codePage`.
std::wstring wstr(const std::string& text, UINT codePage = CP_UTF8);

// A narrow file name as the C runtime's file calls read it (ANSI code page) made wide.
std::wstring ansiPathToWide(const std::string& path);
