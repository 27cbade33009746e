/*
 * Reads and changes the process's environment variables, converting between the callers' UTF-8 and
 * the system's wide text. Reading goes through findEnv, which keeps an empty value apart from a
 * missing one; getEnv drops that difference.
 */
#include "system/environment.h"

#include "platform/api/windows.h"
#include "system/text.h"
#include "system/vexception.h"

std::string getEnv(const std::string& name) { return findEnv(name).value_or(std::string()); }

std::optional<std::string> findEnv(const std::string& name) {
    std::wstring wideName = wstr(name);
    std::wstring buffer(255, L'\0');
    // A stale last error must not make an empty value look like a failure.
    SetLastError(0);
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A buffer too small makes the call return the size needed, terminator included: a
    // 300-character value returns 301 and the buffer grows to 602. It loops because the value may
    // grow between two calls.
    while (size > buffer.size()) {
        buffer.assign(static_cast<std::size_t>(size) * 2, L'\0');
        SetLastError(0);
        size = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    // Zero stands for an empty value, a missing variable or a failure; only the last error tells
    // them apart.
    if (size == 0) {
        DWORD code = GetLastError();
        if (code == 0) return std::string();
        if (code == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        throwWin32Error("Unable to get environment variable %s", code, name.c_str());
    }
    buffer.resize(size);
    return cstr(buffer);
}

void setEnv(const std::string& name, const std::string& value) {
    if (!SetEnvironmentVariableW(wstr(name).c_str(), wstr(value).c_str()))
        // The value may be a secret (the web interface's, a handed-over password): named only.
        throwWin32Error("Unable to set environment variable %s", GetLastError(), name.c_str());
}

void unsetEnv(const std::string& name) {
    if (!SetEnvironmentVariableW(wstr(name).c_str(), nullptr))
        throwWin32Error("Unable to remove environment variable %s", GetLastError(), name.c_str());
}
