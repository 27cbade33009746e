// The system's preferred random number generator, as the cryptography library hands it out.
#pragma once

#include "platform/api/win_security.h"  // PUCHAR

typedef LONG NTSTATUS;
typedef void* BCRYPT_ALG_HANDLE;

#define BCRYPT_SUCCESS(Status) (static_cast<NTSTATUS>(Status) >= 0)
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002

#ifndef STATUS_INVALID_HANDLE
#define STATUS_INVALID_HANDLE static_cast<NTSTATUS>(0xC0000008L)
#endif
#ifndef STATUS_INVALID_PARAMETER
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000DL)
#endif
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001L)

// Fills `cbBuffer` bytes at `pbBuffer` from the system's generator. Only the system's preferred
// generator is provided: `hAlgorithm` must be null and `dwFlags` BCRYPT_USE_SYSTEM_PREFERRED_RNG
// (an algorithm handle gives STATUS_INVALID_HANDLE, other flags or a null buffer with a length
// STATUS_INVALID_PARAMETER). STATUS_UNSUCCESSFUL when the host's source gives nothing.
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags);
