// The system modules whose functions the program looks up at run time. What a module exports
// follows the configured Windows version, so the fallbacks for older systems can be exercised.
// The program's own module path is its host executable's, as a Windows path. The transfer
// library ("libcurl") is the host's own, loaded on the first LoadLibraryW and kept to the end.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/api/win_system.h"
#include "platform/host_info/os_identity.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace {

enum class Module { kernel32 = 1, netapi32 = 2, libcurl = 3 };
constexpr Module kModules[] = {Module::kernel32, Module::netapi32, Module::libcurl};

// Fixed, distinct values that never collide with real addresses of this process.
HMODULE handleOf(Module module) {
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF00000u + 0x10000u * static_cast<unsigned>(module)));
}

bool moduleOfName(const std::wstring& name, Module& module) {
    std::wstring base = platform::upperCased(name);
    auto separator = base.find_last_of(L"\\/");
    if (separator != std::wstring::npos) base = base.substr(separator + 1);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, L".DLL") == 0) base.resize(base.size() - 4);
    if (base == L"KERNEL32") {
        module = Module::kernel32;
        return true;
    }
    if (base == L"NETAPI32") {
        module = Module::netapi32;
        return true;
    }
    if (base == L"LIBCURL") {
        module = Module::libcurl;
        return true;
    }
    return false;
}

// The host's transfer library once loaded (null before); never unloaded, as its TLS library
// keeps process-wide state.
std::atomic<void*> loadedTransferLibrary{nullptr};

void* loadTransferLibrary() {
    static std::mutex loading;
    std::lock_guard<std::mutex> lock(loading);
    if (void* loaded = loadedTransferLibrary.load()) return loaded;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    loadedTransferLibrary.store(library);
    return library;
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
    for (const auto& entry : exports)
        if (entry.module == module && std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

bool moduleOfHandle(HMODULE handle, Module& module) {
    for (Module candidate : kModules) {
        if (handleOf(candidate) == handle) {
            module = candidate;
            return true;
        }
    }
    return false;
}

// The Windows path of a host path: "X:\..." inside the machine's drives, the host path otherwise.
std::wstring windowsPathOfHost(const std::filesystem::path& host) {
    std::error_code error;
    std::filesystem::path drives;
    try {
        drives = machine::root() / "drives";
    } catch (const std::exception&) {
        return platform::fromUtf8(host.string());
    }
    auto relative = host.lexically_relative(drives);
    auto first = relative.begin();
    if (relative.empty() || first == relative.end() || first->string() == ".." || first->string().size() != 1)
        return platform::fromUtf8(host.string());
    std::wstring text = platform::upperCased(platform::fromUtf8(first->string())) + L":";
    for (auto part = std::next(first); part != relative.end(); ++part)
        text += L"\\" + platform::fromUtf8(part->string());
    return text.size() == 2 ? text + L"\\" : text;
}

}  // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
    Module module;
    if (name == nullptr || !moduleOfName(name, module)) return platform::fail(HMODULE{}, ERROR_MOD_NOT_FOUND);
    if (module == Module::libcurl && !loadedTransferLibrary.load())
        return platform::fail(HMODULE{}, ERROR_MOD_NOT_FOUND);
    return handleOf(module);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
    Module module;
    if (name != nullptr && moduleOfName(name, module) && module == Module::libcurl && !loadTransferLibrary())
        return platform::fail(HMODULE{}, ERROR_MOD_NOT_FOUND);
    return GetModuleHandleW(name);
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
    Module module;
    if (!moduleOfHandle(handle, module)) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR name) {
    Module module;
    if (!moduleOfHandle(handle, module)) return platform::fail(FARPROC{}, ERROR_INVALID_HANDLE);
    if (name == nullptr) return platform::fail(FARPROC{}, ERROR_PROC_NOT_FOUND);
    if (module == Module::libcurl) {
        void* const library = loadedTransferLibrary.load();
        void* const call = library ? dlsym(library, name) : nullptr;
        return call ? reinterpret_cast<FARPROC>(call) : platform::fail(FARPROC{}, ERROR_PROC_NOT_FOUND);
    }
    const Export* found = findExport(module, name);
    auto identity = machine::osIdentity();
    // An unreadable machine.conf still has the modules; the version calls then report it.
    bool present = found && (!identity || identity->atLeast(found->major, found->minor));
    if (!present) return platform::fail(FARPROC{}, ERROR_PROC_NOT_FOUND);
    return found->address;
}

// Only the program itself (a null module) is known; a short buffer gets the truncated path and 122.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr) return platform::fail<DWORD>(0, ERROR_MOD_NOT_FOUND);
    return platform::guarded<DWORD>(0, [&]() -> DWORD {
        std::wstring text = windowsPathOfHost(std::filesystem::read_symlink("/proc/self/exe"));
        if (size == 0 || buffer == nullptr) return platform::fail<DWORD>(0, ERROR_INSUFFICIENT_BUFFER);
        if (text.size() + 1 > size) {
            std::wmemcpy(buffer, text.c_str(), size - 1);
            buffer[size - 1] = L'\0';
            return platform::fail<DWORD>(size, ERROR_INSUFFICIENT_BUFFER);
        }
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    });
}
