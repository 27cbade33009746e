// Access tokens: opening them, reading users, groups and privileges, enabling privileges and
// impersonation.
#include "platform/security/security_tokens.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

#include "platform/machine/handles.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

using platform::fail;
using platform::guarded;

namespace secstore {

namespace {

// One row per known privilege. privilegeValue searches the rows by name, and tokenForUser walks
// them to decide what a new token holds: administratorsOnly limits a privilege to administrators
// and SYSTEM, enabledByDefault makes it start switched on.
struct Privilege {
    const wchar_t* name;
    DWORD value;
    bool administratorsOnly;
    bool enabledByDefault;
};

// The values are the ones Windows gives these privileges.
const Privilege kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2, true, false},
    {L"SeAssignPrimaryTokenPrivilege", 3, true, false},
    {L"SeLockMemoryPrivilege", 4, true, false},
    {L"SeIncreaseQuotaPrivilege", 5, true, false},
    {L"SeMachineAccountPrivilege", 6, true, false},
    {L"SeTcbPrivilege", 7, true, false},
    {L"SeSecurityPrivilege", 8, true, false},
    {L"SeTakeOwnershipPrivilege", 9, true, false},
    {L"SeLoadDriverPrivilege", 10, true, false},
    {L"SeSystemProfilePrivilege", 11, true, false},
    {L"SeSystemtimePrivilege", 12, true, false},
    {L"SeProfileSingleProcessPrivilege", 13, true, false},
    {L"SeIncreaseBasePriorityPrivilege", 14, true, false},
    {L"SeCreatePagefilePrivilege", 15, true, false},
    {L"SeCreatePermanentPrivilege", 16, true, false},
    {L"SeBackupPrivilege", 17, true, false},
    {L"SeRestorePrivilege", 18, true, false},
    {L"SeShutdownPrivilege", 19, false, false},
    {L"SeDebugPrivilege", 20, true, false},
    {L"SeAuditPrivilege", 21, true, false},
    {L"SeSystemEnvironmentPrivilege", 22, true, false},
    {L"SeChangeNotifyPrivilege", 23, false, true},
    {L"SeRemoteShutdownPrivilege", 24, true, false},
    {L"SeUndockPrivilege", 25, false, false},
    {L"SeManageVolumePrivilege", 28, true, false},
    {L"SeImpersonatePrivilege", 29, true, true},
    {L"SeCreateGlobalPrivilege", 30, true, true},
    {L"SeIncreaseWorkingSetPrivilege", 33, false, false},
    {L"SeTimeZonePrivilege", 34, false, false},
    {L"SeCreateSymbolicLinkPrivilege", 35, true, false},
};
// Privileges no account of this machine holds (they exist, so they can be looked up).
bool heldByNobody(DWORD value) {
    // These values stay in the table so that lookups by name succeed, but tokenForUser skips them
    // even for SYSTEM. An administrator thus gets 24 of the 30 rows.
    return value == 2 || value == 3 || value == 6 || value == 7 || value == 16 || value == 21;
}

// Attributes every group of a new token starts with. SE_GROUP_ENABLED is the one Token::holds
// tests; without it a group would grant nothing.
constexpr DWORD kGroupDefault = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// What a token HANDLE refers to. Several handles may share one Token, so a privilege changed
// through one shows through the others, while the access rights belong to each handle.
class TokenHandle : public machine::KernelObject {
public:
    TokenHandle(std::shared_ptr<Token> token, DWORD access) : token(std::move(token)), access(access) {}
    std::shared_ptr<Token> token;
    // Rights asked for at opening. GetTokenInformation requires TOKEN_QUERY here and
    // AdjustTokenPrivileges requires TOKEN_ADJUST_PRIVILEGES.
    DWORD access;
};

// The Windows pseudo handle of the calling thread: a constant that is only compared, so it means
// whichever thread uses it.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The token this thread acts with instead of the process token; null while it does not
// impersonate. Being thread-local, the pointer itself needs no lock.
thread_local std::shared_ptr<Token> impersonation;

std::shared_ptr<TokenHandle> tokenHandle(HANDLE handle) { return machine::objectAs<TokenHandle>(handle); }

// The user machine.conf names ("user_name"), the local Administrator when it names no account.
Sid configuredUser(const Accounts& accounts) {
    std::wstring name = platform::fromUtf8(machine::config("user_name", "Administrator"));
    auto found = sidOfAccount(name, accounts);
    // SYSTEM is accepted by its SID because it need not be classed as a user. A name that resolves
    // to a group falls through to the Administrator below.
    if (found && (found->second.use == SidTypeUser || found->first == systemSid())) return found->first;
    return withRid(accountDomainSid(), DOMAIN_USER_RID_ADMIN);
}

std::shared_ptr<Token> machineUserToken() {
    // Reads the accounts afresh on each call, so the token reflects the store as it is now;
    // processToken keeps the first result instead.
    Accounts accounts = readAccounts();
    return tokenForUser(configuredUser(accounts), accounts);
}

// Writes `sid` at `at` inside `buffer` and returns the pointer to it.
PSID placeSid(BYTE* buffer, size_t& at, const Sid& sid) {
    // The stored pointer is an address inside the caller's buffer, so a byte copy of the filled
    // buffer elsewhere would still point into the first one. `at` moves on to where the next SID
    // goes.
    std::memcpy(buffer + at, sid.data(), sid.size());
    PSID placed = buffer + at;
    at += sid.size();
    return placed;
}

// The size of one kind of token information, and its content when `buffer` is given.
DWORD tokenInformation(const Token& token, TOKEN_INFORMATION_CLASS kind, BYTE* buffer) {
    // `at` starts behind the fixed part of the structure and ends as the total size. The sizing
    // and filling passes must add up the same way, since the caller checks its buffer against the
    // first and then writes with the second.
    size_t at = 0;
    switch (kind) {
        case TokenUser: {
            at = sizeof(TOKEN_USER);
            if (!buffer) return static_cast<DWORD>(at + token.user.size());
            auto* user = reinterpret_cast<TOKEN_USER*>(buffer);
            user->User.Attributes = 0;
            user->User.Sid = placeSid(buffer, at, token.user);
            return static_cast<DWORD>(at);
        }
        case TokenOwner:
        case TokenPrimaryGroup: {
            const Sid& sid = kind == TokenOwner ? token.owner : token.primaryGroup;
            // TOKEN_OWNER and TOKEN_PRIMARY_GROUP both consist of a single SID pointer, so one
            // layout serves both kinds.
            at = sizeof(TOKEN_OWNER);
            if (!buffer) return static_cast<DWORD>(at + sid.size());
            reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner = placeSid(buffer, at, sid);
            return static_cast<DWORD>(at);
        }
        case TokenGroups: {
            // The array of entries comes first and the SIDs are packed behind it. In a 64-bit
            // build three groups take 8 + 3 * 16 = 56 bytes, so the first SID lands at offset 56.
            at = offsetof(TOKEN_GROUPS, Groups) + token.groups.size() * sizeof(SID_AND_ATTRIBUTES);
            if (!buffer) {
                for (const auto& group : token.groups) at += group.first.size();
                return static_cast<DWORD>(at);
            }
            auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
            groups->GroupCount = static_cast<DWORD>(token.groups.size());
            for (size_t i = 0; i < token.groups.size(); ++i) {
                groups->Groups[i].Attributes = token.groups[i].second;
                groups->Groups[i].Sid = placeSid(buffer, at, token.groups[i].first);
            }
            return static_cast<DWORD>(at);
        }
        case TokenPrivileges: {
            // Privileges carry no trailing data: the 5 of an ordinary user take 4 + 5 * 12 = 64
            // bytes.
            at = offsetof(TOKEN_PRIVILEGES, Privileges) + token.privileges.size() * sizeof(LUID_AND_ATTRIBUTES);
            if (!buffer) return static_cast<DWORD>(at);
            auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer);
            privileges->PrivilegeCount = static_cast<DWORD>(token.privileges.size());
            std::copy(token.privileges.begin(), token.privileges.end(), privileges->Privileges);
            return static_cast<DWORD>(at);
        }
    }
    // Reached for each kind without a case above, already in the sizing pass, so nothing has been
    // written by then.
    throw platform::Win32Failure{ERROR_INVALID_PARAMETER};
}

}  // namespace

// The user's own SID always counts; a group counts only while it is enabled. Access checks and
// CheckTokenMembership both rest on this.
bool Token::holds(const Sid& sid) const {
    if (sid == user) return true;
    for (const auto& group : groups)
        if (group.first == sid && (group.second & SE_GROUP_ENABLED)) return true;
    return false;
}

// Unlike holds, this asks for SE_GROUP_OWNER, which tokenForUser gives to the Administrators group
// alone. Plain membership in another group is not enough to make it an owner.
bool Token::mayOwn(const Sid& sid) const {
    if (sid == user) return true;
    for (const auto& group : groups)
        if (group.first == sid && (group.second & SE_GROUP_OWNER)) return true;
    return false;
}

bool Token::privilegeEnabled(const wchar_t* name) const {
    DWORD value = privilegeValue(name);
    // The mutex is not recursive, so a caller must not already hold tokenMutex() here, nor when
    // calling accessGranted, which comes through this method.
    std::lock_guard hold(tokenMutex());
    for (const auto& privilege : privileges)
        if (privilege.Luid.LowPart == value && (privilege.Attributes & SE_PRIVILEGE_ENABLED)) return true;
    return false;
}

std::mutex& tokenMutex() {
    // One mutex for all tokens, guarding their privilege lists, which AdjustTokenPrivileges may
    // change or shorten while another thread reads them.
    static std::mutex mutex;
    return mutex;
}

DWORD privilegeValue(const std::wstring& name) {
    for (const auto& privilege : kPrivileges)
        if (platform::equalsNoCase(name, privilege.name)) return privilege.value;
    // 0 means unknown, which works because no row of the table has that value. privilegeEnabled
    // then finds no match and answers false.
    return 0;
}

bool accessGranted(const Token& token, const Sid& owner, bool nullDacl, const std::vector<Ace>& dacl,
                   ACCESS_MASK desired, const GENERIC_MAPPING& mapping) {
    // Holds the rights not yet granted; access is given once it is empty. Generic rights are first
    // turned into the object's specific ones so that they can be compared bit by bit with the
    // entries.
    ACCESS_MASK remaining = desired;
    MapGenericMask(&remaining, &mapping);
    // The owner may read the security and change the access list whatever the list says. These
    // bits are taken out before the walk, so not even a deny entry can refuse them.
    if (token.holds(owner)) remaining &= ~(READ_CONTROL | WRITE_DAC);
    if (token.privilegeEnabled(L"SeTakeOwnershipPrivilege") || token.privilegeEnabled(L"SeRestorePrivilege"))
        remaining &= ~WRITE_OWNER;
    // A null list grants everything, whereas an empty one grants nothing beyond the rights removed
    // above. Asking for no rights succeeds.
    if (nullDacl || remaining == 0) return true;
    for (const Ace& ace : dacl) {
        // Inherit-only entries are meant for children of the object and have no say on the object
        // itself.
        if ((ace.flags & INHERIT_ONLY_ACE) || !token.holds(ace.sid)) continue;
        ACCESS_MASK rights = ace.mask;
        // Entries may hold generic rights too, such as the GENERIC_ALL of defaultObjectDacl, and
        // would match no specific bit unmapped.
        MapGenericMask(&rights, &mapping);
        if (ace.type == ACCESS_DENIED_ACE_TYPE || ace.type == ACCESS_DENIED_OBJECT_ACE_TYPE) {
            // A deny counts only against rights still open, so order decides. For read and write,
            // "allow both, deny write" grants at the first entry, while "deny write, allow both"
            // refuses.
            if (rights & remaining) return false;
        } else if (ace.type == ACCESS_ALLOWED_ACE_TYPE || ace.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE) {
            remaining &= ~rights;
        }
        if (remaining == 0) return true;
    }
    return false;
}

std::vector<Ace> defaultObjectDacl(const Token& token) {
    // A new Ace is an allow entry without flags, so only mask and SID need setting. GENERIC_ALL
    // stays generic here and is mapped for the object's type when access is checked.
    std::vector<Ace> dacl(2);
    dacl[0].mask = dacl[1].mask = GENERIC_ALL;
    dacl[0].sid = token.owner;
    dacl[1].sid = systemSid();
    return dacl;
}

std::shared_ptr<Token> tokenForUser(const Sid& user, const Accounts& accounts) {
    auto token = std::make_shared<Token>();
    token->user = user;
    bool system = user == systemSid();
    // The SIDs the account answers to, the user first; the third is S-1-2-0. Local groups are
    // matched against all of them, so a group that lists Authenticated Users takes in each user
    // without naming them.
    std::vector<Sid> identities = {user, everyoneSid(), makeSid(2, {0}), authenticatedUsersSid()};
    if (!system) identities.push_back(interactiveSid());
    // Starts at 1 because the user's own SID is kept in token->user and not among the groups.
    for (size_t i = 1; i < identities.size(); ++i) token->groups.emplace_back(identities[i], kGroupDefault);
    bool administrator = system;
    // SYSTEM is an administrator without being listed as a member. The holds test in the loop
    // below then keeps the group from being added twice.
    if (system) token->groups.emplace_back(builtinSid(DOMAIN_ALIAS_RID_ADMINS), kGroupDefault | SE_GROUP_OWNER);
    for (const auto& group : accounts.groups) {
        // Only direct membership is followed: groups found here are not added to identities, so a
        // group inside another group brings no further ones.
        bool member = std::any_of(identities.begin(), identities.end(), [&](const Sid& identity) {
            return std::find(group.members.begin(), group.members.end(), identity) != group.members.end();
        });
        if (!member || token->holds(group.sid)) continue;
        bool admins = group.sid == builtinSid(DOMAIN_ALIAS_RID_ADMINS);
        token->groups.emplace_back(group.sid, kGroupDefault | (admins ? SE_GROUP_OWNER : 0));
        administrator = administrator || admins;
    }
    for (const auto& privilege : kPrivileges) {
        // An ordinary user is left with five privileges, of which only SeChangeNotifyPrivilege
        // starts enabled.
        if (heldByNobody(privilege.value) || (privilege.administratorsOnly && !administrator)) continue;
        DWORD attributes = privilege.enabledByDefault ? SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED : 0;
        token->privileges.push_back(LUID_AND_ATTRIBUTES{LUID{privilege.value, 0}, attributes});
    }
    // What an administrator creates belongs to the Administrators group rather than to the person;
    // SYSTEM and ordinary users own their objects themselves. defaultObjectDacl gives this owner
    // full access.
    token->owner = administrator && !system ? builtinSid(DOMAIN_ALIAS_RID_ADMINS) : user;
    token->primaryGroup = system ? systemSid() : withRid(accountDomainSid(), DOMAIN_GROUP_RID_USERS);
    return token;
}

std::shared_ptr<Token> processToken() {
    // One token per machine root and configured user: a test's fresh machine gets a fresh token.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Token>> tokens;
    std::string key = machine::root().string() + "\n" + machine::config("user_name");
    // Held while the token is built, so threads arriving together get the same one. If reading the
    // accounts throws, the entry stays null and the next call tries again.
    std::lock_guard hold(mutex);
    auto& token = tokens[key];
    if (!token) token = machineUserToken();
    return token;
}

// A thread's impersonation takes precedence over the process token.
std::shared_ptr<Token> effectiveToken() { return impersonation ? impersonation : processToken(); }

HANDLE newTokenHandle(std::shared_ptr<Token> token, DWORD access) {
    return machine::registerHandle(std::make_shared<TokenHandle>(std::move(token), access));
}

}  // namespace secstore

using namespace secstore;

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    if (token == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    return guarded<BOOL>(FALSE, [&] {
        // The own process shares its cached token, so privileges enabled through the handle act
        // for the whole process. A handle to another process gets a newly built token, and changes
        // made there reach nobody else.
        if (process == GetCurrentProcess()) {
            *token = newTokenHandle(processToken(), access);
        } else if (machine::objectOf(process)) {
            *token = newTokenHandle(machineUserToken(), access);  // other processes run as the machine's user
        } else {
            return fail(FALSE, ERROR_INVALID_HANDLE);
        }
        return TRUE;
    });
}

BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL, HANDLE* token) {
    if (token == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    // Only the pseudo handle is accepted, as impersonation is known solely for the calling thread.
    if (thread != kCurrentThread) return fail(FALSE, ERROR_INVALID_HANDLE);
    // ERROR_NO_TOKEN tells the caller that the thread does not impersonate; the usual reaction is
    // to open the process token instead. On success the handle shares the thread's token, so
    // adjusting it takes effect on the thread.
    if (!impersonation) return fail(FALSE, ERROR_NO_TOKEN);
    return guarded<BOOL>(FALSE, [&] {
        *token = newTokenHandle(impersonation, access);
        return TRUE;
    });
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD length,
                                LPDWORD needed) {
    auto handle = tokenHandle(token);
    if (!handle) return fail(FALSE, ERROR_INVALID_HANDLE);
    if (!(handle->access & TOKEN_QUERY)) return fail(FALSE, ERROR_ACCESS_DENIED);
    return guarded<BOOL>(FALSE, [&] {
        // Held over both passes: a privilege removed in between would make the measured size
        // wrong.
        std::lock_guard hold(tokenMutex());
        DWORD size = tokenInformation(*handle->token, kind, nullptr);
        // Set before the length test, so a first call with no buffer fails with
        // ERROR_INSUFFICIENT_BUFFER but learns the size for the second.
        if (needed) *needed = size;
        if (information == nullptr || length < size) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        tokenInformation(*handle->token, kind, static_cast<BYTE*>(information));
        return TRUE;
    });
}

// The first parameter, the system name, is ignored: privileges are always those of this machine.
// The LUID is the table value with a high part of 0.
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR, LPCWSTR name, PLUID luid) {
    if (name == nullptr || luid == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    DWORD value = privilegeValue(name);
    if (value == 0) return fail(FALSE, ERROR_NO_SUCH_PRIVILEGE);
    *luid = LUID{value, 0};
    return TRUE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                  PTOKEN_PRIVILEGES previous, LPDWORD needed) {
    auto handle = tokenHandle(token);
    if (!handle) return fail(FALSE, ERROR_INVALID_HANDLE);
    if (!(handle->access & TOKEN_ADJUST_PRIVILEGES)) return fail(FALSE, ERROR_ACCESS_DENIED);
    if (!disableAll && newState == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    std::lock_guard hold(tokenMutex());
    auto& held = handle->token->privileges;
    // The affected privileges as they were before the change, for `previous`. With disableAll that
    // is each one held, even if it was already off.
    std::vector<LUID_AND_ATTRIBUTES> before;
    bool allAssigned = true;
    if (disableAll) {
        for (auto& privilege : held) {
            before.push_back(privilege);
            // Only the enabled bit is cleared; the enabled-by-default mark stays.
            privilege.Attributes &= ~SE_PRIVILEGE_ENABLED;
        }
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const auto& wanted = newState->Privileges[i];
            auto found = std::find_if(held.begin(), held.end(), [&](const LUID_AND_ATTRIBUTES& privilege) {
                return privilege.Luid.LowPart == wanted.Luid.LowPart && privilege.Luid.HighPart == wanted.Luid.HighPart;
            });
            if (found == held.end()) {
                // A privilege the token lacks does not stop the others from being changed; it only
                // alters the last error at the end.
                allAssigned = false;
                continue;
            }
            before.push_back(*found);
            if (wanted.Attributes & SE_PRIVILEGE_REMOVED) {
                // Removal is lasting for this token, since nothing here adds a privilege back. It
                // also invalidates `found`, hence the copy taken above and the jump to the next
                // entry.
                held.erase(found);
                continue;
            }
            // Takes just the enabled bit from the caller and keeps the other attributes. An entry
            // with attributes 0 therefore switches the privilege off.
            found->Attributes =
                (found->Attributes & ~SE_PRIVILEGE_ENABLED) | (wanted.Attributes & SE_PRIVILEGE_ENABLED);
        }
    }
    if (previous != nullptr) {
        DWORD size =
            static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + before.size() * sizeof(LUID_AND_ATTRIBUTES));
        if (needed) *needed = size;
        if (length < size) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        previous->PrivilegeCount = static_cast<DWORD>(before.size());
        std::copy(before.begin(), before.end(), previous->Privileges);
    }
    // The call returns TRUE even when some privileges were not held, so callers must look at
    // GetLastError to tell. ERROR_SUCCESS is set explicitly to clear an older error.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token) {
    auto handle = tokenHandle(token);
    if (!handle) return fail(FALSE, ERROR_INVALID_HANDLE);
    // Copying reads the privilege list, which another thread may be adjusting through a handle to
    // the same token.
    std::lock_guard hold(tokenMutex());
    // The thread acts with its own copy: privileges it enables stay with the thread.
    impersonation = std::make_shared<Token>(*handle->token);
    return TRUE;
}

BOOL WINAPI RevertToSelf() {
    // Succeeds without an impersonation too. Handles opened on the thread's token keep it alive
    // after this.
    impersonation.reset();
    return TRUE;
}

BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
    // sidAt needs a valid SID, so this test must come before it.
    if (isMember == nullptr || !isValidSid(sid)) return fail(FALSE, ERROR_INVALID_PARAMETER);
    return guarded<BOOL>(FALSE, [&] {
        std::shared_ptr<Token> checked;
        if (token == nullptr) {
            // Without a handle the question is about the calling thread: its impersonation if it
            // has one, else the process token.
            checked = effectiveToken();
        } else if (auto handle = tokenHandle(token)) {
            checked = handle->token;
        } else {
            return fail(FALSE, ERROR_INVALID_HANDLE);
        }
        *isMember = checked->holds(sidAt(sid)) ? TRUE : FALSE;
        return TRUE;
    });
}
