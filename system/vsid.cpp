/*
 * Makes, copies and compares SIDs and translates between them and account names. VSID records
 * where its pointer came from, so that its destructor picks the matching way to free it;
 * AccountSid holds only malloc memory and copies whatever the system hands out. The names in
 * AccountSid are a cache: assign clears them, and getName and getDomain fill them through
 * lookupAccountName. lookupAccountSid goes from name to SID, using getDomainName and the domains
 * of two well-known SIDs as prefixes. The machine's domain name is shared by all threads under a
 * mutex until forgetDomainName clears it.
 */
#include "system/vsid.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "system/access_token.h"
#include "system/exception_frame.h"
#include "system/process_state.h"
#include "system/vexception.h"

namespace {

constexpr BYTE kNullAuthority = 0;
constexpr BYTE kWorldAuthority = 1;
constexpr BYTE kNtAuthority = 5;

// The authority is a six-byte big-endian number, so a small value goes in the last byte: 5 gives
// {0, 0, 0, 0, 0, 5}, the 5 in S-1-5-18.
SID_IDENTIFIER_AUTHORITY authorityOf(BYTE value) { return SID_IDENTIFIER_AUTHORITY{{0, 0, 0, 0, 0, value}}; }

// A network-management buffer released on every path.
struct NetBufferHolder {
    LPBYTE buffer = nullptr;
    ~NetBufferHolder() {
        if (buffer) NetApiBufferFree(buffer);
    }
};

// A copy of a valid SID in the C heap. Raises the allocation and copy failures.
PSID heapCopy(PSID sid, const char* copyFailure) {
    // GetLengthSid has a defined result only for a valid SID, which is why assign checks before
    // calling here.
    DWORD length = GetLengthSid(sid);
    PSID copy = std::malloc(length);
    if (copy == nullptr) throwWin32Error("Unable to allocate (%d) bytes", 0, static_cast<int>(length));
    if (!CopySid(length, copy, sid)) {
        // Read before std::free, which may change the last error.
        DWORD code = GetLastError();
        std::free(copy);
        throwWin32Error(copyFailure, code);
    }
    return copy;
}

}  // namespace

// ---- VSID -------------------------------------------------------------------------------------

VSID::VSID(const VSID& other) {
    // Returning here leaves the default members, null and Origin::None, so the destructor has
    // nothing to free.
    if (other.sid_ == nullptr || !IsValidSid(other.sid_)) return;
    DWORD length = GetLengthSid(other.sid_);
    sid_ = std::malloc(length);
    if (sid_ == nullptr) throw vexception::outOfMemory();
    CopySid(length, sid_, other.sid_);
    origin_ = Origin::Heap;
}

VSID::VSID(VSID&& other) noexcept : sid_(other.sid_), origin_(other.origin_) {
    // Without this both holders would free the same SID.
    other.sid_ = nullptr;
    other.origin_ = Origin::None;
}

// The parameter is already a copy or a moved-from source, so the swap cannot fail, self-assignment
// works, and the old SID is freed when `other` is destroyed.
VSID& VSID::operator=(VSID other) noexcept {
    std::swap(sid_, other.sid_);
    std::swap(origin_, other.origin_);
    return *this;
}

// Origin::None frees nothing, which lets copyOf wrap a pointer it does not own.
VSID::~VSID() {
    if (origin_ == Origin::System) FreeSid(sid_);
    if (origin_ == Origin::Heap) std::free(sid_);
}

VSID VSID::copyOf(PSID sid) {
    VSID borrowed(sid, Origin::None);
    // The explicit copy matters: returning `borrowed` itself would pass on the caller's pointer
    // instead of a heap copy.
    return VSID(borrowed);
}

// `count` says how many of the sub-authorities are used: admins passes 2 with 32 and 544 for
// S-1-5-32-544, while everyone passes 1 and its second value is ignored.
VSID VSID::allocated(BYTE authority, BYTE count, DWORD first, DWORD second, const char* function) {
    SID_IDENTIFIER_AUTHORITY identifier = authorityOf(authority);
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&identifier, count, first, second, 0, 0, 0, 0, 0, 0, &sid))
        throwOsError(L"AllocateAndInitializeSid", GetLastError(), frameOf(function, __LINE__));
    return VSID(sid, Origin::System);
}

VSID VSID::admins() {
    return allocated(kNtAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, "VSID::admins");
}
VSID VSID::everyone() { return allocated(kWorldAuthority, 1, SECURITY_WORLD_RID, 0, "VSID::everyone"); }
VSID VSID::system() { return allocated(kNtAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, "VSID::system"); }

std::wstring VSID::findAccount(PSID sid, std::wstring* domain) {
    std::vector<wchar_t> name(MAX_PATH), domainName(MAX_PATH);
    DWORD nameSize = MAX_PATH, domainSize = MAX_PATH;
    SID_NAME_USE use;
    BOOL found = LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domainName.data(), &domainSize, &use);
    // The failed call has put the needed lengths, terminators included, in both sizes, so one
    // retry with buffers of that size is enough.
    if (!found && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        name.resize(nameSize);
        domainName.resize(domainSize);
        found = LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domainName.data(), &domainSize, &use);
    }
    if (!found) throwOsError(L"LookupAccountName", GetLastError(), frameOf("VSID::findAccount", __LINE__));
    if (domain) *domain = domainName.data();
    return name.data();
}

bool VSID::isGroupMember(const std::wstring& group, const std::wstring& user) {
    NetBufferHolder groups;
    DWORD read = 0, total = 0;
    NET_API_STATUS status =
        NetUserGetLocalGroups(nullptr, user.c_str(), 0, 0, &groups.buffer, MAX_PREFERRED_LENGTH, &read, &total);
    if (status == NERR_UserNotFound) return false;
    // The network call returns its error directly, so `status` is raised and not GetLastError.
    if (status != NERR_Success)
        throwOsError(L"NetUserGetLocalGroups(" + user + L", " + group + L")", status,
                     frameOf("VSID::isGroupMember", __LINE__));
    const auto* names = reinterpret_cast<const LOCALGROUP_USERS_INFO_0*>(groups.buffer);
    for (DWORD i = 0; i < read; ++i)
        if (group == names[i].lgrui0_name) return true;
    return false;
}

// ---- AccountSid -------------------------------------------------------------------------------

AccountSid::AccountSid(const SID_IDENTIFIER_AUTHORITY& authority, const std::vector<DWORD>& subAuthorities) {
    SID_IDENTIFIER_AUTHORITY identifier = authority;
    PSID made = nullptr;
    // Only the number of sub-authorities counts here; the zeros are placeholders that the loop
    // below overwrites. More than 8 makes the call fail.
    if (!AllocateAndInitializeSid(&identifier, static_cast<BYTE>(subAuthorities.size()), 0, 0, 0, 0, 0, 0, 0, 0, &made))
        throwWin32Error("Unable to allocate and initialize sid", GetLastError());
    // FreeSid must release this one even if assign throws; assign keeps a malloc copy because
    // release uses std::free.
    std::unique_ptr<void, PVOID (*)(PSID)> hold(made, FreeSid);
    for (size_t i = 0; i < subAuthorities.size(); ++i)
        *GetSidSubAuthority(made, static_cast<DWORD>(i)) = subAuthorities[i];
    assign(made);
}

AccountSid::AccountSid(const wchar_t* server, DWORD rid) {
    NetBufferHolder modals;
    NET_API_STATUS status = NetUserModalsGet(server, 2, &modals.buffer);
    if (status != NERR_Success) throwWin32Error(L"Unable to get the domain (%s) SID", status, server ? server : L"");
    PSID domain = reinterpret_cast<USER_MODALS_INFO_2*>(modals.buffer)->usrmod2_domain_id;
    BYTE count = *GetSidSubAuthorityCount(domain);
    // Room for one more sub-authority than the domain has. For S-1-5-21-a-b-c the count is 4, so
    // the new SID has 5 and `rid` goes to index 4. CopySid also copies the old count, so the count
    // is raised only after it.
    DWORD length = GetSidLengthRequired(static_cast<BYTE>(count + 1));
    PSID sid = std::malloc(length);
    if (sid == nullptr) throwWin32Error("Unable to allocate (%d) bytes", 0, static_cast<int>(length));
    if (!CopySid(length, sid, domain)) {
        DWORD code = GetLastError();
        std::free(sid);
        throwWin32Error("Unable to copy domain sid", code);
    }
    *GetSidSubAuthorityCount(sid) = static_cast<UCHAR>(count + 1);
    *GetSidSubAuthority(sid, count) = rid;
    // Stored last: a constructor that throws runs no destructor, so the failure path above has to
    // free the memory itself.
    sid_ = sid;
}

AccountSid::AccountSid(const AccountSid& other) : name_(other.name_), domain_(other.domain_), use_(other.use_) {
    if (other.sid_) sid_ = heapCopy(other.sid_, "Unable to copy sid");
}

AccountSid& AccountSid::operator=(const AccountSid& other) {
    // Needed because assign frees the held SID before copying, which on self-assignment would be
    // the source.
    if (this == &other) return *this;
    assign(other.sid_);
    // After assign, which clears the names and the use.
    name_ = other.name_;
    domain_ = other.domain_;
    use_ = other.use_;
    return *this;
}

AccountSid::~AccountSid() {
    release();
    name_.clear();
    domain_.clear();
}

void AccountSid::release() {
    std::free(sid_);
    // assign may throw after this, and the destructor then calls release again; freeing null does
    // nothing.
    sid_ = nullptr;
}

AccountSid AccountSid::administrators() {
    return AccountSid(authorityOf(kNtAuthority), {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
}
AccountSid AccountSid::everyone() { return AccountSid(authorityOf(kWorldAuthority), {SECURITY_WORLD_RID}); }
AccountSid AccountSid::localSystem() { return AccountSid(authorityOf(kNtAuthority), {SECURITY_LOCAL_SYSTEM_RID}); }
AccountSid AccountSid::nullSid() { return AccountSid(authorityOf(kNullAuthority), {SECURITY_NULL_RID}); }
AccountSid AccountSid::localAdministrator() { return AccountSid(nullptr, DOMAIN_USER_RID_ADMIN); }

// `sid` must not point to this object's own SID, since release frees that before the copy is made.
void AccountSid::assign(PSID sid) {
    release();
    use_ = SidTypeUnknown;
    // The names belonged to the old SID.
    name_.clear();
    domain_.clear();
    if (sid == nullptr) return;
    if (!IsValidSid(sid)) throwWin32Error("Invalid sid", GetLastError());
    sid_ = heapCopy(sid, "Unable to copy sid");
}

void AccountSid::assignTokenSid(HANDLE process, TOKEN_INFORMATION_CLASS kind) {
    AccessToken token = AccessToken::ofProcess(process, TOKEN_READ);
    HeapPtr<void> information = token.information(kind);
    // The SID lies inside `information`, so it is copied before that buffer goes. Any kind but
    // TokenUser is read as TOKEN_OWNER, so callers may pass only those two.
    assign(kind == TokenUser ? static_cast<TOKEN_USER*>(information.get())->User.Sid
                             : static_cast<TOKEN_OWNER*>(information.get())->Owner);
}

void AccountSid::assignTokenUser(HANDLE process) { assignTokenSid(process, TokenUser); }
void AccountSid::assignTokenOwner(HANDLE process) { assignTokenSid(process, TokenOwner); }

bool AccountSid::lookupAccountSid(const std::wstring& domain, const std::wstring& name, bool raiseOnFailure) {
    release();
    // All prefixes are worked out before the first try, so a failure to get one raises even when
    // raiseOnFailure is clear. With an empty domain, Administrators is tried under the machine's
    // domain name first and then found under the built-in domain.
    const std::wstring prefixes[] = {domain.empty() ? getDomainName() : domain, builtinDomainName(),
                                     ntAuthorityDomainName()};
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    std::vector<wchar_t> domainName(256);
    SID_NAME_USE use = SidTypeUnknown;
    bool found = false;
    for (const std::wstring& prefix : prefixes) {
        std::wstring qualified = prefix.empty() ? name : prefix + L"\\" + name;
        // Reset on each round, because the call overwrites both sizes.
        DWORD sidSize = static_cast<DWORD>(sid.size()), domainSize = static_cast<DWORD>(domainName.size());
        if (LookupAccountNameW(nullptr, qualified.c_str(), sid.data(), &sidSize, domainName.data(), &domainSize,
                               &use)) {
            found = true;
            break;
        }
        // Any other error, not just an unknown name, moves on to the next prefix.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) continue;
        if (sidSize > sid.size()) sid.resize(sidSize);
        if (domainSize > domainName.size()) domainName.resize(domainSize);
        // A failure with large enough buffers raises whatever raiseOnFailure says.
        if (!LookupAccountNameW(nullptr, qualified.c_str(), sid.data(), &sidSize, domainName.data(), &domainSize, &use))
            throwWin32Error(L"Unable to lookup SID for name %s", GetLastError(), name.c_str());
        found = true;
        break;
    }
    if (!found) {
        if (raiseOnFailure) throwWin32Error(L"Unable to lookup SID for name %s", ERROR_NONE_MAPPED, name.c_str());
        return false;
    }
    assign(sid.data());
    // The domain the system reported, which need not be the prefix that was tried. These three are
    // set after assign because it clears them.
    domain_ = domainName.data();
    name_ = name;
    use_ = use;
    return true;
}

void AccountSid::lookupAccountName(const wchar_t* systemName) {
    if (sid_ == nullptr) throwWin32Error("Unable to lookup name for SID", ERROR_NONE_MAPPED);
    std::vector<wchar_t> name(32), domain(32);
    DWORD nameSize = 32, domainSize = 32;
    BOOL found = LookupAccountSidW(systemName, sid_, name.data(), &nameSize, domain.data(), &domainSize, &use_);
    if (!found && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        name.resize(nameSize);
        domain.resize(domainSize);
        found = LookupAccountSidW(systemName, sid_, name.data(), &nameSize, domain.data(), &domainSize, &use_);
    }
    // Whatever the system said, the caller learns that the SID could not be named.
    if (!found) throwWin32Error("Unable to lookup name for SID", ERROR_NONE_MAPPED);
    name_ = name.data();
    domain_ = domain.data();
}

std::wstring AccountSid::getName() {
    // An empty name means not looked up yet; one look-up fills name, domain and use together.
    if (name_.empty()) lookupAccountName(nullptr);
    return name_;
}

std::wstring AccountSid::getDomain() {
    // An account whose domain is empty, such as Everyone, is looked up again on each call.
    if (domain_.empty()) lookupAccountName(nullptr);
    return domain_;
}

// isMapped comes first because getDomain and getName raise for a SID without an account.
std::wstring AccountSid::getFullName() { return isMapped() ? getDomain() + L"\\" + getName() : toString(); }

bool AccountSid::isMapped() const {
    if (sid_ == nullptr) return false;
    wchar_t name[32], domain[32];
    DWORD nameSize = 32, domainSize = 32;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid_, name, &nameSize, domain, &domainSize, &use)) return true;
    // A name too long for the 32-character buffers fails with ERROR_INSUFFICIENT_BUFFER, which
    // still proves that an account exists, so it counts as mapped.
    return GetLastError() != ERROR_NONE_MAPPED;
}

std::wstring AccountSid::toString() const {
    LPWSTR text = nullptr;
    if (sid_ == nullptr || !ConvertSidToStringSidW(sid_, &text))
        throwWin32Error("Unable to convert a SID to it's string form", GetLastError());
    std::wstring result(text);
    // ConvertSidToStringSidW allocates the text with LocalAlloc, so LocalFree must release it.
    LocalFree(text);
    return result;
}

// Asked of the system through a fixed SID because these domain names differ with the language of
// Windows.
std::wstring AccountSid::builtinDomainName() { return administrators().getDomain(); }
std::wstring AccountSid::ntAuthorityDomainName() { return localSystem().getDomain(); }

// ---- the machine's domain name ----------------------------------------------------------------

namespace {

std::mutex& domainNameMutex() {
    static std::mutex* mutex = new std::mutex;  // lives until the process ends
    return *mutex;
}

// Empty means not asked yet. Touch it only while holding domainNameMutex().
std::wstring keptDomainName;

}  // namespace

std::wstring getDomainName() {
    // Held during the network call too, so threads arriving together wait for one answer. If the
    // call fails the name stays empty and the next caller asks again.
    std::lock_guard<std::mutex> hold(domainNameMutex());
    if (keptDomainName.empty()) {
        NetBufferHolder modals;
        NET_API_STATUS status = NetUserModalsGet(nullptr, 2, &modals.buffer);
        if (status != NERR_Success) throwWin32Error("Unable to get domain name", status);
        keptDomainName = reinterpret_cast<USER_MODALS_INFO_2*>(modals.buffer)->usrmod2_domain_name;
    }
    return keptDomainName;
}

namespace {

// Must not be called with the mutex held, as std::mutex is not recursive.
void forgetDomainName() {
    std::lock_guard<std::mutex> hold(domainNameMutex());
    keptDomainName.clear();
}

const ProcessStateReset domainNameReset(ResetLayer::system, "domain name", &forgetDomainName);

}  // namespace

bool sameSid(PSID first, PSID second) {
    // Null is tested first because EqualSid needs two valid SIDs; two empty holders therefore
    // compare as different.
    return first != nullptr && second != nullptr && EqualSid(first, second) != FALSE;
}
