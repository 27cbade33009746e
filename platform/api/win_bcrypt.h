// The system's cryptographic random number generator.
#pragma once

#ifdef _WIN32
#include "platform/api/windows_native.h"
#include <bcrypt.h>
#else
#include "platform/api/win_types.h"

typedef LONG NTSTATUS;
typedef void* BCRYPT_ALG_HANDLE;
typedef unsigned char* PUCHAR;

#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000L)
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001L)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000DL)
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002
#define BCRYPT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

// Fills `size` bytes of `buffer` with unpredictable bytes of the system's generator, which only
// BCRYPT_USE_SYSTEM_PREFERRED_RNG with a null `algorithm` names here. STATUS_INVALID_PARAMETER
// for any other algorithm or flags, or a null buffer of some size; STATUS_UNSUCCESSFUL when the
// generator gives nothing (the buffer's content is then undefined).
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags);
#endif
