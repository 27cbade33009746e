// Accounts of the emulated machine: names of SIDs and SIDs of names, the users and local groups
// of the network-management calls, and logging on with a password.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/security/security_store.h"
#include "platform/security/security_tokens.h"

using platform::fail;
using platform::guarded;
using platform::Win32Failure;
using namespace secstore;

namespace {

constexpr DWORD kInvalidLevel = 124;        // ERROR_INVALID_LEVEL
constexpr DWORD kBadUsername = 2202;        // NERR_BadUsername
constexpr DWORD kGroupExists = 2223;        // NERR_GroupExists
constexpr DWORD kServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE

bool isLocalMachine(LPCWSTR server) {
    // Accepts the forms Windows callers use for this machine: null, an empty text, ".", or the
    // computer name in any case, the last two with or without two leading backslashes.
    if (server == nullptr || *server == L'\0') return true;
    std::wstring name(server);
    if (name.rfind(L"\\\\", 0) == 0) name = name.substr(2);
    return name == L"." || platform::equalsNoCase(name, computerName());
}

// Runs a network-management call body: its Win32Failure codes become the result.
template <class Body>
NET_API_STATUS netCall(LPCWSTR server, Body&& body) {
    // The server is checked before the body runs, so a call for another machine gets
    // NERR_InvalidComputer even when its other arguments are wrong as well.
    if (!isLocalMachine(server)) return NERR_InvalidComputer;
    try {
        return body();
    } catch (...) {
        // Catches everything, since these functions are called through a C interface that
        // exceptions must not cross. Bodies may therefore throw Win32Failure from inside nested
        // callbacks instead of passing a code out.
        return platform::codeOfCurrentException();
    }
}

// One block of memory for a network-management answer: `count` records of `Record`, then the
// texts and SIDs they point to. NetApiBufferFree releases it.
template <class Record>
class NetBuffer {
public:
    // The caller must count in extraBytes every text and SID it will place, because text and sid
    // do not check the space left. Two records of 16 bytes with 40 extra bytes give a block of 72,
    // and the cursor starts at 32. At least one byte is requested, so an answer without records is
    // still a block that can be freed. calloc leaves fields that are not filled in at zero.
    NetBuffer(size_t count, size_t extraBytes) {
        size_t size = std::max<size_t>(1, count * sizeof(Record) + extraBytes);
        block_ = static_cast<BYTE*>(std::calloc(1, size));
        if (block_ == nullptr) throw Win32Failure{ERROR_NOT_ENOUGH_MEMORY};
        cursor_ = count * sizeof(Record);
    }
    ~NetBuffer() { std::free(block_); }
    NetBuffer(const NetBuffer&) = delete;
    NetBuffer& operator=(const NetBuffer&) = delete;

    Record& operator[](size_t index) { return reinterpret_cast<Record*>(block_)[index]; }
    // Copies the text with its NUL and returns its address inside the block, so the pointer stored
    // in a record lives exactly as long as the block.
    LPWSTR text(const std::wstring& value) {
        auto* placed = reinterpret_cast<LPWSTR>(block_ + cursor_);
        std::wmemcpy(placed, value.c_str(), value.size() + 1);
        cursor_ += (value.size() + 1) * sizeof(wchar_t);
        return placed;
    }
    PSID sid(const Sid& value) {
        BYTE* placed = block_ + cursor_;
        std::memcpy(placed, value.data(), value.size());
        // Rounded up to a multiple of four, so that 13 bytes would take 16 and what follows starts
        // aligned. sidBytes must use the same formula or the reserved size would not match.
        cursor_ += (value.size() + 3) / 4 * 4;
        return placed;
    }
    // Passes ownership to the caller of the API. The destructor then frees a null pointer, which
    // does nothing; if an exception comes earlier, the destructor frees the block.
    LPBYTE release() {
        BYTE* block = block_;
        block_ = nullptr;
        return block;
    }

    // Static, because the sizes are added up before the buffer exists.
    static size_t textBytes(const std::wstring& value) { return (value.size() + 1) * sizeof(wchar_t); }
    static size_t sidBytes(const Sid& value) { return (value.size() + 3) / 4 * 4; }

private:
    BYTE* block_ = nullptr;
    size_t cursor_ = 0;
};

// Refuses empty names, names over 20 characters and names made only of dots and spaces. The
// backslash has to be among the refused characters, because findLocalUser takes what stands before
// it as the domain.
bool validAccountName(const std::wstring& name) {
    if (name.empty() || name.size() > 20 || name.find_first_not_of(L" .") == std::wstring::npos) return false;
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"\"/\\[]:;|=,+*?<>@", c)) return false;
    return true;
}

// "name" or "DOMAIN\name" of a local user.
User* findLocalUser(Accounts& accounts, const std::wstring& name) {
    // Splits at the first backslash. The domain must be "." or the computer name; any other gives
    // null, as an unknown user does. The pointer returned points into accounts.users, so adding or
    // erasing users makes it invalid.
    size_t separator = name.find(L'\\');
    if (separator != std::wstring::npos) {
        std::wstring domain = name.substr(0, separator);
        if (!platform::equalsNoCase(domain, computerName()) && domain != L".") return nullptr;
        return accounts.findUser(name.substr(separator + 1));
    }
    return accounts.findUser(name);
}

// A user record stores only its RID; the full SID is built from the machine's account domain.
// Group member lists hold this full SID, so both sides must be compared in this form.
Sid userSid(const User& user) { return withRid(accountDomainSid(), user.rid); }

std::wstring qualifiedName(const AccountName& name) {
    // Without a domain there is no leading backslash, so a deleted account, listed with an empty
    // domain, shows as its plain SID text.
    return name.domain.empty() ? name.name : name.domain + L"\\" + name.name;
}

// The SID a local-group member record names (level 0: a SID, level 3: an account name).
Sid memberSid(DWORD level, LPBYTE buffer, DWORD index, const Accounts& accounts) {
    // Any level other than 0 is read as level 3, so callers must refuse other levels first; the
    // level decides how large a record is and so where record `index` lies.
    if (level == 0) {
        PSID sid = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_0*>(buffer)[index].lgrmi0_sid;
        // Checked before sidAt copies the SID, since the pointer comes straight from the caller's
        // buffer.
        if (!isValidSid(sid)) throw Win32Failure{ERROR_INVALID_MEMBER};
        Sid member = sidAt(sid);
        if (!accountOfSid(member, accounts)) throw Win32Failure{ERROR_NO_SUCH_MEMBER};
        return member;
    }
    LPWSTR name = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer)[index].lgrmi3_domainandname;
    // A null name takes the same path as a name that is not found.
    auto found = name ? sidOfAccount(name, accounts) : std::nullopt;
    if (!found) throw Win32Failure{ERROR_NO_SUCH_MEMBER};
    return found->first;
}

void requireMemberKind(const Sid& member, const Accounts& accounts) {
    // memberSid returns only the SID, so the account is looked up once more to learn its kind.
    auto name = accountOfSid(member, accounts);
    // Local groups hold users and well-known groups, never other local groups or domains.
    if (!name || name->use == SidTypeAlias || name->use == SidTypeDomain) throw Win32Failure{ERROR_INVALID_MEMBER};
}

}  // namespace

BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                              LPDWORD domainSize, PSID_NAME_USE use) {
    if (!isValidSid(sid)) return fail(FALSE, ERROR_INVALID_SID);
    if (nameSize == nullptr || domainSize == nullptr || use == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    if (!isLocalMachine(systemName)) return fail(FALSE, kServerUnavailable);
    return guarded<BOOL>(FALSE, [&] {
        // Works on the accounts as read for this call.
        auto found = accountOfSid(sidAt(sid), readAccounts());
        if (!found) return fail(FALSE, ERROR_NONE_MAPPED);
        // If either buffer is missing or too small, both sizes are reported and nothing is copied,
        // so a caller can ask with null buffers first. The sizes asked for include the NUL, while
        // those returned on success do not: "Bob" needs 4, a size of 3 is refused because 3 <= 3,
        // and success reports 3.
        if (name == nullptr || domain == nullptr || *nameSize <= found->name.size() ||
            *domainSize <= found->domain.size()) {
            *nameSize = static_cast<DWORD>(found->name.size() + 1);
            *domainSize = static_cast<DWORD>(found->domain.size() + 1);
            return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        }
        std::wmemcpy(name, found->name.c_str(), found->name.size() + 1);
        std::wmemcpy(domain, found->domain.c_str(), found->domain.size() + 1);
        *nameSize = static_cast<DWORD>(found->name.size());
        *domainSize = static_cast<DWORD>(found->domain.size());
        *use = found->use;
        return TRUE;
    });
}

BOOL WINAPI LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                               LPDWORD domainSize, PSID_NAME_USE use) {
    if (accountName == nullptr || sidSize == nullptr || domainSize == nullptr || use == nullptr)
        return fail(FALSE, ERROR_INVALID_PARAMETER);
    if (!isLocalMachine(systemName)) return fail(FALSE, kServerUnavailable);
    return guarded<BOOL>(FALSE, [&] {
        auto found = sidOfAccount(accountName, readAccounts());
        if (!found) return fail(FALSE, ERROR_NONE_MAPPED);
        const auto& [foundSid, foundName] = *found;
        // The SID test uses < and the domain test <= because only the domain needs room for a NUL.
        // As in LookupAccountSidW, a failed test reports both sizes and copies nothing; `use` is
        // set only on success.
        if (sid == nullptr || domain == nullptr || *sidSize < foundSid.size() ||
            *domainSize <= foundName.domain.size()) {
            *sidSize = static_cast<DWORD>(foundSid.size());
            *domainSize = static_cast<DWORD>(foundName.domain.size() + 1);
            return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(sid, foundSid.data(), foundSid.size());
        std::wmemcpy(domain, foundName.domain.c_str(), foundName.domain.size() + 1);
        *sidSize = static_cast<DWORD>(foundSid.size());
        *domainSize = static_cast<DWORD>(foundName.domain.size());
        *use = foundName.use;
        return TRUE;
    });
}

NET_API_STATUS WINAPI NetUserAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parameterError) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (level != 1) return kInvalidLevel;
        if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
        const auto* info = reinterpret_cast<const USER_INFO_1*>(buffer);
        // A missing name becomes an empty one, which validAccountName refuses, so it is answered
        // with kBadUsername.
        std::wstring name = info->usri1_name ? info->usri1_name : L"";
        if (!validAccountName(name)) return kBadUsername;
        // Hashed before the lock is taken: the derivation is the slow part.
        std::string hash = info->usri1_password && *info->usri1_password ? hashPassword(info->usri1_password) : "";
        // The callback can return only whether it changed the accounts, so the result code travels
        // through this captured variable.
        NET_API_STATUS status = NERR_Success;
        updateAccounts([&](Accounts& accounts) {
            // The comma expression sets the code and returns false, the answer for no change. The
            // tests run inside the callback, so they see the same accounts that the new user is
            // added to.
            if (accounts.findUser(name)) return (status = NERR_UserExists), false;
            // Users, groups and the other names sidOfAccount knows share one set of names, so that
            // a name leads to a single SID. A clash with anything but a user is reported as an
            // existing group.
            if (accounts.findGroup(name) || sidOfAccount(name, accounts)) return (status = kGroupExists), false;
            // UF_NORMAL_ACCOUNT is set whatever flags the caller passes; NetUserSetInfo does the
            // same, so changing the flags cannot drop it.
            User user{accounts.nextRid(), name, info->usri1_flags | UF_NORMAL_ACCOUNT, hash};
            accounts.users.push_back(user);
            Sid sid = userSid(user);
            // Each new user joins Users, and an administrator joins Administrators as well. The
            // privilege itself is not stored: NetUserEnum derives it from group membership.
            accounts.findGroup(L"Users")->members.push_back(sid);
            if (info->usri1_priv == USER_PRIV_ADMIN) accounts.findGroup(L"Administrators")->members.push_back(sid);
            return true;
        });
        return status;
    });
}

NET_API_STATUS WINAPI NetUserDel(LPCWSTR serverName, LPCWSTR userName) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (userName == nullptr) return ERROR_INVALID_PARAMETER;
        // Starts as the failure, so the path without a match needs only to return false.
        NET_API_STATUS status = NERR_UserNotFound;
        updateAccounts([&](Accounts& accounts) {
            User* user = findLocalUser(accounts, userName);
            if (!user) return false;
            // Taken before the erase below, after which `user` would point at another record or
            // past the end.
            Sid sid = userSid(*user);
            // Removes the SID from all groups before the account goes, so that no group keeps a
            // member without an account.
            for (auto& group : accounts.groups)
                group.members.erase(std::remove(group.members.begin(), group.members.end(), sid), group.members.end());
            // The pointer is turned into an index by its distance from the start of the vector:
            // the third record gives 2.
            accounts.users.erase(accounts.users.begin() + (user - accounts.users.data()));
            status = NERR_Success;
            return true;
        });
        return status;
    });
}

NET_API_STATUS WINAPI NetUserSetInfo(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE buffer,
                                     LPDWORD parameterError) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        // Level 1003 sets the password and level 1008 the flags; each leaves the other field
        // alone.
        if (level != 1003 && level != 1008) return kInvalidLevel;
        if (userName == nullptr || buffer == nullptr) return ERROR_INVALID_PARAMETER;
        // Computed before updateAccounts is entered, for the same reason as in NetUserAdd. A null
        // or empty password is stored as an empty hash, the mark of an account without a password.
        std::string hash;
        if (level == 1003) {
            LPCWSTR password = reinterpret_cast<const USER_INFO_1003*>(buffer)->usri1003_password;
            hash = password && *password ? hashPassword(password) : "";
        }
        NET_API_STATUS status = NERR_UserNotFound;
        updateAccounts([&](Accounts& accounts) {
            User* user = findLocalUser(accounts, userName);
            if (!user) return false;
            if (level == 1003)
                user->passwordHash = hash;
            else
                user->flags = reinterpret_cast<const USER_INFO_1008*>(buffer)->usri1008_flags | UF_NORMAL_ACCOUNT;
            status = NERR_Success;
            return true;
        });
        return status;
    });
}

// The two unnamed arguments have no effect: all users are returned in one answer, whatever length
// the caller prefers.
NET_API_STATUS WINAPI NetUserEnum(LPCWSTR serverName, DWORD level, DWORD, LPBYTE* buffer, DWORD, LPDWORD read,
                                  LPDWORD total, LPDWORD resume) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (level != 0 && level != 1) return kInvalidLevel;
        if (buffer == nullptr || read == nullptr || total == nullptr) return ERROR_INVALID_PARAMETER;
        Accounts accounts = readAccounts();
        const auto& users = accounts.users;
        // First pass: adds up the space for the names. The second pass below must place exactly
        // these texts, so a new text field in a record has to be counted here too.
        size_t extra = 0;
        for (const auto& user : users) extra += NetBuffer<USER_INFO_1>::textBytes(user.name);
        if (level == 0) {
            NetBuffer<USER_INFO_0> out(users.size(), extra);
            for (size_t i = 0; i < users.size(); ++i) out[i].usri0_name = out.text(users[i].name);
            *buffer = out.release();
        } else {
            NetBuffer<USER_INFO_1> out(users.size(), extra);
            for (size_t i = 0; i < users.size(); ++i) {
                out[i].usri1_name = out.text(users[i].name);
                out[i].usri1_flags = users[i].flags;
                // Everyone starts as an ordinary user and is raised when one of the user's groups
                // has the built-in administrators' SID. The test is by SID, so it does not depend
                // on the group's name. Fields not set here stay zero from calloc.
                out[i].usri1_priv = USER_PRIV_USER;
                for (const Group* group : accounts.groupsOf(userSid(users[i])))
                    if (group->sid == builtinSid(DOMAIN_ALIAS_RID_ADMINS)) out[i].usri1_priv = USER_PRIV_ADMIN;
            }
            *buffer = out.release();
        }
        *read = *total = static_cast<DWORD>(users.size());
        // Nothing is left to fetch, so there is no position to resume from.
        if (resume) *resume = 0;
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags,
                                            LPBYTE* buffer, DWORD, LPDWORD read, LPDWORD total) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (level != 0) return kInvalidLevel;
        if (userName == nullptr || buffer == nullptr || read == nullptr || total == nullptr)
            return ERROR_INVALID_PARAMETER;
        Accounts accounts = readAccounts();
        // Points into the local copy of the accounts, which lives until the call returns.
        const User* user = findLocalUser(accounts, userName);
        if (!user) return NERR_UserNotFound;
        std::vector<std::wstring> names;
        if (flags & LG_INCLUDE_INDIRECT) {
            // For indirect membership, builds the token that a logon of this user would get and
            // lists the stored groups it holds. LogonUserW uses the same tokenForUser, so the list
            // agrees with what a logon grants.
            auto token = tokenForUser(userSid(*user), accounts);
            for (const auto& group : accounts.groups)
                if (token->holds(group.sid)) names.push_back(group.name);
        } else {
            for (const Group* group : accounts.groupsOf(userSid(*user))) names.push_back(group->name);
        }
        // The names are collected first because the block needs their number and total length
        // before it can be allocated.
        size_t extra = 0;
        for (const auto& name : names) extra += NetBuffer<LOCALGROUP_USERS_INFO_0>::textBytes(name);
        NetBuffer<LOCALGROUP_USERS_INFO_0> out(names.size(), extra);
        for (size_t i = 0; i < names.size(); ++i) out[i].lgrui0_name = out.text(names[i]);
        *buffer = out.release();
        *read = *total = static_cast<DWORD>(names.size());
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetLocalGroupAddMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD count) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (level != 0 && level != 3) return kInvalidLevel;
        // A null buffer is allowed when the count is 0; the call then succeeds without a change,
        // provided the group exists.
        if (groupName == nullptr || (count > 0 && buffer == nullptr)) return ERROR_INVALID_PARAMETER;
        updateAccounts([&](Accounts& accounts) {
            Group* group = accounts.findGroup(groupName);
            // Thrown, not returned, because the callback can return only a bool; netCall turns it
            // into the result code.
            if (!group) throw Win32Failure{ERROR_NO_SUCH_ALIAS};
            // New members are gathered apart and joined to the group only after all have passed.
            // If the third of three is refused, the first two are not added either.
            std::vector<Sid> added;
            for (DWORD i = 0; i < count; ++i) {
                Sid member = memberSid(level, buffer, i, accounts);
                requireMemberKind(member, accounts);
                // Looks in the group and in the list gathered so far, so naming one account twice
                // in a call is refused just like adding an existing member.
                if (std::find(group->members.begin(), group->members.end(), member) != group->members.end() ||
                    std::find(added.begin(), added.end(), member) != added.end())
                    throw Win32Failure{ERROR_MEMBER_IN_ALIAS};
                added.push_back(member);
            }
            group->members.insert(group->members.end(), added.begin(), added.end());
            return !added.empty();
        });
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetLocalGroupDelMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD count) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (level != 0 && level != 3) return kInvalidLevel;
        if (groupName == nullptr || (count > 0 && buffer == nullptr)) return ERROR_INVALID_PARAMETER;
        updateAccounts([&](Accounts& accounts) {
            Group* group = accounts.findGroup(groupName);
            if (!group) throw Win32Failure{ERROR_NO_SUCH_ALIAS};
            // Works on a copy for the same all-or-nothing result as in NetLocalGroupAddMembers.
            // Naming a member twice fails, because the first round has already taken it out of the
            // copy.
            std::vector<Sid> remaining = group->members;
            for (DWORD i = 0; i < count; ++i) {
                Sid member = memberSid(level, buffer, i, accounts);
                auto found = std::find(remaining.begin(), remaining.end(), member);
                if (found == remaining.end()) throw Win32Failure{ERROR_MEMBER_NOT_IN_ALIAS};
                remaining.erase(found);
            }
            group->members = remaining;
            return count > 0;
        });
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetLocalGroupGetMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE* buffer, DWORD,
                                              LPDWORD read, LPDWORD total, PDWORD_PTR resume) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (level != 0 && level != 1 && level != 3) return kInvalidLevel;
        if (groupName == nullptr || buffer == nullptr || read == nullptr || total == nullptr)
            return ERROR_INVALID_PARAMETER;
        Accounts accounts = readAccounts();
        const Group* group = accounts.findGroup(groupName);
        if (!group) return ERROR_NO_SUCH_ALIAS;
        const auto& members = group->members;
        // Runs parallel to `members`: names[i] belongs to members[i], and the loops below rely on
        // it.
        std::vector<AccountName> names;
        size_t extra = 0;
        for (const auto& member : members) {
            auto name = accountOfSid(member, accounts);
            // A member whose account was deleted keeps its SID and has no name.
            names.push_back(name ? *name : AccountName{L"", sidText(member), SidTypeDeletedAccount});
            // Reserves a SID and a qualified name for each member at every level. That covers
            // level 1, which writes the SID and the shorter plain name, and leaves some bytes
            // unused at levels 0 and 3.
            extra += NetBuffer<LOCALGROUP_MEMBERS_INFO_1>::sidBytes(member) +
                     NetBuffer<LOCALGROUP_MEMBERS_INFO_1>::textBytes(qualifiedName(names.back()));
        }
        if (level == 0) {
            NetBuffer<LOCALGROUP_MEMBERS_INFO_0> out(members.size(), extra);
            for (size_t i = 0; i < members.size(); ++i) out[i].lgrmi0_sid = out.sid(members[i]);
            *buffer = out.release();
        } else if (level == 1) {
            NetBuffer<LOCALGROUP_MEMBERS_INFO_1> out(members.size(), extra);
            for (size_t i = 0; i < members.size(); ++i) {
                out[i].lgrmi1_sid = out.sid(members[i]);
                // The kind of account, with SidTypeDeletedAccount for a member whose SID has no
                // name any more.
                out[i].lgrmi1_sidusage = names[i].use;
                out[i].lgrmi1_name = out.text(names[i].name);
            }
            *buffer = out.release();
        } else {
            NetBuffer<LOCALGROUP_MEMBERS_INFO_3> out(members.size(), extra);
            for (size_t i = 0; i < members.size(); ++i) out[i].lgrmi3_domainandname = out.text(qualifiedName(names[i]));
            *buffer = out.release();
        }
        *read = *total = static_cast<DWORD>(members.size());
        if (resume) *resume = 0;
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetUserModalsGet(LPCWSTR serverName, DWORD level, LPBYTE* buffer) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
        if (level == 0) {
            // The settings are in days and the answer is in seconds: the default of 42 days gives
            // 42 * 86400 = 3628800.
            auto days = [](const char* key, const char* fallback) {
                return static_cast<DWORD>(std::stoul(machine::config(key, fallback)) * 86400UL);
            };
            NetBuffer<USER_MODALS_INFO_0> out(1, 0);
            out[0].usrmod0_min_passwd_len = static_cast<DWORD>(std::stoul(machine::config("password_min_length", "7")));
            out[0].usrmod0_max_passwd_age = days("password_max_age_days", "42");
            out[0].usrmod0_min_passwd_age = days("password_min_age_days", "1");
            out[0].usrmod0_force_logoff = 0xFFFFFFFF;
            out[0].usrmod0_password_hist_len =
                static_cast<DWORD>(std::stoul(machine::config("password_history_length", "24")));
            *buffer = out.release();
            return NERR_Success;
        }
        if (level != 2) return kInvalidLevel;
        std::wstring name = computerName();
        Sid domain = accountDomainSid();
        // One record followed by the computer name and the account domain's SID, both counted
        // before the block is made. The SID is the one userSid builds on, so a caller can derive
        // users' SIDs from it.
        NetBuffer<USER_MODALS_INFO_2> out(
            1, NetBuffer<USER_MODALS_INFO_2>::textBytes(name) + NetBuffer<USER_MODALS_INFO_2>::sidBytes(domain));
        out[0].usrmod2_domain_name = out.text(name);
        out[0].usrmod2_domain_id = out.sid(domain);
        *buffer = out.release();
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetGetJoinInformation(LPCWSTR serverName, LPWSTR* name, PNETSETUP_JOIN_STATUS status) {
    return netCall(serverName, [&]() -> NET_API_STATUS {
        if (name == nullptr || status == nullptr) return ERROR_INVALID_PARAMETER;
        std::wstring domain = platform::fromUtf8(machine::config("domain_name", "WORKGROUP"));
        // With no records the text starts at the very beginning of the block, so the block's
        // address is also the string's address and the caller can free it with NetApiBufferFree.
        NetBuffer<wchar_t> out(0, NetBuffer<wchar_t>::textBytes(domain));
        out.text(domain);
        *name = reinterpret_cast<LPWSTR>(out.release());
        *status = machine::config("domain_joined") == "1" ? NetSetupDomainName : NetSetupWorkgroupName;
        return NERR_Success;
    });
}

NET_API_STATUS WINAPI NetApiBufferFree(LPVOID buffer) {
    // Matches the calloc in NetBuffer; free accepts null, so a caller may pass a pointer that was
    // never filled.
    std::free(buffer);
    return NERR_Success;
}

BOOL WINAPI LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD, HANDLE* token) {
    if (user == nullptr || token == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    return guarded<BOOL>(FALSE, [&] {
        // A missing password counts as an empty one.
        const std::wstring typed = password ? password : L"";
        // Every refusal costs what checking a stored password costs: the time taken must not
        // tell which names are accounts, nor which accounts have a password.
        if (domain && *domain && std::wstring(domain) != L"." && !platform::equalsNoCase(domain, computerName())) {
            spendPasswordCheck(typed);
            return fail(FALSE, ERROR_LOGON_FAILURE);
        }
        Accounts accounts = readAccounts();
        // Looks up the bare name, as the domain comes in its own argument and has been checked
        // above.
        const User* found = accounts.findUser(user);
        if (!found) {
            spendPasswordCheck(typed);
            return fail(FALSE, ERROR_LOGON_FAILURE);
        }
        // The password is checked before the account's restrictions, so the more telling codes
        // below reach only a caller who gave the right password; others get the same
        // ERROR_LOGON_FAILURE as for an unknown name.
        if (!passwordMatches(found->passwordHash, typed)) return fail(FALSE, ERROR_LOGON_FAILURE);
        // As Windows does by default, an account without a password logs on at the console only,
        // never over the network.
        if (found->passwordHash.empty() && logonType == LOGON32_LOGON_NETWORK)
            return fail(FALSE, ERROR_ACCOUNT_RESTRICTION);
        // Tested last, so a disabled account gets its own code and no token handle is made for it.
        if (found->flags & UF_ACCOUNTDISABLE) return fail(FALSE, ERROR_ACCOUNT_DISABLED);
        *token = newTokenHandle(tokenForUser(userSid(*found), accounts), TOKEN_ALL_ACCESS);
        return TRUE;
    });
}
