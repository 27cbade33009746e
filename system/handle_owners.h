// Owners of one Windows handle each: a service handle and a registry key, closed when the owner
// goes or is given another handle.
#pragma once

#include "platform/api/windows.h"

// Owner of a service or service-manager handle: closes it with CloseServiceHandle.
class ServiceHandle {
public:
    ServiceHandle() = default;
    // Takes over `handle` (null: nothing held).
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    // Closes the handle when one is held.
    ~ServiceHandle() { close(); }

    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    // Closes the held handle, then holds `handle`.
    void reset(SC_HANDLE handle) {
        close();
        handle_ = handle;
    }
    // Closes the handle when one is held and clears it; never throws.
    void close() {
        if (handle_) CloseServiceHandle(handle_);
        handle_ = nullptr;
    }
    // The held handle, null when none.
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_ = nullptr;
};

// Owner of an open registry key: closes it with RegCloseKey.
class RegistryKeyHandle {
public:
    RegistryKeyHandle() = default;
    // Takes over `key` (null: nothing held).
    explicit RegistryKeyHandle(HKEY key) : key_(key) {}
    // Closes the key when one is held.
    ~RegistryKeyHandle() { close(); }

    RegistryKeyHandle(const RegistryKeyHandle&) = delete;
    RegistryKeyHandle& operator=(const RegistryKeyHandle&) = delete;

    // Closes the held key, then holds `key`.
    void reset(HKEY key) {
        close();
        key_ = key;
    }
    // Closes the key when one is held and clears it; never throws.
    void close() {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }
    // The held key, null when none.
    HKEY get() const { return key_; }
    // For the calls that open a key into a pointer: closes the held key first.
    HKEY* receive() {
        close();
        return &key_;
    }

private:
    HKEY key_ = nullptr;
};
