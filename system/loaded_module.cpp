/*
 * Ties a library's load to an object's lifetime; a failed load leaves module_ null, which the
 * destructor and address() check.
 */
#include "system/loaded_module.h"

#include "platform/api/windows.h"

LoadedModule::LoadedModule(const wchar_t* name) : module_(LoadLibraryW(name)) {}

LoadedModule::~LoadedModule() {
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

void (*LoadedModule::address(const char* name) const)() {
    return module_ ? reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(module_), name)) : nullptr;
}
