/*
 * Passes a file and its parameters to ShellExecuteW, with null standing for empty parameters.
 */
#include "system/shell_open.h"

#include "platform/api/windows.h"

void shellOpen(const std::wstring& file, const std::wstring& parameters) {
    ShellExecuteW(nullptr, nullptr, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                  SW_SHOWNORMAL);
}
