// Loads libssl and libcrypto on the first call of one of their functions, for a program linked
// with the entry points of generate_openssl_entries.py instead of the libraries: a start that
// calls none of them (a release listing from a local source) spares the loader both libraries,
// a tenth of such a run. libcurl, loaded on the first transfer, finds the same libraries.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
extern void* zolvane_openssl_slots[];
extern const std::size_t zolvane_openssl_count;
extern const char zolvane_openssl_names[];
void* zolvane_openssl_resolve(std::size_t index);
}

namespace {

const char* const kLibraries[] = {ZOLVANE_LIBSSL_SONAME, ZOLVANE_LIBCRYPTO_SONAME};

[[noreturn]] void failLoading(const char* what, const char* detail) {
    std::fprintf(stderr, "OpenSSL could not be loaded: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    std::abort();
}

void* const* libraries() {
    static void* handles[std::size(kLibraries)];
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
            handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_GLOBAL);
            if (!handles[i]) failLoading(kLibraries[i], dlerror());
        }
    });
    return handles;
}

const char* nameAt(std::size_t index) {
    const char* name = zolvane_openssl_names;
    for (std::size_t i = 0; i < index; ++i) name += std::strlen(name) + 1;
    return name;
}

}  // namespace

// Called by the entry points' loader with the index of the function called: loads the libraries
// once, fills the function's slot and answers the function. Ends the process when the libraries
// or the function cannot be found, as the dynamic loader would at start.
void* zolvane_openssl_resolve(std::size_t index) {
    if (index >= zolvane_openssl_count) failLoading("no such function", nullptr);
    const char* name = nameAt(index);
    void* function = nullptr;
    for (std::size_t i = 0; i < std::size(kLibraries) && !function; ++i)
        function = dlsym(libraries()[i], name);
    if (!function) failLoading(name, dlerror());
    std::atomic_ref<void*>(zolvane_openssl_slots[index]).store(function, std::memory_order_release);
    return function;
}
