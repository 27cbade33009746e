// Access tokens of the emulated machine: the process's token (machine.conf "user_name", by
// default the local Administrator), the impersonation token of each thread, and the tokens
// LogonUserW makes. Used by platform/ only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/security/security_store.h"

namespace secstore {

struct Token {
    Sid user;
    std::vector<std::pair<Sid, DWORD>> groups;  // SID and SE_GROUP_* attributes
    std::vector<LUID_AND_ATTRIBUTES> privileges;
    Sid owner;         // the default owner of new objects
    Sid primaryGroup;  // the default group of new objects

    // True when `sid` is the user or an enabled group.
    bool holds(const Sid& sid) const;
    // True when `sid` may be made an object's owner by this token without SeRestorePrivilege:
    // the user, or a group with SE_GROUP_OWNER.
    bool mayOwn(const Sid& sid) const;
    bool privilegeEnabled(const wchar_t* name) const;
};

// True when `token` is granted every right of `desired` on an object of `owner` whose DACL is
// `dacl` (`nullDacl`: everyone may do everything), generic rights mapped by `mapping`. Owners hold
// READ_CONTROL and WRITE_DAC, an enabled SeTakeOwnershipPrivilege or SeRestorePrivilege gives
// WRITE_OWNER; the entries count in their order, and a deny entry of a right still wanted refuses.
bool accessGranted(const Token& token, const Sid& owner, bool nullDacl, const std::vector<Ace>& dacl,
                   ACCESS_MASK desired, const GENERIC_MAPPING& mapping);

// The DACL a kernel object made without one gets from the token of its creator: the default
// owner and LocalSystem may do everything.
std::vector<Ace> defaultObjectDacl(const Token& token);

// The token of a user (or of a well-known account such as LocalSystem): its groups from the
// local groups that hold it, the administrator privileges (disabled until enabled) for members
// of Administrators.
std::shared_ptr<Token> tokenForUser(const Sid& user, const Accounts& accounts);
// The token of this process; one per machine root, shared by every handle to it.
std::shared_ptr<Token> processToken();
// The token the calling thread acts with: its impersonation token, else the process's.
std::shared_ptr<Token> effectiveToken();
// A new handle to a token with the given access rights.
HANDLE newTokenHandle(std::shared_ptr<Token> token, DWORD access);
// The identifier of a privilege name (any case); 0 when there is none.
DWORD privilegeValue(const std::wstring& name);
// Serialises changes to tokens shared between threads.
std::mutex& tokenMutex();

}  // namespace secstore
