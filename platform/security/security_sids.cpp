// Security identifiers: making, copying, comparing and converting SIDs on their binary layout.
#include <cstring>
#include <cwchar>

#include "platform/machine/host_errors.h"
#include "platform/machine/wide_text.h"
#include "platform/security/security_store.h"

using platform::fail;
using platform::guarded;
using secstore::Sid;

namespace {

// The six bytes are stored with the most significant first, so {0,0,0,0,0,5} gives 5 and
// {0,0,0,0,1,2} gives 258.
std::uint64_t authorityValue(const SID_IDENTIFIER_AUTHORITY& authority) {
    std::uint64_t value = 0;
    for (BYTE byte : authority.Value) value = (value << 8) | byte;
    return value;
}

// A copy of `sid` in the local heap, as the conversion calls hand SIDs out.
PSID localCopy(const Sid& sid) {
    // The caller owns the result and frees it with LocalFree or FreeSid. Null means the allocation
    // failed, and the callers here turn that into FALSE.
    void* memory = LocalAlloc(LMEM_FIXED, sid.size());
    if (memory != nullptr) std::memcpy(memory, sid.data(), sid.size());
    return memory;
}

struct SddlAlias {
    const wchar_t* alias;
    // A function and not a ready SID, so the account domain's SID is fetched only when an alias
    // that needs it is converted.
    Sid (*make)();
};

// The table below holds plain function pointers without arguments, so SIDs that need a RID or a
// domain get a small wrapper each.
Sid administratorsSid() { return secstore::builtinSid(DOMAIN_ALIAS_RID_ADMINS); }
Sid usersSid() { return secstore::builtinSid(DOMAIN_ALIAS_RID_USERS); }
Sid guestsSid() { return secstore::builtinSid(DOMAIN_ALIAS_RID_GUESTS); }
Sid creatorGroupSid() { return secstore::makeSid(3, {SECURITY_CREATOR_GROUP_RID}); }
Sid localAdministratorSid() { return secstore::withRid(secstore::accountDomainSid(), DOMAIN_USER_RID_ADMIN); }
Sid localGuestSid() { return secstore::withRid(secstore::accountDomainSid(), DOMAIN_USER_RID_GUEST); }

// ConvertStringSidToSidW compares the whole text with these, and case matters: "BA" matches, "ba"
// does not.
const SddlAlias kSddlAliases[] = {
    {L"WD", secstore::everyoneSid},
    {L"SY", secstore::systemSid},
    {L"BA", administratorsSid},
    {L"BU", usersSid},
    {L"BG", guestsSid},
    {L"CO", secstore::creatorOwnerSid},
    {L"CG", creatorGroupSid},
    {L"AU", secstore::authenticatedUsersSid},
    {L"IU", secstore::interactiveSid},
    {L"LA", localAdministratorSid},
    {L"LG", localGuestSid},
};

}  // namespace

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    // The call has eight parameters for sub-authorities, so a count above 8 would read past the
    // array below.
    if (authority == nullptr || sid == nullptr || count == 0 || count > 8) return fail(FALSE, ERROR_INVALID_PARAMETER);
    const DWORD all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // Only the first `count` values are used and the rest are ignored: authority 5 with count 2
    // and the values 32 and 544 makes S-1-5-32-544.
    Sid made = secstore::makeSid(authorityValue(*authority), std::vector<DWORD>(all, all + count));
    *sid = localCopy(made);
    return *sid != nullptr;
}

// LocalFree matches the LocalAlloc in localCopy; the two must change together.
PVOID WINAPI FreeSid(PSID sid) {
    LocalFree(sid);
    return nullptr;
}

BOOL WINAPI IsValidSid(PSID sid) { return secstore::isValidSid(sid); }

// Eight bytes of revision, count and authority, then four for each sub-authority. The count is the
// byte at offset 1, so a SID with two sub-authorities takes 16 bytes. Nothing is checked here: the
// pointer must lead to a SID.
DWORD WINAPI GetLengthSid(PSID sid) { return 8 + 4 * static_cast<const BYTE*>(sid)[1]; }

DWORD WINAPI GetSidLengthRequired(BYTE subAuthorityCount) { return 8 + 4 * subAuthorityCount; }

BOOL WINAPI CopySid(DWORD length, PSID destination, PSID source) {
    if (!secstore::isValidSid(source)) return fail(FALSE, ERROR_INVALID_SID);
    // The length is read only after the source was found valid, since it comes from the count
    // inside it.
    DWORD needed = GetLengthSid(source);
    if (length < needed || destination == nullptr) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    // memmove allows the two buffers to overlap.
    std::memmove(destination, source, needed);
    return TRUE;
}

BOOL WINAPI EqualSid(PSID first, PSID second) {
    if (!secstore::isValidSid(first) || !secstore::isValidSid(second)) return fail(FALSE, ERROR_INVALID_SID);
    // FALSE can mean different or invalid; clearing the last error lets a caller tell the two
    // apart.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetLengthSid(first);
    // The lengths are compared first, so memcmp never reads past the end of the shorter SID.
    return length == GetLengthSid(second) && std::memcmp(first, second, length) == 0;
}

BOOL WINAPI InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count) {
    if (sid == nullptr || authority == nullptr || count > SID_MAX_SUB_AUTHORITIES)
        return fail(FALSE, ERROR_INVALID_PARAMETER);
    // The sub-authorities start at zero, and the caller fills them in through GetSidSubAuthority.
    // No buffer length is passed, so `sid` must have room for GetSidLengthRequired(count) bytes.
    Sid made = secstore::makeSid(authorityValue(*authority), std::vector<DWORD>(count, 0));
    std::memcpy(sid, made.data(), made.size());
    return TRUE;
}

PDWORD WINAPI GetSidSubAuthority(PSID sid, DWORD index) {
    // Points into the caller's SID, so writing through it changes the SID. Index 1 lies at byte
    // 12; the index is not checked against the count.
    return reinterpret_cast<PDWORD>(static_cast<BYTE*>(sid) + 8 + 4 * index);
}

PUCHAR WINAPI GetSidSubAuthorityCount(PSID sid) { return static_cast<PUCHAR>(sid) + 1; }

PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID sid) {
    // The authority follows the revision and count bytes, so it takes up bytes 2 to 7.
    return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE*>(sid) + 2);
}

BOOL WINAPI ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
    if (text == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    if (!secstore::isValidSid(sid)) return fail(FALSE, ERROR_INVALID_SID);
    return guarded<BOOL>(FALSE, [&] {
        std::wstring value = secstore::sidText(secstore::sidAt(sid));
        // One more character for the terminator, which the copy below includes. The caller frees
        // the text with LocalFree.
        auto* copy = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (value.size() + 1) * sizeof(wchar_t)));
        if (copy == nullptr) return FALSE;
        std::wmemcpy(copy, value.c_str(), value.size() + 1);
        *text = copy;
        return TRUE;
    });
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
    if (text == nullptr || sid == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    return guarded<BOOL>(FALSE, [&] {
        std::wstring value(text);
        // The numeric form is tried first, and the aliases are looked at only if it does not
        // parse.
        std::optional<Sid> parsed = secstore::parseSidText(value);
        for (const auto& alias : kSddlAliases)
            if (!parsed && value == alias.alias) parsed = alias.make();
        if (!parsed) return fail(FALSE, ERROR_INVALID_SID);
        *sid = localCopy(*parsed);
        return *sid != nullptr ? TRUE : FALSE;
    });
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size) {
    if (size == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    // The SID is built in full before the caller's buffer is looked at, because its length is
    // needed both for the size test and for the answer.
    Sid made;
    switch (type) {
        case WinNullSid: made = secstore::makeSid(0, {0}); break;
        case WinWorldSid: made = secstore::everyoneSid(); break;
        case WinLocalSid: made = secstore::makeSid(2, {0}); break;
        case WinCreatorOwnerSid: made = secstore::creatorOwnerSid(); break;
        case WinCreatorGroupSid: made = creatorGroupSid(); break;
        case WinInteractiveSid: made = secstore::interactiveSid(); break;
        case WinAuthenticatedUserSid: made = secstore::authenticatedUsersSid(); break;
        case WinLocalSystemSid: made = secstore::systemSid(); break;
        case WinLocalServiceSid: made = secstore::makeSid(5, {SECURITY_LOCAL_SERVICE_RID}); break;
        case WinNetworkServiceSid: made = secstore::makeSid(5, {SECURITY_NETWORK_SERVICE_RID}); break;
        case WinBuiltinDomainSid: made = secstore::makeSid(5, {SECURITY_BUILTIN_DOMAIN_RID}); break;
        case WinBuiltinAdministratorsSid: made = administratorsSid(); break;
        case WinBuiltinUsersSid: made = usersSid(); break;
        case WinBuiltinGuestsSid: made = guestsSid(); break;
        case WinBuiltinPowerUsersSid: made = secstore::builtinSid(DOMAIN_ALIAS_RID_POWER_USERS); break;
        case WinBuiltinBackupOperatorsSid: made = secstore::builtinSid(DOMAIN_ALIAS_RID_BACKUP_OPS); break;
        case WinAccountAdministratorSid:
        case WinAccountGuestSid:
            // Only these two types are relative to a domain, so only they need the domain
            // argument; the other types ignore it.
            if (!secstore::isValidSid(domain)) return fail(FALSE, ERROR_INVALID_PARAMETER);
            made =
                secstore::withRid(secstore::sidAt(domain),
                                  type == WinAccountAdministratorSid ? DOMAIN_USER_RID_ADMIN : DOMAIN_USER_RID_GUEST);
            break;
        default: return fail(FALSE, ERROR_INVALID_PARAMETER);
    }
    // A call without a buffer, or with one too small, learns the needed size: 16 for the
    // administrators group, 12 for the local system. The caller can then allocate and call again.
    if (sid == nullptr || *size < made.size()) {
        *size = static_cast<DWORD>(made.size());
        return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, made.data(), made.size());
    *size = static_cast<DWORD>(made.size());
    return TRUE;
}
