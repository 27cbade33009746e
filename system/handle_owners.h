// One owner type for Windows handles: each owner holds one handle and closes it, with the call
// that fits its kind, when it goes or is given another. Header only, over the Windows calls
// alone, so that the tools over platform/ use the same owners.
#pragma once

#include "platform/api/windows.h"

// A kind of handle: its type, which values hold nothing, and how it is closed.
struct KernelHandleKind {
    using Handle = HANDLE;
    // Calls disagree on "no handle": CreateFileW answers INVALID_HANDLE_VALUE, the others null.
    static bool holds(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(HANDLE handle) { CloseHandle(handle); }
};

struct RegistryKeyKind {
    using Handle = HKEY;
    static bool holds(HKEY key) { return key != nullptr; }
    static void close(HKEY key) { RegCloseKey(key); }
};

struct ServiceHandleKind {
    using Handle = SC_HANDLE;
    static bool holds(SC_HANDLE handle) { return handle != nullptr; }
    static void close(SC_HANDLE handle) { CloseServiceHandle(handle); }
};

struct CertStoreKind {
    using Handle = HCERTSTORE;
    static bool holds(HCERTSTORE store) { return store != nullptr; }
    static void close(HCERTSTORE store) { CertCloseStore(store, 0); }
};

struct CertContextKind {
    using Handle = PCCERT_CONTEXT;
    static bool holds(PCCERT_CONTEXT context) { return context != nullptr; }
    static void close(PCCERT_CONTEXT context) { CertFreeCertificateContext(context); }
};

template <typename Kind>
class HandleOwner {
public:
    using Handle = typename Kind::Handle;

    HandleOwner() = default;
    // Takes over `handle`; a value that stands for no handle leaves the owner empty.
    explicit HandleOwner(Handle handle) : handle_(handle) {}
    // Closes the handle when one is held.
    ~HandleOwner() { close(); }

    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    // Moving hands the handle on; the source holds nothing afterwards.
    HandleOwner(HandleOwner&& other) noexcept : handle_(other.release()) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    // Closes the held handle, then holds `handle`.
    void reset(Handle handle) {
        close();
        handle_ = handle;
    }
    // Closes the handle when one is held and forgets it; never throws.
    void close() {
        if (Kind::holds(handle_)) Kind::close(handle_);
        handle_ = nullptr;
    }
    // Gives the handle up without closing it (null when none); the owner holds nothing afterwards.
    Handle release() {
        const Handle held = get();
        handle_ = nullptr;
        return held;
    }
    // The held handle, null when none.
    Handle get() const { return Kind::holds(handle_) ? handle_ : nullptr; }
    explicit operator bool() const { return Kind::holds(handle_); }
    // For the calls that return a handle through a pointer: closes the held one first.
    Handle* receive() {
        close();
        return &handle_;
    }

private:
    Handle handle_ = nullptr;
};

// A kernel object: process, thread, pipe end, file, mutex, token.
using KernelHandle = HandleOwner<KernelHandleKind>;
// An open registry key.
using RegistryKeyHandle = HandleOwner<RegistryKeyKind>;
// A service or the service control manager.
using ServiceHandle = HandleOwner<ServiceHandleKind>;
// An open certificate store.
using CertStoreHandle = HandleOwner<CertStoreKind>;
// One counted certificate context of a store.
using CertContextHandle = HandleOwner<CertContextKind>;
