/*
 * Reads one number from each text per pass and stops at the first difference or where a dot no
 * longer follows.
 */
#include "system/version_compare.h"

#include <cwchar>

int compareVersionStrings(const std::wstring& a, const std::wstring& b) {
    const wchar_t* left = a.c_str();
    const wchar_t* right = b.c_str();
    for (;;) {
        wchar_t* leftEnd = nullptr;
        wchar_t* rightEnd = nullptr;
        // A part without digits reads as 0. A number followed by something other than a dot is the
        // last part, so "1.2b" equals "1.2".
        long leftNumber = std::wcstol(left, &leftEnd, 10);
        long rightNumber = std::wcstol(right, &rightEnd, 10);
        if (leftNumber != rightNumber) return leftNumber < rightNumber ? -1 : 1;
        bool leftGoesOn = *leftEnd == L'.';
        bool rightGoesOn = *rightEnd == L'.';
        if (!leftGoesOn && !rightGoesOn) return 0;
        if (!leftGoesOn) return -1;
        if (!rightGoesOn) return 1;
        left = leftEnd + 1;
        right = rightEnd + 1;
    }
}
