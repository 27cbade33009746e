// How the Windows calls hand text back in a caller's buffer.
#pragma once

#include <cwchar>
#include <string>

#include "platform/api/win_types.h"

namespace platform {

// Copies `text` with its terminator and returns its length, or returns the size it needs
// (terminator included) when `buffer` is null or holds fewer than that many characters.
inline DWORD copyOutOrNeeded(const std::wstring& text, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace platform
