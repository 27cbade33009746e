// Text helpers of the emulation layer itself: UTF-8 <-> wide text at the host boundary and the
// case-insensitive comparison Windows uses for file and variable names.
#pragma once

#include <string>

namespace platform {

// UTF-8 of wide text; code points that cannot be encoded (surrogates, beyond U+10FFFF) become
// U+FFFD. Never throws except std::bad_alloc.
std::string toUtf8(const std::wstring& text);

// Wide text of UTF-8; each invalid sequence becomes one U+FFFD. Never throws except std::bad_alloc.
std::wstring fromUtf8(const std::string& text);

// The upper-case form Windows compares names by (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic).
wchar_t upperCase(wchar_t c);
std::wstring upperCased(std::wstring text);

// True when both names are equal ignoring case as Windows does.
bool equalsNoCase(const std::wstring& left, const std::wstring& right);

// Strict weak order of names ignoring case (then by code point, so that the order is total).
bool lessNoCase(const std::wstring& left, const std::wstring& right);

}  // namespace platform
