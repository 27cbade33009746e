// The Windows calls the system library uses, as this host provides them.
#pragma once

#include "platform/win_types.h"
#include "platform/win_base.h"
#include "platform/win_file.h"
#include "platform/win_registry.h"
#include "platform/win_system.h"
#include "platform/win_handles.h"
