// The environment block of the emulated process. It starts from the host environment plus the
// variables every Windows process has; names compare without case and keep the case first given.
// Changes are mirrored into the host environment so host libraries and children see them.
#include "platform/kernel/environment.h"

#include <unistd.h>  // environ

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/api/win_base.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/text_out.h"
#include "platform/machine/wide_text.h"

namespace {

// The order of the upper-cased names, compared in place: every process builds its block at
// start, and a copy of both names per comparison was most of that work.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return platform::upperCase(x) < platform::upperCase(y);
        });
    }
};

struct Variable {
    std::wstring name;  // as first given
    std::wstring value;
};

using Block = std::map<std::wstring, Variable, NameLess>;

std::mutex environmentMutex;
std::optional<Block> environmentState;

void putIfMissing(Block& block, const std::wstring& name, const std::wstring& value) {
    auto at = block.lower_bound(name);
    if (at == block.end() || block.key_comp()(name, at->first)) block.emplace_hint(at, name, Variable{name, value});
}

// What Windows gives every process, for the names the host does not provide. The temporary
// directory is always the machine's own: the host's one lies outside the machine.
void addWindowsDefaults(Block& block) {
    std::wstring temp = L"C:\\Windows\\TEMP";
    block[L"TEMP"] = Variable{block.count(L"TEMP") ? block[L"TEMP"].name : L"TEMP", temp};
    block[L"TMP"] = Variable{block.count(L"TMP") ? block[L"TMP"].name : L"TMP", temp};

    bool nativeX64 = machine::config("native_architecture", "x64") == "x64";
    bool process32 = machine::config("process_bitness", "64") == "32";
    putIfMissing(block, L"SystemDrive", L"C:");
    putIfMissing(block, L"SystemRoot", L"C:\\Windows");
    putIfMissing(block, L"windir", L"C:\\Windows");
    putIfMissing(block, L"ProgramData", L"C:\\ProgramData");
    putIfMissing(block, L"ALLUSERSPROFILE", L"C:\\ProgramData");
    putIfMissing(block, L"OS", L"Windows_NT");
    putIfMissing(block, L"ComSpec", L"C:\\Windows\\System32\\cmd.exe");  // our cmd.exe, see win_process.h
    putIfMissing(block, L"COMPUTERNAME", platform::fromUtf8(machine::config("computer_name", "ZOLVANE-SRV")));
    putIfMissing(block, L"ProgramFiles", nativeX64 && process32 ? L"C:\\Program Files (x86)" : L"C:\\Program Files");
    putIfMissing(
        block, L"CommonProgramFiles",
        nativeX64 && process32 ? L"C:\\Program Files (x86)\\Common Files" : L"C:\\Program Files\\Common Files");
    if (nativeX64) {
        putIfMissing(block, L"ProgramFiles(x86)", L"C:\\Program Files (x86)");
        putIfMissing(block, L"ProgramW6432", L"C:\\Program Files");
    }
    std::wstring native =
        nativeX64 ? L"AMD64" : platform::upperCased(platform::fromUtf8(machine::config("native_architecture", "x86")));
    putIfMissing(block, L"PROCESSOR_ARCHITECTURE", process32 ? L"x86" : native);
    if (process32 && nativeX64) putIfMissing(block, L"PROCESSOR_ARCHITEW6432", L"AMD64");
}

Block blockFromHost() {
    Block block;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::wstring text = platform::fromUtf8(*entry);
        auto equals = text.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        putIfMissing(block, text.substr(0, equals), text.substr(equals + 1));
    }
    addWindowsDefaults(block);
    return block;
}

// The block. Call with environmentMutex held.
Block& block() {
    if (!environmentState) environmentState = blockFromHost();
    return *environmentState;
}

// Built before main and again by resetEnvironment, on the thread that may change the host
// environment: a worker thread never reads it.
[[maybe_unused]] const bool builtAtStart = (machine::resetEnvironment(), true);

bool validName(LPCWSTR name) { return name != nullptr && *name != L'\0' && std::wcschr(name + 1, L'=') == nullptr; }

std::optional<std::wstring> lookUp(const std::wstring& name) {
    std::lock_guard lock(environmentMutex);
    auto found = block().find(name);
    if (found == block().end()) return std::nullopt;
    return found->second.value;
}

}  // namespace

namespace machine {

std::vector<std::wstring> environmentBlock() {
    std::lock_guard lock(environmentMutex);
    std::vector<std::wstring> entries;
    for (const auto& [key, variable] : block()) entries.push_back(variable.name + L"=" + variable.value);
    return entries;
}

std::optional<std::wstring> environmentVariable(const std::wstring& name) { return lookUp(name); }

void resetEnvironment() {
    std::lock_guard lock(environmentMutex);
    environmentState = blockFromHost();
}

}  // namespace machine

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (!validName(name)) return platform::fail<DWORD>(0, ERROR_ENVVAR_NOT_FOUND);
    return platform::guarded<DWORD>(0, [&]() -> DWORD {
        auto value = lookUp(name);
        if (!value) return platform::fail<DWORD>(0, ERROR_ENVVAR_NOT_FOUND);
        // An empty value answers 0 like a failure does; clearing the last error is what tells
        // the caller it was found, so a stale code from earlier must not remain.
        SetLastError(ERROR_SUCCESS);
        return platform::copyOutOrNeeded(*value, buffer, size);
    });
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!validName(name)) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    return platform::guarded<BOOL>(FALSE, [&]() -> BOOL {
        std::lock_guard lock(environmentMutex);
        Block& variables = block();
        auto found = variables.find(name);
        std::wstring storedName = found != variables.end() ? found->second.name : std::wstring(name);
        if (value == nullptr) {
            if (found != variables.end()) variables.erase(found);
            ::unsetenv(platform::toUtf8(storedName).c_str());
            return TRUE;
        }
        variables[storedName] = Variable{storedName, value};
        ::setenv(platform::toUtf8(storedName).c_str(), platform::toUtf8(value).c_str(), 1);
        return TRUE;
    });
}

LPWSTR WINAPI GetEnvironmentStringsW() {
    return platform::guarded<LPWSTR>(nullptr, [] {
        std::wstring text;
        for (const auto& entry : machine::environmentBlock()) text += entry + L'\0';
        text += L'\0';
        if (text.size() == 1) text += L'\0';  // an empty block is still two terminators
        auto* block = new wchar_t[text.size()];
        std::copy(text.begin(), text.end(), block);
        return block;
    });
}

BOOL WINAPI FreeEnvironmentStringsW(LPWSTR block) {
    delete[] block;
    return TRUE;
}

namespace {

// "%NAME%" becomes the variable's value; unknown names and a lone "%" stay as written.
std::wstring expandVariables(const std::wstring& source) {
    std::wstring out;
    size_t at = 0;
    while (at < source.size()) {
        size_t open = source.find(L'%', at);
        if (open == std::wstring::npos) break;
        out.append(source, at, open - at);
        size_t close = source.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            at = open;
            break;
        }
        std::wstring name = source.substr(open + 1, close - open - 1);
        auto value = name.empty() ? std::nullopt : lookUp(name);
        if (value) {
            out += *value;
            at = close + 1;
        } else {
            out += L'%' + name;  // the closing '%' may open the next reference
            at = close;
        }
    }
    out.append(source, at, std::wstring::npos);
    return out;
}

}  // namespace

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (source == nullptr) return platform::fail<DWORD>(0, ERROR_INVALID_PARAMETER);
    return platform::guarded<DWORD>(0, [&]() -> DWORD {
        std::wstring expanded = expandVariables(source);
        DWORD needed = static_cast<DWORD>(expanded.size() + 1);
        if (destination != nullptr && needed <= size) std::wmemcpy(destination, expanded.c_str(), needed);
        return needed;
    });
}
