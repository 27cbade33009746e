// What the system has of a component (its mode) and what the user or the options want done
// with it (its request).
#pragma once

#include <cstdint>

// Decided by the installation-state check; 0 until it has run, 4 (error) for good.
enum ComponentMode : std::int32_t {
    kComponentModeUnknown = 0,
    kComponentModeInstall = 1,
    kComponentModeUpgrade = 2,
    kComponentModeUp2date = 3,
    kComponentModeError = 4
};

enum ComponentRequest : std::int32_t { REQ_UNSPECIFIED = 0, REQ_LEAVE = 1, REQ_INSTALL = 2, REQ_REMOVE = 3 };

// "REQ_UNSPECIFIED", "REQ_LEAVE", "REQ_INSTALL", "REQ_REMOVE"; "REQ_UNKNOWN" for any other value.
const char* requestName(int request);
