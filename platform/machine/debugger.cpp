// No debugger watches an emulated process; debug output goes to kernel/debug.log of the machine,
// where a test or a person can read it.
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/api/win_base.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace {

std::mutex debugLogMutex;

void appendDebugText(const std::string& text) {
    auto root = machine::currentRoot();
    if (!root) return;
    auto kernel = *root / "kernel";
    std::error_code error;
    if (!std::filesystem::is_directory(kernel, error)) return;
    std::lock_guard lock(debugLogMutex);
    std::ofstream(kernel / "debug.log", std::ios::app | std::ios::binary) << text;
}

}  // namespace

BOOL WINAPI IsDebuggerPresent() { return FALSE; }

void WINAPI OutputDebugStringA(LPCSTR text) {
    DWORD saved = GetLastError();  // OutputDebugString leaves the last error alone
    if (text) appendDebugText(text);
    SetLastError(saved);
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
    DWORD saved = GetLastError();
    if (text) appendDebugText(platform::toUtf8(text));
    SetLastError(saved);
}
