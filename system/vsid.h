// Owners of Windows security identifiers (SIDs) and the account look-ups built on them.
// `VSID` is the plain holder used for the entries of new security descriptors and for group
// membership; `AccountSid` carries the SID with its account name, domain and kind.
#pragma once

#include <string>
#include <vector>

#include "platform/api/windows.h"

class VSID {
public:
    // An empty holder.
    VSID() = default;
    // A copy of the SID bytes when `other` holds a valid SID, else empty.
    VSID(const VSID& other);
    VSID(VSID&& other) noexcept;
    VSID& operator=(VSID other) noexcept;
    ~VSID();

    // A heap copy of `sid` when it is valid, else an empty holder.
    static VSID copyOf(PSID sid);

    // S-1-5-32-544, S-1-1-0 and S-1-5-18, made by the system. Raise by code through throwOsError
    // ("AllocateAndInitializeSid") when the system cannot make them.
    static VSID admins();
    static VSID everyone();
    static VSID system();

    // The name of the account or group `sid` stands for on the local machine, and its domain in
    // *domain when given. Raises by code through throwOsError ("LookupAccountName").
    static std::wstring findAccount(PSID sid, std::wstring* domain = nullptr);

    // Whether `user` is a direct member of the local group named exactly `group` (case-sensitive);
    // false for an unknown user. Other failures raise by code through throwOsError.
    static bool isGroupMember(const std::wstring& group, const std::wstring& user);

    PSID get() const { return sid_; }
    bool empty() const { return sid_ == nullptr; }

private:
    enum class Origin { None, System, Heap };
    VSID(PSID sid, Origin origin) : sid_(sid), origin_(origin) {}
    static VSID allocated(BYTE authority, BYTE count, DWORD first, DWORD second, const char* function);

    PSID sid_ = nullptr;
    Origin origin_ = Origin::None;
};

// True when both SIDs are valid and equal (EqualSid).
bool sameSid(PSID first, PSID second);

class AccountSid {
public:
    // An empty holder of unknown use.
    AccountSid() = default;
    // The SID of `authority` with the given sub-authorities (1 to 8). Raises "Unable to allocate
    // and initialize sid".
    AccountSid(const SID_IDENTIFIER_AUTHORITY& authority, const std::vector<DWORD>& subAuthorities);
    // The domain SID of `server` (null: the local machine) with `rid` appended. Raises "Unable to
    // get the domain (%s) SID" with the network call's result, "Unable to copy domain sid".
    AccountSid(const wchar_t* server, DWORD rid);
    AccountSid(const AccountSid& other);
    AccountSid& operator=(const AccountSid& other);
    ~AccountSid();

    static AccountSid administrators();
    static AccountSid everyone();
    static AccountSid localSystem();
    static AccountSid nullSid();
    // The local machine's built-in Administrator account (its domain SID + 500).
    static AccountSid localAdministrator();

    // Holds a copy of `sid` (null: nothing); use becomes unknown and the names are forgotten.
    // Raises "Invalid sid" for an invalid SID, leaving the holder empty.
    void assign(PSID sid);
    // The user, or the default owner, of the token of `process` (for the current process the
    // thread's impersonation token first). Raises the token-opening and reading failures.
    void assignTokenUser(HANDLE process);
    void assignTokenOwner(HANDLE process);

    // Makes the holder the SID of the account `name`, trying `domain` (or the machine's domain
    // name), then the built-in domain, then the NT authority. The stored name is `name` as given.
    // Returns false when nothing matched and `raiseOnFailure` is clear; otherwise raises "Unable to
    // lookup SID for name %s".
    bool lookupAccountSid(const std::wstring& domain, const std::wstring& name, bool raiseOnFailure);
    // Fills name, domain and use from the SID. Raises "Unable to lookup name for SID" (1332).
    void lookupAccountName(const wchar_t* systemName = nullptr);

    // The name or domain, looked up on the local machine first when still empty.
    std::wstring getName();
    std::wstring getDomain();
    // domain + "\" + name, or the SID's string form when it maps to no account.
    std::wstring getFullName();
    // False only when the SID names no account (1332).
    bool isMapped() const;
    // "S-1-5-..." Raises "Unable to convert a SID to it's string form".
    std::wstring toString() const;

    // The local names of the built-in domain and of the NT authority.
    static std::wstring builtinDomainName();
    static std::wstring ntAuthorityDomainName();

    PSID sid() const { return sid_; }
    bool empty() const { return sid_ == nullptr; }
    SID_NAME_USE use() const { return use_; }

private:
    void release();
    void assignTokenSid(HANDLE process, TOKEN_INFORMATION_CLASS kind);

    PSID sid_ = nullptr;
    std::wstring name_;
    std::wstring domain_;
    SID_NAME_USE use_ = SidTypeUnknown;
};

// The machine's domain name, asked for once per process. Raises "Unable to get domain name"
// with the network call's result.
std::wstring getDomainName();
