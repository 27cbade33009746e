/*
 * Resolves privilege names to the LUIDs that tokens store, then enables a privilege in the current
 * token or searches that token for it. Each function opens its token with just the access kind it
 * needs. A separate function returns a token's groups in a buffer the caller owns.
 */
#include "system/privileges.h"

#include "system/vexception.h"

namespace {

// The LUID is looked up on each call because its value is only fixed until the system restarts.
// The failure text must contain a %s for the name.
LUID privilegeValue(const std::wstring& name, const wchar_t* failure) {
    LUID value{};
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &value)) throwWin32Error(failure, GetLastError(), name.c_str());
    return value;
}

}  // namespace

void enablePrivilege(const std::wstring& name) {
    LUID value = privilegeValue(name, L"Unable to find privilege (%s)");
    AccessToken token = AccessToken::ofProcess(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES);
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Luid = value;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The call succeeds even when the token lacks the privilege; the last error tells.
    BOOL adjusted = AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr);
    // Read straight after the adjustment, before another call can replace it: a token lacking the
    // privilege gives adjusted TRUE with code 1300, which still raises.
    DWORD code = GetLastError();
    if (!adjusted || code != ERROR_SUCCESS) throwWin32Error(L"Unable to adjust privilege (%s)", code, name.c_str());
}

bool hasPrivilege(const std::wstring& name) {
    LUID value = privilegeValue(name, L"The privilege (%s) is not found");
    AccessToken token = AccessToken::ofProcess(GetCurrentProcess(), TOKEN_QUERY);
    DWORD size = 0;
    // This first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the required byte count in size.
    if (!GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        throwWin32Error("Unable to get token privileges", GetLastError());
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    HeapPtr<TOKEN_PRIVILEGES> privileges(static_cast<TOKEN_PRIVILEGES*>(std::malloc(size ? size : 1)));
    if (!privileges)
        throwWin32Error("Unable to allocate memory for token privileges (%d) bytes", 0, static_cast<int>(size));
    if (!GetTokenInformation(token.get(), TokenPrivileges, privileges.get(), size, &size))
        throwWin32Error("Unable to get token privileges", GetLastError());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID& held = privileges->Privileges[i].Luid;
        // LUID is a plain structure without a comparison operator, so both halves must match.
        if (held.LowPart == value.LowPart && held.HighPart == value.HighPart) return true;
    }
    return false;
}

HeapPtr<TOKEN_GROUPS> getTokenGroups(HANDLE process) {
    AccessToken token = AccessToken::ofProcess(process, TOKEN_READ);
    // The release hands the untyped buffer over to the typed owner, so that it is freed once.
    return HeapPtr<TOKEN_GROUPS>(static_cast<TOKEN_GROUPS*>(token.information(TokenGroups).release()));
}
