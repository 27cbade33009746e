// The Windows calls the system library uses, as this host provides them.
#pragma once

#ifdef _WIN32
#include "platform/api/windows_native.h"
#else
#include "platform/api/win_base.h"
#include "platform/api/win_bcrypt.h"
#include "platform/api/win_console.h"
#include "platform/api/win_crypt.h"
#include "platform/api/win_file.h"
#include "platform/api/win_file_handles.h"
#include "platform/api/win_handles.h"
#include "platform/api/win_msi.h"
#include "platform/api/win_process.h"
#include "platform/api/win_registry.h"
#include "platform/api/win_rpc.h"
#include "platform/api/win_security.h"
#include "platform/api/win_service.h"
#include "platform/api/win_sync.h"
#include "platform/api/win_system.h"
#include "platform/api/win_types.h"
#endif
