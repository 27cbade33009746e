// Built for Windows itself (the cross build checks system/ against the real declarations): the
// system's own headers stand where our declarations of the same calls stand on this host.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <lm.h>
#include <msi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winsvc.h>
#include <winver.h>
