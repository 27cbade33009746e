/*
 * Reworks access control lists so that a protected object can be removed, checks whether an object
 * already holds a wanted list, and applies a visitor to a file tree. The list functions work on
 * copies: normalizing merges equivalent entries, denials that would hit this process are dropped,
 * and the grants are then combined with what remains. The check normalizes both lists before
 * comparing them, so differences in layout do not count. The tree walk is a pair of mutually
 * recursive functions, and an optional failure callback decides whether an error ends the walk or
 * is reported and passed over.
 */
#include "system/removal_access.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>

#include "system/error.h"
#include "system/exception_frame.h"
#include "system/file_name.h"
#include "system/log.h"
#include "system/object_security.h"
#include "system/privileges.h"
#include "system/text.h"
#include "system/vexception.h"
#include "system/vsid.h"

namespace {

// Orders map keys by the content of their entries, so two separate buffers with equal bytes are
// one key. The merging in normalizeAcl rests on this.
struct AceOrder {
    bool operator()(const AceBuffer& a, const AceBuffer& b) const { return aceLess(a.get(), b.get()); }
};

void setFlags(AceBuffer& ace, BYTE flags) { static_cast<ACE_HEADER*>(ace.get())->AceFlags = flags; }
// The mask directly follows the 4-byte ACE_HEADER, hence the offset.
void setMask(AceBuffer& ace, ACCESS_MASK mask) { std::memcpy(static_cast<BYTE*>(ace.get()) + 4, &mask, sizeof mask); }

// Generic bits are translated for files only. For other object types GENERIC_READ and the specific
// rights it stands for remain different masks.
ACCESS_MASK maskFor(ACCESS_MASK mask, SE_OBJECT_TYPE type) {
    return type == SE_FILE_OBJECT ? mapGenericFileRights(mask) : mask;
}

bool isDenied(BYTE type) { return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE; }

}  // namespace

// Replaces the generic bits by the file rights they stand for and clears them: GENERIC_READ
// (0x80000000) becomes FILE_GENERIC_READ (0x120089). Specific bits already set are kept.
ACCESS_MASK mapGenericFileRights(ACCESS_MASK mask) {
    GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &files);
    return mask;
}

// A strict ordering over whole entries: first the bytes before the SID (type, flags, size, mask),
// then the SID. Lengths are compared before contents, so the last memcmp never reads beyond the
// shorter SID.
bool aceLess(const void* first, const void* second) {
    const auto* a = static_cast<const BYTE*>(first);
    const auto* b = static_cast<const BYTE*>(second);
    size_t headerA = aceSidOffset(first), headerB = aceSidOffset(second);
    int order = std::memcmp(a, b, std::min(headerA, headerB));
    if (order != 0) return order < 0;
    if (headerA != headerB) return headerA < headerB;
    DWORD lengthA = GetLengthSid(const_cast<BYTE*>(a) + headerA),
          lengthB = GetLengthSid(const_cast<BYTE*>(b) + headerB);
    if (lengthA != lengthB) return lengthA < lengthB;
    return std::memcmp(a + headerA, b + headerB, lengthA) < 0;
}

// Brings a list to a comparable form in two passes: entries equal but for their flags become one,
// then entries equal but for their mask become one. `acl` must not be null, as its count is read
// at once.
AclBuffer normalizeAcl(const ACL* acl, SE_OBJECT_TYPE type) {
    std::map<AceBuffer, BYTE, AceOrder> flagsByAce;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(const_cast<PACL>(acl), i, &raw)) throwWin32Error("Unable to get ACL ACE", GetLastError());
        AceBuffer key = AceBuffer::clone(raw);
        BYTE flags = key.flags();
        // With its flags zeroed and its mask mapped, the key collides with each entry of the same
        // type, rights and SID; the flags travel as the map's value.
        setFlags(key, 0);
        setMask(key, maskFor(key.mask(), type));
        auto [entry, added] = flagsByAce.emplace(std::move(key), flags);
        if (!added) {
            // For example, flags 0x01 (object inherit) and 0x0A (container inherit, inherit-only)
            // give 0x03: the inheritance bits add up, and inherit-only goes because the first
            // entry also applies to the object itself.
            BYTE both = entry->second;
            // Inherit-only survives only when every merged entry had it.
            entry->second = static_cast<BYTE>(((both | flags) & ~INHERIT_ONLY_ACE) | (both & flags & INHERIT_ONLY_ACE));
        }
    }
    AclBuffer merged;
    merged.initEmpty();
    for (const auto& [key, flags] : flagsByAce) {
        // Map keys are const, so the flags are put back into a copy.
        AceBuffer ace = key;
        setFlags(ace, flags);
        merged.addAces(&ace, 1);
    }

    std::map<AceBuffer, ACCESS_MASK, AceOrder> maskByAce;
    for (DWORD i = 0; i < merged.aceCount(); ++i) {
        AceBuffer key = merged.getAce(static_cast<int>(i));
        ACCESS_MASK mask = maskFor(key.mask(), type);
        // The mask must be read before this line clears it. Entries that differ only in rights now
        // share a key, and their masks are combined: 0x1 and 0x2 become 0x3.
        setMask(key, 0);
        maskByAce[std::move(key)] |= mask;
    }
    AclBuffer result;
    result.initEmpty();
    for (const auto& [key, mask] : maskByAce) {
        AceBuffer ace = key;
        setMask(ace, mask);
        // Entries inherited from a parent become explicit ones, so where an entry came from plays
        // no part in a later comparison.
        setFlags(ace, static_cast<BYTE>(ace.flags() & ~INHERITED_ACE));
        result.addAces(&ace, 1);
    }
    return result;
}

// Returns a copy without the entries of `sid`, or without just its denials when `denyOnly` is set;
// `acl` itself is not changed.
AclBuffer removeAcesOfSid(const ACL* acl, PSID sid, bool denyOnly) {
    AclBuffer copy;
    copy.initEmpty();
    copy.assign(acl);
    for (int index = copy.findAceBySid(sid, 0); index != -1; index = copy.findAceBySid(sid, index)) {
        // Only a kept entry advances the index. A deletion moves the later entries down by one, so
        // the same index must be searched again. With deny, allow, deny of one SID, index 0 is
        // deleted, the allow now at 0 is passed over, and the deny now at 1 is deleted.
        if (denyOnly && !isDenied(copy.getAce(index).type())) {
            ++index;
            continue;
        }
        if (!DeleteAce(copy.get(), static_cast<DWORD>(index)))
            throwWin32Error("Unable to delete ACL ACE (%d)", GetLastError(), index);
    }
    return copy;
}

// Drops the denials for each group in the process token, whatever the group's attributes, then for
// the user, the default owner and SYSTEM. A denial left for one of them could override the rights
// granted to another. Allowing entries stay.
AclBuffer removeDenyAcesOfCurrentIdentity(const ACL* acl) {
    AclBuffer current;
    current.initEmpty();
    current.assign(acl);
    HeapPtr<TOKEN_GROUPS> groups = getTokenGroups(GetCurrentProcess());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        current = removeAcesOfSid(current.get(), groups->Groups[i].Sid, true);
    AccountSid user, owner;
    user.assignTokenUser(GetCurrentProcess());
    current = removeAcesOfSid(current.get(), user.sid(), true);
    owner.assignTokenOwner(GetCurrentProcess());
    // The token's owner may be a group such as Administrators rather than the user; when both are
    // the same SID, the pass above has already done the work.
    if (!EqualSid(owner.sid(), user.sid())) current = removeAcesOfSid(current.get(), owner.sid(), true);
    return removeAcesOfSid(current.get(), AccountSid::localSystem().sid(), true);
}

// Ownership comes first because an owner may read and replace the DACL even when its entries
// refuse everything. The later steps depend on that.
void grantAccessForRemoval(const std::wstring& path, SE_OBJECT_TYPE type, ACCESS_MASK rights) {
    takeObjectOwnership(path, type);
    AccountSid owner;
    owner.assignTokenOwner(GetCurrentProcess());
    AccountSid system = AccountSid::localSystem();
    AclBuffer old = getObjectDacl(path, type);
    // The normalized temporary lives until the end of this statement, which keeps the pointer
    // valid during the call. Storing only the pointer for a later statement would leave it
    // dangling.
    AclBuffer kept = removeDenyAcesOfCurrentIdentity(normalizeAcl(old.get(), type).get());
    // Without the inherit-only flag, the grants apply to the object itself as well as to the files
    // and directories below it.
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    AceBuffer grants[] = {AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, inherit, rights, owner.sid()),
                          AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, inherit, rights, system.sid())};
    AclBuffer fresh;
    fresh.initEmpty();
    fresh.addAces(grants, 2);
    AclBuffer final = fresh;
    // Room for the kept entries is reserved before they are merged in.
    final.reserve(kept.get(), nullptr, 0);
    final.mergeAces(kept.get());
    setObjectDaclProtected(path, type, final.get());
}

namespace {

// Whether the descriptor `memory` read with its DACL `held` holds `acl` protected (holdsProtectedDacl).
bool isProtectedDacl(PSECURITY_DESCRIPTOR memory, const ACL* held, SE_OBJECT_TYPE type, const ACL* acl) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // A null DACL means unrestricted access, not an empty list, so it never counts as a match.
    if (held == nullptr || !GetSecurityDescriptorControl(memory, &control, &revision) ||
        !(control & SE_DACL_PROTECTED))
        return false;
    // A list with an entry that cannot be read makes normalizing raise; the answer is then no
    // rather than an error.
    try {
        const AclBuffer found = normalizeAcl(held, type);
        const AclBuffer wanted = normalizeAcl(acl, type);
        // The entries alone: the headers may differ in the room their buffers have.
        const DWORD used = aclBytesInUse(found.get());
        // Equal sizes are established first, so memcmp stays inside both lists. `used` includes
        // the ACL header, which is skipped on both sides and therefore subtracted.
        return found.aceCount() == wanted.aceCount() && used == aclBytesInUse(wanted.get()) &&
               std::memcmp(found.get() + 1, wanted.get() + 1, used - sizeof(ACL)) == 0;
    } catch (const vexception&) {
        return false;
    }
}

}  // namespace

// An object that cannot be read also gives false, so false means "not confirmed" rather than
// "different".
bool holdsProtectedDacl(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl) {
    PACL held = nullptr;
    PSECURITY_DESCRIPTOR memory = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &held, nullptr,
                              &memory) != ERROR_SUCCESS)
        return false;
    // `held` points into this one allocation: it is not freed by itself and is valid only while
    // `descriptor` lives.
    const std::unique_ptr<void, decltype(&LocalFree)> descriptor(memory, &LocalFree);
    return isProtectedDacl(memory, held, type, acl);
}

// The owner matters beside the DACL because an owner can rewrite the list whatever it says. Both
// come from a single read, and SYSTEM counts as well as Administrators.
bool holdsProtectedDaclOfAdministrators(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl) {
    PSID owner = nullptr;
    PACL held = nullptr;
    PSECURITY_DESCRIPTOR memory = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &held, nullptr, &memory) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, decltype(&LocalFree)> descriptor(memory, &LocalFree);
    const bool administrators = owner != nullptr && (EqualSid(owner, AccountSid::administrators().sid()) ||
                                                     EqualSid(owner, AccountSid::localSystem().sid()));
    return administrators && isProtectedDacl(memory, held, type, acl);
}

void setFileAccess(const std::wstring& path, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    if (!SetFileSecurityW(path.c_str(), information, descriptor))
        throwOsError(L"SetFileSecurity(" + path + L")", GetLastError(), frameOf("setFileAccess", __LINE__));
}

namespace {

using TreeVisit = std::function<void(const std::wstring& path, bool isDirectory)>;
using TreeFailure = std::function<void(const std::wstring& path, const std::string& why)>;

// The text of the failure being handled.
std::string caughtFailureText() {
    // Rethrows the current exception to sort it by type, so this may be called only inside a catch
    // block; with no exception in flight, `throw;` ends the process.
    try {
        throw;
    } catch (const vexception& failure) {
        return failure.narrowText();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (const error& failure) {
        return failure.text();
    } catch (...) {
        return "unexpected exception";
    }
}

// False for a name no Windows file can have; the host's file system holds such names.
bool isWindowsName(const std::wstring& name) {
    return std::none_of(name.begin(), name.end(),
                        [](wchar_t c) { return c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr; });
}

// Declared ahead because walkEntry and walkEntries call each other, one level of the tree per
// round.
void walkEntry(const std::wstring& path, bool recurse, const std::wstring& pattern, const TreeVisit& visit,
               const TreeFailure& failed);

// The entries of the directory `path`; with `failed`, each failure is handed over, the listing's
// own included, and the walk goes on.
void walkEntries(const std::wstring& path, bool recurse, const std::wstring& pattern, const TreeVisit& visit,
                 const TreeFailure& failed) {
    VFileFinder finder;
    // The pattern selects directories as well as files, at each level: with "*.txt", a
    // subdirectory named "data" is not entered, whatever it holds.
    for (bool found = finder.first(VFileName::combine(path, pattern)); found; found = finder.next()) {
        const std::wstring& name = finder.fileName();
        // Following these two would lead back to the same directory or out to its parent.
        if (name == L"." || name == L"..") continue;
        if (!isWindowsName(name)) {
            // Combined, "C:x" would name another file: such an entry is never touched.
            const std::wstring entry = path + L"\\" + name;
            if (!failed) throwOsError(L"walkFileTree(" + entry + L")", ERROR_INVALID_NAME, frameOf("walkFileTree", __LINE__));
            failed(entry, "The filename, directory name, or volume label syntax is incorrect.");
            continue;
        }
        const std::wstring entry = VFileName::combine(path, name);
        if (!failed) {
            walkEntry(entry, recurse, pattern, visit, failed);
            continue;
        }
        // Catching per entry lets the siblings after a failed one still be walked.
        try {
            walkEntry(entry, recurse, pattern, visit, failed);
        } catch (...) {
            failed(entry, caughtFailureText());
        }
    }
}

void walkEntry(const std::wstring& path, bool recurse, const std::wstring& pattern, const TreeVisit& visit,
               const TreeFailure& failed) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throwOsError(L"GetFileAttributes(" + path + L")", GetLastError(), frameOf("walkFileTree", __LINE__));
    // Tested before the visit, so a link or junction is neither changed nor entered, and the walk
    // cannot leave the tree through it. This holds for the starting path too.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        LogLine(2) << "Not following the link " << cstr(path);
        return;
    }
    bool isDirectory = attributes & FILE_ATTRIBUTE_DIRECTORY;
    // A directory is visited before it is listed, so access that the visit grants is already in
    // place for the listing.
    visit(path, isDirectory);
    if (!isDirectory || !recurse) return;
    if (!failed) return walkEntries(path, recurse, pattern, visit, failed);
    try {
        walkEntries(path, recurse, pattern, visit, failed);
    } catch (...) {
        // Reached when the listing itself fails; the directory has been visited by then, and the
        // failure is reported under its path.
        failed(path, caughtFailureText());
    }
}

}  // namespace

void walkFileTree(const std::wstring& path, bool recurse, const std::wstring& pattern, const TreeVisit& visit) {
    // The null callback becomes an empty function, which the walk tests for: the first failure
    // then ends it and reaches the caller.
    walkEntry(path, recurse, pattern, visit, nullptr);
}

// Failures below `path` go to `failed`, but reading the attributes of `path` itself or visiting it
// still raises. The pattern is not applied to `path`, and without `recurse` it is the only entry
// visited.
void walkFileTree(const std::wstring& path, bool recurse, const std::wstring& pattern, const TreeVisit& visit,
                  const TreeFailure& failed) {
    walkEntry(path, recurse, pattern, visit, failed);
}

// Replaces only the DACL of each entry, choosing the descriptor by its kind. The first failure
// raises, and entries already visited keep their new DACL.
void setFileAccessTree(const std::wstring& path, PSECURITY_DESCRIPTOR directoryDescriptor,
                       PSECURITY_DESCRIPTOR fileDescriptor, bool recurse, const std::wstring& pattern) {
    walkFileTree(path, recurse, pattern, [&](const std::wstring& entry, bool isDirectory) {
        setFileAccess(entry, DACL_SECURITY_INFORMATION, isDirectory ? directoryDescriptor : fileDescriptor);
    });
}
