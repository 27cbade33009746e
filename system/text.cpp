/*
 * Converts between wide and narrow text, turning both a refused conversion and an exhausted memory
 * into the Windows layer's vexception, so that callers need not handle std::bad_alloc from the
 * conversion separately.
 */
#include "system/text.h"

#include <new>

#include "system/code_page_conversion.h"
#include "system/vexception.h"

std::string cstr(const std::wstring& text, UINT codePage) {
    std::string narrow;
    try {
        if (convertToNarrow(text, codePage, narrow)) return narrow;
    } catch (const std::bad_alloc&) {
        throw vexception::outOfMemory();
    }
    throw vexception(kToNarrowFailureText, VExceptionFrame{L"", "cstr", __LINE__});
}

std::wstring wstr(const std::string& text, UINT codePage) {
    std::wstring wide;
    try {
        if (convertToWide(text, codePage, wide)) return wide;
    } catch (const std::bad_alloc&) {
        throw vexception::outOfMemory();
    }
    throw vexception(kToWideFailureText, VExceptionFrame{L"", "wstr", __LINE__});
}

// CP_ACP replaces the UTF-8 default, which would misread non-ASCII names.
std::wstring ansiPathToWide(const std::string& path) { return wstr(path, CP_ACP); }
