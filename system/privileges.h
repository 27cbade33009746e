// Token privileges of the current thread (or process) and the groups of a token.
#pragma once

#include <string>

#include "platform/api/windows.h"
#include "system/access_token.h"

// Enables one privilege in the current thread's token, or in the process token when the thread
// has none; it stays enabled. Raises "Unable to find privilege (%s)", "Unable to adjust privilege
// (%s)" (1300 when the token does not hold it) and the token-opening failures.
void enablePrivilege(const std::wstring& name);

// Whether the current token holds the privilege, enabled or not. Raises "The privilege (%s) is
// not found", "Unable to get token privileges" and the token-opening failures.
bool hasPrivilege(const std::wstring& name);

// The group list of the token of `process` (the current thread's token first for the current
// process). Raises "Unable to get token information" and the token-opening failures.
HeapPtr<TOKEN_GROUPS> getTokenGroups(HANDLE process);
