// Security identifiers in tests: from and to their "S-1-..." text.
#pragma once

#include <string>
#include <vector>

#include "platform/api/windows.h"

namespace testsupport {

// The bytes of the identifier written as `text`; empty when the text is not one.
inline std::vector<BYTE> sidOf(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return {};
    std::vector<BYTE> bytes(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

// The "S-1-..." text of `sid`, or "<invalid>".
inline std::wstring textOf(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<invalid>";
    std::wstring result(text);
    LocalFree(text);
    return result;
}

}  // namespace testsupport
