// Conversions between wide text and the narrow text of a code page that report a failure
// instead of raising one. They are the level below the Windows layer's failure reports, which
// convert text to build themselves; everything else converts with cstr and wstr (text.h).
#pragma once

#include <string>

#include "platform/api/win_base.h"

// The messages of a conversion the system refused, as the Windows layer reports them.
inline constexpr wchar_t kToNarrowFailureText[] = L"Maps a wide-character (Unicode) string to a character stringz";
inline constexpr wchar_t kToWideFailureText[] = L"Maps a character string to a wide-character (Unicode) string failed";

// `text` as narrow text in `codePage` into `narrow`: true when converted. False, `narrow`
// unchanged, when the text is longer than a Windows call takes or holds a character the code
// page refuses (invalid text for UTF-8 is refused rather than replaced). Empty text, and ASCII
// text in UTF-8, convert without calling Windows. Raises std::bad_alloc when the result does not fit into memory.
bool convertToNarrow(const std::wstring& text, UINT codePage, std::string& narrow);

// `text`, narrow in `codePage`, as wide text into `wide`; false, `wide` unchanged, for text that
// is not valid in the code page or too long. Otherwise as convertToNarrow.
bool convertToWide(const std::string& text, UINT codePage, std::wstring& wide);

// Narrow text of uncertain origin (a foreign exception's text) made wide for a report: read as
// UTF-8, else in the ANSI code page, else byte by byte. Never throws for the text itself.
std::wstring wideFromForeignText(const std::string& text);
