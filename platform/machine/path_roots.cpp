// PathStripToRootW: the root of a path as text ("C:\", "\\server\share", "\", "/" for a host
// path), keeping a "\\?\" prefix so that a long path's root is long as well.
#include <cwchar>
#include <string>

#include "platform/api/win_file.h"
#include "platform/machine/windows_path.h"

using platform::isSeparator;

namespace {

const std::wstring kLongPrefix = L"\\\\?\\";
const std::wstring kLongUncPrefix = L"\\\\?\\UNC\\";

bool startsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
    return true;
}

bool hasDrive(const std::wstring& text) { return text.size() >= 2 && text[1] == L':' && std::iswalpha(text[0]); }

// The end of "server\share" starting at `at`: after the share name.
size_t shareEnd(const std::wstring& text, size_t at) {
    while (at < text.size() && !isSeparator(text[at])) ++at;  // server
    if (at < text.size()) ++at;
    while (at < text.size() && !isSeparator(text[at])) ++at;  // share
    return at;
}

// The root of `text` after `prefix` characters, or empty when it has none.
std::wstring rootAfter(const std::wstring& text, size_t prefix, bool unc) {
    std::wstring rest = text.substr(prefix);
    if (unc) return text.substr(0, prefix + shareEnd(rest, 0));
    if (hasDrive(rest)) return text.substr(0, prefix + 2) + (rest.size() > 2 && isSeparator(rest[2]) ? L"\\" : L"");
    return std::wstring();
}

std::wstring rootOf(const std::wstring& text) {
    if (startsWithNoCase(text, kLongUncPrefix)) return rootAfter(text, kLongUncPrefix.size(), true);
    if (text.compare(0, kLongPrefix.size(), kLongPrefix) == 0) return rootAfter(text, kLongPrefix.size(), false);
    if (text.size() >= 2 && text[0] == L'\\' && isSeparator(text[1])) return rootAfter(text, 2, true);
    if (hasDrive(text)) return rootAfter(text, 0, false);
    if (!text.empty() && isSeparator(text[0])) return std::wstring(1, text[0]);
    return std::wstring();
}

}  // namespace

BOOL WINAPI PathStripToRootW(LPWSTR path) {
    if (path == nullptr) return FALSE;
    std::wstring root = rootOf(path);
    std::wmemcpy(path, root.c_str(), root.size() + 1);
    return root.empty() ? FALSE : TRUE;
}
