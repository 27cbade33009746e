// The security state of the emulated machine under <root>/security/: accounts and local groups
// ("accounts"), and per-object owners, access lists, protection and attributes ("objects").
// Both are text files read under a shared lock and replaced (temporary file and rename) under an
// exclusive one, so that several processes may use them at once. Used by platform/ only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/win_security.h"
#include "platform/machine/windows_path.h"

namespace secstore {

// A SID in its binary layout.
using Sid = std::vector<BYTE>;

// True when `bytes` (at most `available` bytes readable) start with a well-formed SID.
bool isValidSid(const void* bytes, size_t available = SECURITY_MAX_SID_SIZE);
// The SID at `bytes` (must be valid).
Sid sidAt(const void* bytes);
// A SID from its authority and sub-authorities.
Sid makeSid(std::uint64_t authority, const std::vector<DWORD>& subAuthorities);
// "S-1-5-18"; the authority in hexadecimal when it needs more than 32 bits.
std::wstring sidText(const Sid& sid);
// The SID of "S-1-..." text; nullopt when it is malformed.
std::optional<Sid> parseSidText(const std::wstring& text);
// `sid` with one more sub-authority.
Sid withRid(const Sid& sid, DWORD rid);
// The last sub-authority and the SID without it (false when there is no sub-authority).
bool splitRid(const Sid& sid, Sid& prefix, DWORD& rid);

// Well-known SIDs.
Sid everyoneSid();
Sid systemSid();
Sid creatorOwnerSid();
Sid builtinSid(DWORD rid);  // S-1-5-32-rid
Sid authenticatedUsersSid();
Sid interactiveSid();
// The machine's account domain (machine.conf "domain_sid").
Sid accountDomainSid();
// machine.conf "computer_name".
std::wstring computerName();

// ---- accounts ---------------------------------------------------------------------------------

struct User {
    DWORD rid = 0;
    std::wstring name;
    DWORD flags = UF_NORMAL_ACCOUNT;  // UF_ACCOUNTDISABLE ...
    std::string passwordHash;         // "pbkdf2-sha256$iterations$salt$hash", empty: no password
};

struct Group {
    Sid sid;
    std::wstring name;
    std::vector<Sid> members;  // direct members
};

struct Accounts {
    std::vector<User> users;    // in RID order
    std::vector<Group> groups;  // the local groups (builtin aliases)

    // By name, any case; null when absent.
    User* findUser(const std::wstring& name);
    const User* findUser(const std::wstring& name) const;
    Group* findGroup(const std::wstring& name);
    const Group* findGroup(const std::wstring& name) const;
    const User* userByRid(DWORD rid) const;
    // The next free RID of a new account, from 1000 up.
    DWORD nextRid() const;
    // The local groups that hold `member` directly.
    std::vector<const Group*> groupsOf(const Sid& member) const;
};

// The accounts of a fresh machine: Administrator (500), Guest (501, disabled), the built-in
// local groups with their usual members.
Accounts defaultAccounts();
// Read under the shared lock. Raises Win32Failure when the store cannot be read.
Accounts readAccounts();
// Runs `update` under the exclusive lock and saves when it returns true.
void updateAccounts(const std::function<bool(Accounts&)>& update);

// A salted PBKDF2-HMAC-SHA256 hash of a password (the clear text is never stored).
std::string hashPassword(const std::wstring& password);
// Whether `password` is the one `hash` was made of; an empty hash takes the empty password only.
// Costs one derivation whatever the hash, so the time taken does not tell accounts with a
// password from those without.
bool passwordMatches(const std::string& hash, const std::wstring& password);
// Spends the derivation a password check costs, for a logon refused before any check: an unknown
// account must take as long as a wrong password.
void spendPasswordCheck(const std::wstring& password);

// The account a SID stands for on this machine.
struct AccountName {
    std::wstring domain;
    std::wstring name;
    SID_NAME_USE use = SidTypeUnknown;
};
std::optional<AccountName> accountOfSid(const Sid& sid, const Accounts& accounts);
// The SID of "name" or "DOMAIN\name" (any case), with the account's own name and domain.
std::optional<std::pair<Sid, AccountName>> sidOfAccount(const std::wstring& name, const Accounts& accounts);

// ---- object security --------------------------------------------------------------------------

// One ACE of a stored or computed access list.
struct Ace {
    BYTE type = ACCESS_ALLOWED_ACE_TYPE;
    BYTE flags = 0;
    ACCESS_MASK mask = 0;
    Sid sid;
    bool isObject = false;  // types 5 to 8: the fields below are used
    DWORD objectFlags = 0;
    BYTE objectType[16] = {};           // in the layout only with ACE_OBJECT_TYPE_PRESENT
    BYTE inheritedObjectType[16] = {};  // in the layout only with ACE_INHERITED_OBJECT_TYPE_PRESENT

    std::vector<BYTE> bytes() const;
    // The ACE at `ace`, an object ACE's SID read after the GUIDs its object flags name. Throws
    // Win32Failure ERROR_INVALID_ACL when the ACE's size cannot hold what it names and its SID.
    static Ace parse(const void* ace);
};

// Builds an ACL (revision 2, or 4 when an object ACE is present) of the ACEs, in their order.
std::vector<BYTE> aclBytes(const std::vector<Ace>& aces);
// The ACEs of a valid ACL.
std::vector<Ace> acesOf(const ACL* acl);

// What is stored for one object; what is not stored takes the defaults.
struct ObjectEntry {
    std::optional<Sid> owner;
    std::optional<Sid> group;
    bool hasDacl = false;   // the explicit entries below are set
    bool nullDacl = false;  // everyone may do everything
    bool protectedDacl = false;
    std::vector<Ace> dacl;            // explicit entries
    std::optional<DWORD> attributes;  // FILE_ATTRIBUTE_READONLY, HIDDEN, SYSTEM
};

// The store key of a Windows path: its complete form without a trailing separator, upper-cased.
std::wstring objectKey(const platform::WindowsPath& path);
// Every stored entry, by key (read under the shared lock).
std::map<std::wstring, ObjectEntry> readObjects();
// readObjects without a copy: the entries as last read, which no later change alters (a change
// makes new ones).
std::shared_ptr<const std::map<std::wstring, ObjectEntry>> objectsSnapshot();
// The entries a change may touch: the one of `key`, and with `andBelow` those of every path under it.
struct ObjectScope {
    std::wstring key;
    bool andBelow = false;

    // Whether the entry of `entryKey` lies within this scope.
    bool holds(const std::wstring& entryKey) const;
};
// Runs `update` under the exclusive lock on the stored entries within `scopes`, which it may change,
// add to and remove from, and saves when it returns true; an entry it leaves outside them raises
// std::logic_error. Only these entries are copied and compared, however many the store holds.
void updateObjects(const std::vector<ObjectScope>& scopes,
                   const std::function<bool(std::map<std::wstring, ObjectEntry>&)>& update);

}  // namespace secstore
