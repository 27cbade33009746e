// The system modules whose functions the program looks up at run time. What a module exports
// follows the configured Windows version, so the fallbacks for older systems can be exercised.
#include <cstring>
#include <string>

#include "platform/host_errors.h"
#include "platform/os_identity.h"
#include "platform/wide_text.h"
#include "platform/win_system.h"

namespace {

// Answers module lookups without loading anything: a name is reduced to one of two modules, the
// module becomes a made-up handle, and a handle plus a function name is searched in a fixed table
// of function addresses. No lookup leaves state behind, so a handle stays usable after FreeLibrary
// and loads need no matching frees. Failures go out through platform::fail with a Win32 error
// code.
enum class Module { kernel32 = 1, netapi32 = 2 };

// Fixed, distinct values that never collide with real addresses of this process.
HMODULE handleOf(Module module) {
    // kernel32 (1) gives 0x7FF10000 and netapi32 (2) gives 0x7FF20000; nothing is mapped there, so
    // a handle may be compared but not read through.
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF00000u + 0x10000u * static_cast<unsigned>(module)));
}

bool moduleOfName(const std::wstring& name, Module& module) {
    std::wstring base = platform::upperCased(name);
    auto separator = base.find_last_of(L"\\/");
    if (separator != std::wstring::npos) base = base.substr(separator + 1);
    // The length test keeps the subtraction from wrapping on short names and leaves a bare ".DLL"
    // whole; "C:\x\netapi32.dll" ends up as NETAPI32.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, L".DLL") == 0) base.resize(base.size() - 4);
    if (base == L"KERNEL32") {
        module = Module::kernel32;
        return true;
    }
    if (base == L"NETAPI32") {
        module = Module::netapi32;
        return true;
    }
    // `module` is left unset here, so callers must test the result before using it.
    return false;
}

struct Export {
    Module module;
    const char* name;
    DWORD major;  // first Windows version that has it
    DWORD minor;
    FARPROC address;
};

template <class Function>
FARPROC procedure(Function* function) {
    // The cast drops the signature; a caller must cast the address back to the function's real
    // type before calling it.
    return reinterpret_cast<FARPROC>(function);
}

const Export* findExport(Module module, const char* name) {
    static const Export exports[] = {
        {Module::kernel32, "GetNativeSystemInfo", 5, 1, procedure(&GetNativeSystemInfo)},
        {Module::kernel32, "GetSystemInfo", 5, 0, procedure(&GetSystemInfo)},
        {Module::kernel32, "IsWow64Process", 5, 1, procedure(&IsWow64Process)},
        {Module::kernel32, "GetProductInfo", 6, 0, procedure(&GetProductInfo)},
        {Module::kernel32, "GetVersionExA", 5, 0, procedure(&GetVersionExA)},
        {Module::kernel32, "GetVersionExW", 5, 0, procedure(&GetVersionExW)},
        {Module::kernel32, "GetComputerNameW", 5, 0, procedure(&GetComputerNameW)},
        {Module::netapi32, "NetValidatePasswordPolicy", 5, 2, procedure(&NetValidatePasswordPolicy)},
        {Module::netapi32, "NetValidatePasswordPolicyFree", 5, 2, procedure(&NetValidatePasswordPolicyFree)},
    };
    // Function names match case-sensitively, unlike module names.
    for (const auto& entry : exports)
        if (entry.module == module && std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

bool moduleOfHandle(HMODULE handle, Module& module) {
    // Handles are recognised by recomputing them, so a new module must be listed here too or its
    // handles are refused.
    for (Module candidate : {Module::kernel32, Module::netapi32}) {
        if (handleOf(candidate) == handle) {
            module = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
    Module module;
    if (name == nullptr || !moduleOfName(name, module)) return platform::fail(HMODULE{}, ERROR_MOD_NOT_FOUND);
    return handleOf(module);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) { return GetModuleHandleW(name); }

BOOL WINAPI FreeLibrary(HMODULE handle) {
    Module module;
    if (!moduleOfHandle(handle, module)) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR name) {
    Module module;
    if (!moduleOfHandle(handle, module)) return platform::fail(FARPROC{}, ERROR_INVALID_HANDLE);
    if (name == nullptr) return platform::fail(FARPROC{}, ERROR_PROC_NOT_FOUND);
    const Export* found = findExport(module, name);
    auto identity = machine::osIdentity();
    // An unreadable machine.conf still has the modules; the version calls then report it.
    bool present = found && (!identity || identity->atLeast(found->major, found->minor));
    // With 5.1 configured, GetProductInfo (6.0) is refused like an unknown name, while
    // IsWow64Process (5.1) is found.
    if (!present) return platform::fail(FARPROC{}, ERROR_PROC_NOT_FOUND);
    return found->address;
}
