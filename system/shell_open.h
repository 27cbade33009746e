// Opening a document, an address or a program the way the Windows shell does (ShellExecuteW).
#pragma once

#include <string>

// Hands `file` (a program, or an address the machine's handler for its scheme opens) to the
// shell, with `parameters` for a program (empty: none), shown normally. Nothing waits for it and
// its outcome is not examined; never raises.
void shellOpen(const std::wstring& file, const std::wstring& parameters = std::wstring());
