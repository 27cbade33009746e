// A module loaded by name for the functions looked up in it, as a Windows program loads a library
// it needs only now and then.
#pragma once

// Holds the module `name` loaded while it lives (LoadLibraryW, FreeLibrary at the end).
class LoadedModule {
public:
    // Loads `name` ("netapi32", "libcurl.dll"); loaded() tells whether it could be.
    explicit LoadedModule(const wchar_t* name);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return module_ != nullptr; }

    // The module's function `name` as the type the caller gives; null when the module was not
    // loaded or lacks it.
    template <class Function>
    Function* function(const char* name) const {
        return reinterpret_cast<Function*>(address(name));
    }

private:
    void (*address(const char* name) const)();

    void* module_;
};
