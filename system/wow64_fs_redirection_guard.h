// Sees the real system directory of a 64-bit Windows from a 32-bit process while it lives.
#pragma once

#include "platform/api/windows.h"

class Wow64FsRedirectionGuard {
public:
    // Turns the file-system redirection of the calling thread off (Wow64DisableWow64FsRedirection);
    // where that fails (a native process) nothing changes and nothing is raised.
    Wow64FsRedirectionGuard();
    // Turns the redirection back on when the constructor turned it off. Must run on the thread
    // that made the guard.
    ~Wow64FsRedirectionGuard();

    Wow64FsRedirectionGuard(const Wow64FsRedirectionGuard&) = delete;
    Wow64FsRedirectionGuard& operator=(const Wow64FsRedirectionGuard&) = delete;

    // True when the constructor turned the redirection off.
    bool disabled() const { return disabled_; }

private:
    PVOID oldValue_ = nullptr;
    bool disabled_ = false;
};
