/*
 * Reads and writes the owner, group and DACL of named objects through GetNamedSecurityInfoW and
 * SetNamedSecurityInfoW. The reading functions copy what they need out of the descriptor Windows
 * allocates before it is released. Both DACL setters go through writeDacl, which takes ownership
 * and writes again when access is denied; owner changes end in writeOwner, after the privileges
 * the token holds have been enabled. onlyAdministratorsMayChange builds on the reading side and
 * turns its exceptions into a refusal with a reason.
 */
#include "system/object_security.h"

#include "system/privileges.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

// A descriptor handed out by GetNamedSecurityInfoW, released on every path.
struct LocalHolder {
    // The owner, group and DACL pointers that GetNamedSecurityInfoW returns point into this one
    // block, so they are valid only while the holder lives and must be copied before it goes out
    // of scope.
    PSECURITY_DESCRIPTOR memory = nullptr;
    ~LocalHolder() {
        if (memory) LocalFree(memory);
    }
};

// Without the privilege this does nothing, and the write that follows decides whether the token's
// ordinary rights are enough.
void enableWhenHeld(const wchar_t* privilege) {
    if (hasPrivilege(privilege)) enablePrivilege(privilege);
}

void writeDacl(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl, SECURITY_INFORMATION protection) {
    AclBuffer clean = aclWithoutOrphanedAces(acl);
    // SetNamedSecurityInfoW takes the name as a non-const pointer, hence the copy.
    std::wstring writable = name;
    DWORD result = SetNamedSecurityInfoW(writable.data(), type, DACL_SECURITY_INFORMATION | protection, nullptr,
                                         nullptr, clean.get(), nullptr);
    // An owner may normally rewrite the DACL whatever its entries say, so taking ownership can
    // make the second write succeed. A failure to take it raises from here with the owner message.
    // Ownership is not given back afterwards, even when the second write fails.
    if (result == ERROR_ACCESS_DENIED) {
        takeObjectOwnership(name, type);
        result = SetNamedSecurityInfoW(writable.data(), type, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                                       clean.get(), nullptr);
    }
    if (result != ERROR_SUCCESS)
        throwWin32Error(L"Unable to set the object (%s) security info", result, stripLongPathPrefix(name).c_str());
}

void writeOwner(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid) {
    std::wstring writable = name;
    DWORD result =
        SetNamedSecurityInfoW(writable.data(), type, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS)
        throwWin32Error(L"Unable to set the object (%s) owner", result, stripLongPathPrefix(name).c_str());
}

}  // namespace

std::wstring stripLongPathPrefix(const std::wstring& path) {
    // Searching backwards from position 0 tests the start of the text alone: "\\?\C:\data" loses
    // its four characters and becomes "C:\data".
    return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

void getObjectSecurity(const std::wstring& name, SE_OBJECT_TYPE type, AclBuffer& dacl, AccountSid& owner,
                       AccountSid& group) {
    PSID ownerSid = nullptr, groupSid = nullptr;
    PACL heldDacl = nullptr;
    LocalHolder descriptor;
    DWORD result = GetNamedSecurityInfoW(
        name.c_str(), type, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &ownerSid, &groupSid, &heldDacl, nullptr, &descriptor.memory);
    if (result != ERROR_SUCCESS)
        throwWin32Error(L"Unable to get the object (%s) security info", result, stripLongPathPrefix(name).c_str());
    if (ownerSid)
        owner.assign(ownerSid);
    else
        owner = AccountSid::administrators();
    if (groupSid)
        group.assign(groupSid);
    else
        group = AccountSid::administrators();
    // A null DACL grants everyone full access, whereas an empty one grants nobody any. The
    // explicit list keeps that difference for callers, which read entries and never see a null.
    if (heldDacl == nullptr) {
        dacl = everyoneFullControlAcl();
        return;
    }
    AclBuffer copy;
    copy.assign(heldDacl);
    dacl.assign(copy.get());
}

AccountSid getObjectOwner(const std::wstring& name, SE_OBJECT_TYPE type) {
    PSID ownerSid = nullptr;
    LocalHolder descriptor;
    DWORD result = GetNamedSecurityInfoW(name.c_str(), type, OWNER_SECURITY_INFORMATION, &ownerSid, nullptr, nullptr,
                                         nullptr, &descriptor.memory);
    if (result != ERROR_SUCCESS)
        throwWin32Error(L"Unable to get the object (%s) security info", result, stripLongPathPrefix(name).c_str());
    if (ownerSid == nullptr) return AccountSid::administrators();
    AccountSid owner;
    owner.assign(ownerSid);
    return owner;
}

AclBuffer getObjectDacl(const std::wstring& name, SE_OBJECT_TYPE type) {
    PACL heldDacl = nullptr;
    LocalHolder descriptor;
    DWORD result = GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &heldDacl,
                                         nullptr, &descriptor.memory);
    if (result != ERROR_SUCCESS)
        throwWin32Error(L"Unable to get the object (%s) security info", result, stripLongPathPrefix(name).c_str());
    if (heldDacl == nullptr) return everyoneFullControlAcl();
    AclBuffer copy;
    copy.assign(heldDacl);
    return copy;
}

void setObjectOwner(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid) {
    enableWhenHeld(L"SeRestorePrivilege");
    writeOwner(name, type, sid);
}

void setObjectGroup(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid) {
    std::wstring writable = name;
    DWORD result =
        SetNamedSecurityInfoW(writable.data(), type, GROUP_SECURITY_INFORMATION, nullptr, sid, nullptr, nullptr);
    if (result != ERROR_SUCCESS)
        throwWin32Error(L"Unable to set the object (%s) group", result, stripLongPathPrefix(name).c_str());
}

void setObjectDacl(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl) {
    writeDacl(name, type, acl, UNPROTECTED_DACL_SECURITY_INFORMATION);
}

void setObjectDaclProtected(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl) {
    writeDacl(name, type, acl, PROTECTED_DACL_SECURITY_INFORMATION);
}

void takeObjectOwnership(const std::wstring& name, SE_OBJECT_TYPE type) {
    enableWhenHeld(L"SeTakeOwnershipPrivilege");
    AccountSid owner;
    // The token's default owner may be a group, such as Administrators, rather than the user's own
    // account.
    owner.assignTokenOwner(GetCurrentProcess());
    // Goes to writeOwner directly, not through setObjectOwner, because giving the object to the
    // token's own default owner needs no SeRestorePrivilege.
    writeOwner(name, type, owner.sid());
}

void takeObjectOwnershipFor(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid) {
    enableWhenHeld(L"SeTakeOwnershipPrivilege");
    setObjectOwner(name, type, sid);
}

namespace {

// Rights that let an account change a file, its list or its owner, or put another in its place.
constexpr DWORD kChangingRights =
    GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;

// Compares the SIDs themselves, not memberships: a user who belongs to Administrators but is named
// by their own account does not count.
bool isAdministratorsOrSystem(PSID sid) {
    return sameSid(sid, AccountSid::administrators().sid()) || sameSid(sid, AccountSid::localSystem().sid());
}

}  // namespace

bool onlyAdministratorsMayChange(const std::wstring& name, std::wstring& who) {
    AclBuffer dacl;
    AccountSid owner, group;
    try {
        getObjectSecurity(name, SE_FILE_OBJECT, dacl, owner, group);
        // The owner comes first because an owner can normally rewrite the DACL, so the entries
        // alone would prove nothing.
        if (!isAdministratorsOrSystem(owner.sid())) {
            who = owner.getFullName() + L" (its owner)";
            return false;
        }
        for (DWORD index = 0; index < dacl.aceCount(); ++index) {
            AceBuffer ace = dacl.getAce(static_cast<int>(index));
            // Inherit-only entries concern children, not this object. Denying entries are passed
            // over, so an account that is both denied and allowed still counts as able to change
            // it.
            bool applies = ace.type() == ACCESS_ALLOWED_ACE_TYPE && !(ace.flags() & INHERIT_ONLY_ACE);
            // One shared bit is enough. Mask 0x1301BF (modify) contains FILE_WRITE_DATA,
            // FILE_APPEND_DATA and DELETE and is refused for other accounts; 0x1200A9 (read and
            // execute) shares no bit and passes.
            if (applies && (ace.mask() & kChangingRights) && !isAdministratorsOrSystem(ace.sid())) {
                AccountSid account;
                account.assign(ace.sid());
                who = account.getFullName();
                return false;
            }
        }
    } catch (const std::exception& failure) {
        // Here `who` carries the text of the failure instead of an account name, so callers should
        // only display it.
        who = wstr(failure.what());
        return false;
    } catch (const vexception& failure) {
        who = failure.text();
        return false;
    }
    // An empty DACL also ends here: it has no entry that grants anything, and the owner has
    // already been checked.
    return true;
}
