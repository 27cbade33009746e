// The Windows calls the system library uses, as this host provides them.
#pragma once

#ifdef _WIN32
#include "platform/windows_native.h"
#else
#include "platform/win_types.h"
#include "platform/win_base.h"
#include "platform/win_file.h"
#include "platform/win_registry.h"
#include "platform/win_system.h"
#include "platform/win_handles.h"
#include "platform/win_sync.h"
#include "platform/win_security.h"
#include "platform/win_process.h"
#include "platform/win_service.h"
#include "platform/win_msi.h"
#include "platform/win_file_handles.h"
#include "platform/win_rpc.h"
#endif
