// Unique identifiers of the RPC runtime: new GUIDs and their text form.
#pragma once

#include "platform/api/win_security.h"  // GUID

typedef LONG RPC_STATUS;
typedef WCHAR* RPC_WSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_UUID_LOCAL_ONLY 1824L
#define RPC_S_UUID_NO_ADDRESS 1739L

typedef GUID UUID;

// A random (version 4) identifier. RPC_S_INVALID_ARG for a null pointer.
RPC_STATUS WINAPI UuidCreate(UUID* uuid);
// A time-based (version 1) identifier: identifiers made one after another by this process never
// repeat and sort by their time fields. The node is a random number made once per process, so
// the answer is RPC_S_UUID_LOCAL_ONLY, as on a machine without a network card.
RPC_STATUS WINAPI UuidCreateSequential(UUID* uuid);
// The text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower-case hexadecimal, in a string the
// caller frees with RpcStringFreeW. RPC_S_INVALID_ARG for a null pointer.
RPC_STATUS WINAPI UuidToStringW(const UUID* uuid, RPC_WSTR* text);
// Frees a string of UuidToStringW and sets *text to null.
RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* text);
