/*
 * Maps the processor that Windows reports natively to an OsArchitectureCode. Both system calls are
 * looked up in Kernel32 at run time, so a system lacking either one still gets an answer instead
 * of failing to load the program.
 */
#include "system/os_architecture.h"

#include "platform/api/windows.h"
#include "system/vexception.h"

namespace {

template <class Function>
Function* kernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"Kernel32");
    return kernel ? reinterpret_cast<Function*>(GetProcAddress(kernel, name)) : nullptr;
}

typedef void(WINAPI GetNativeSystemInfoFunction)(LPSYSTEM_INFO);
typedef BOOL(WINAPI IsWow64ProcessFunction)(HANDLE, PBOOL);

}  // namespace

int getOSArchitecture() {
    auto* getNativeSystemInfo = kernelFunction<GetNativeSystemInfoFunction>("GetNativeSystemInfo");
    // Where this export is missing, the machine is taken to be 32-bit x86.
    if (getNativeSystemInfo == nullptr) return kOsArchitectureX86;
    SYSTEM_INFO info{};
    getNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return kOsArchitectureX86;
        case PROCESSOR_ARCHITECTURE_IA64: return kOsArchitectureIa64;
        case PROCESSOR_ARCHITECTURE_AMD64: return kOsArchitectureX64;
        default: break;
    }
    // A 32-bit process on an x64 machine has already returned 20 above, as the native call reports
    // AMD64 there; 16 remains for WOW64 on other processors.
    auto* isWow64Process = kernelFunction<IsWow64ProcessFunction>("IsWow64Process");
    if (isWow64Process == nullptr) return kOsArchitectureOther;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        throwOsError(L"Unable to determinate windows type", GetLastError(),
                     VExceptionFrame{L"", "getOSArchitecture", __LINE__});
    return wow64 ? kOsArchitectureWow64 : kOsArchitectureOther;
}
