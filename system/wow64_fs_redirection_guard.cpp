/*
 * Holds the value Windows returns when redirection goes off, for the destructor's revert.
 */
#include "system/wow64_fs_redirection_guard.h"

// Members initialise in declaration order: oldValue_ must stay declared before disabled_, or its
// nullptr initialiser would wipe the value this call stores.
Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() : disabled_(Wow64DisableWow64FsRedirection(&oldValue_) != FALSE) {}

Wow64FsRedirectionGuard::~Wow64FsRedirectionGuard() {
    if (disabled_) Wow64RevertWow64FsRedirection(oldValue_);
}
