// Access control lists and security descriptors on their Windows binary layouts.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/machine/host_errors.h"
#include "platform/security/security_store.h"

using platform::fail;
using platform::guarded;
using platform::Win32Failure;
using secstore::Ace;
using secstore::Sid;

namespace {

// Builds, checks and edits access control lists and security descriptors in place, in the caller's
// own memory. The list calls run validAcl first, because aceOffset then walks from ACE to ACE by
// their stored sizes and trusts them. SetEntriesInAclW instead unpacks the old list into Ace
// values, lets applyGrant change them entry by entry, sorts them into canonical rank and packs the
// result into new memory. The descriptor calls go through validDescriptor and selfRelative, since
// owner, group and DACL are held as pointers in one form and as offsets in the other. Nothing is
// kept between calls.
constexpr DWORD kAllottedSpaceExceeded = ERROR_ALLOTTED_SPACE_EXCEEDED;

BYTE* aclStart(PACL acl) { return reinterpret_cast<BYTE*>(acl); }

// The byte offset of ACE `index` (the count gives the end of the ACEs); assumes a valid ACL.
DWORD aceOffset(PACL acl, DWORD index) {
    // With ACEs of 20 and 24 bytes behind the 8-byte header, index 0 gives 8, index 1 gives 28,
    // and index 2, the count, gives 52, which is where the next ACE would be appended.
    DWORD offset = sizeof(ACL);
    for (DWORD i = 0; i < index; ++i) offset += reinterpret_cast<ACE_HEADER*>(aclStart(acl) + offset)->AceSize;
    return offset;
}

// True when the ACEs of `bytes` (`length` long) each have a plausible size and fill it exactly.
bool wellFormedAces(const BYTE* bytes, DWORD length, DWORD* count) {
    // Sizes of 20 and 24 in a length of 44 give a count of 2. With a length of 42 only 22 bytes
    // remain for the second ACE, so the list is refused.
    DWORD offset = 0, found = 0;
    while (offset < length) {
        if (length - offset < sizeof(ACE_HEADER)) return false;
        WORD size = reinterpret_cast<const ACE_HEADER*>(bytes + offset)->AceSize;
        // The lower bound also makes the loop end: a size of 0 would never advance the offset.
        // Comparing with what remains, rather than adding to the offset, avoids overflow.
        if (size < sizeof(ACE_HEADER) || size % 4 != 0 || size > length - offset) return false;
        offset += size;
        ++found;
    }
    if (count) *count = found;
    return true;
}

// Walks exactly AceCount entries and requires each to lie within AclSize. Unlike wellFormedAces it
// accepts unused space behind the last ACE, which is what the adding calls fill.
bool validAcl(PACL acl) {
    if (acl == nullptr || acl->AclRevision < ACL_REVISION || acl->AclRevision > ACL_REVISION_DS ||
        acl->AclSize < sizeof(ACL))
        return false;
    DWORD offset = sizeof(ACL);
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        // The offset never passes AclSize, as the header was checked above and each size is
        // checked before it is added, so this subtraction cannot wrap.
        if (acl->AclSize - offset < sizeof(ACE_HEADER)) return false;
        WORD size = reinterpret_cast<ACE_HEADER*>(aclStart(acl) + offset)->AceSize;
        if (size < sizeof(ACE_HEADER) || size > acl->AclSize - offset) return false;
        offset += size;
    }
    return true;
}

// Appends one ACE at the end of the list, whatever its type; it does not sort. All checks come
// before the first write, so a refused call leaves the ACL as it was.
BOOL addBasicAce(PACL acl, DWORD revision, BYTE type, DWORD flags, DWORD mask, PSID sid) {
    if (!validAcl(acl)) return fail(FALSE, ERROR_INVALID_ACL);
    if (!secstore::isValidSid(sid)) return fail(FALSE, ERROR_INVALID_SID);
    if (flags & ~VALID_INHERIT_FLAGS) return fail(FALSE, ERROR_INVALID_FLAGS);
    Ace ace;
    ace.type = type;
    ace.flags = static_cast<BYTE>(flags);
    ace.mask = mask;
    ace.sid = secstore::sidAt(sid);
    auto bytes = ace.bytes();
    DWORD end = aceOffset(acl, acl->AceCount);
    // The ACL is never enlarged: the ACE has to fit between the last one and AclSize. In an ACL of
    // 28 bytes, one ACE of 20 bytes fills the room behind the header and a second is refused.
    if (end + bytes.size() > acl->AclSize) return fail(FALSE, kAllottedSpaceExceeded);
    std::memcpy(aclStart(acl) + end, bytes.data(), bytes.size());
    ++acl->AceCount;
    acl->AclRevision = static_cast<BYTE>(std::max<DWORD>(acl->AclRevision, revision));
    return TRUE;
}

bool selfRelative(PSECURITY_DESCRIPTOR descriptor) {
    return static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_SELF_RELATIVE;
}

// A part of a descriptor in either form: the pointer, or the offset from its start.
void* descriptorPart(PSECURITY_DESCRIPTOR descriptor, size_t absoluteField, size_t relativeField) {
    BYTE* base = static_cast<BYTE*>(descriptor);
    if (selfRelative(descriptor)) {
        // An offset of 0 means the part is absent. An owner offset of 20 gives base + 20, directly
        // behind the self-relative header. The memcpy reads the field without assuming its
        // alignment.
        DWORD offset;
        std::memcpy(&offset, base + relativeField, sizeof offset);
        return offset ? base + offset : nullptr;
    }
    void* pointer;
    std::memcpy(&pointer, base + absoluteField, sizeof pointer);
    return pointer;
}

// Looks at the pointer and the revision only, not at the parts. It has to come before
// selfRelative, which dereferences the descriptor without a null check.
bool validDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    return descriptor != nullptr &&
           static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision == SECURITY_DESCRIPTOR_REVISION;
}

// ---- SetEntriesInAclW -------------------------------------------------------------------------

Sid trusteeSid(const TRUSTEE_W& trustee) {
    if (trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE || trustee.ptstrName == nullptr)
        throw Win32Failure{ERROR_INVALID_PARAMETER};
    // In this form ptstrName is not text but a pointer to a binary SID.
    if (trustee.TrusteeForm == TRUSTEE_IS_SID) {
        if (!secstore::isValidSid(trustee.ptstrName)) throw Win32Failure{ERROR_INVALID_SID};
        return secstore::sidAt(trustee.ptstrName);
    }
    if (trustee.TrusteeForm == TRUSTEE_IS_NAME) {
        auto found = secstore::sidOfAccount(trustee.ptstrName, secstore::readAccounts());
        if (!found) throw Win32Failure{ERROR_NONE_MAPPED};
        return found->first;
    }
    throw Win32Failure{ERROR_INVALID_PARAMETER};
}

// Canonical rank: explicit denied, explicit allowed, inherited denied, inherited allowed.
int rankOf(const Ace& ace) {
    // The ranks run from 0 to 3: an explicit denied ACE gives 0, an inherited allowed one 2 + 1 =
    // 3. Types other than the two denied ones rank with the allowed ones.
    bool denied = ace.type == ACCESS_DENIED_ACE_TYPE || ace.type == ACCESS_DENIED_OBJECT_ACE_TYPE;
    return (ace.flags & INHERITED_ACE ? 2 : 0) + (denied ? 0 : 1);
}

// Selects what SET_ACCESS and REVOKE_ACCESS may take away. Inherited ACEs and types other than
// plain allowed and denied never match, so they survive both modes.
bool explicitAceOf(const Ace& ace, const Sid& sid) {
    bool accessAce = ace.type == ACCESS_ALLOWED_ACE_TYPE || ace.type == ACCESS_DENIED_ACE_TYPE;
    return accessAce && !(ace.flags & INHERITED_ACE) && ace.sid == sid;
}

// Adds rights to the trustee's explicit ACE of that type and flags, or a new ACE in front.
void addRights(std::vector<Ace>& explicitAces, BYTE type, BYTE flags, ACCESS_MASK mask, const Sid& sid) {
    for (auto& ace : explicitAces) {
        // Two grants to one SID with equal flags and masks 0x1 and 0x2 become one ACE with 0x3.
        // Different flags keep them apart, because the rights then reach different children.
        if (ace.type == type && ace.flags == flags && ace.sid == sid) {
            ace.mask |= mask;
            return;
        }
    }
    Ace ace;
    ace.type = type;
    ace.flags = flags;
    ace.mask = mask;
    ace.sid = sid;
    // The position here counts only among the new entries; SetEntriesInAclW puts them ahead of the
    // old ones of equal rank.
    explicitAces.push_back(ace);
}

// Entries are applied in order and see the effect of earlier ones: a grant followed by a revoke
// for the same SID leaves nothing, while the reverse order leaves the grant. The trustee is
// resolved before the mode is looked at, so a bad one fails the call in every mode.
void applyGrant(std::vector<Ace>& fresh, std::vector<Ace>& kept, const EXPLICIT_ACCESS_W& entry) {
    Sid sid = trusteeSid(entry.Trustee);
    // INHERITED_ACE is masked out so that a new entry always counts as explicit, both in rankOf
    // and for a later revoke.
    BYTE flags = static_cast<BYTE>(entry.grfInheritance & (VALID_INHERIT_FLAGS & ~INHERITED_ACE));
    auto dropTrustee = [&](std::vector<Ace>& aces) {
        aces.erase(std::remove_if(aces.begin(), aces.end(), [&](const Ace& ace) { return explicitAceOf(ace, sid); }),
                   aces.end());
    };
    switch (entry.grfAccessMode) {
        case NOT_USED_ACCESS: return;
        case SET_ACCESS:
            // Replaces what the old list gave the trustee; other entries of the same call stay.
            dropTrustee(kept);
            addRights(fresh, ACCESS_ALLOWED_ACE_TYPE, flags, entry.grfAccessPermissions, sid);
            return;
        case GRANT_ACCESS: addRights(fresh, ACCESS_ALLOWED_ACE_TYPE, flags, entry.grfAccessPermissions, sid); return;
        case DENY_ACCESS: addRights(fresh, ACCESS_DENIED_ACE_TYPE, flags, entry.grfAccessPermissions, sid); return;
        case REVOKE_ACCESS:
            // Both lists are cleared, so rights given earlier in the same call go as well as those
            // from the old ACL.
            dropTrustee(fresh);
            dropTrustee(kept);
            return;
        default: throw Win32Failure{ERROR_INVALID_PARAMETER};
    }
}

}  // namespace

// Replaces generic bits by the rights the mapping gives for them and then clears them; specific
// rights already in the mask stay. GENERIC_READ with a GenericRead of 0x120089 becomes 0x120089.
void WINAPI MapGenericMask(PACCESS_MASK mask, PGENERIC_MAPPING mapping) {
    if (*mask & GENERIC_READ) *mask |= mapping->GenericRead;
    if (*mask & GENERIC_WRITE) *mask |= mapping->GenericWrite;
    if (*mask & GENERIC_EXECUTE) *mask |= mapping->GenericExecute;
    if (*mask & GENERIC_ALL) *mask |= mapping->GenericAll;
    *mask &= ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    // AclSize is a 16-bit field, so a longer buffer could not be described.
    if (acl == nullptr || length > 0xFFFF || revision < ACL_REVISION || revision > ACL_REVISION_DS)
        return fail(FALSE, ERROR_INVALID_PARAMETER);
    if (length < sizeof(ACL)) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    std::memset(acl, 0, sizeof(ACL));
    acl->AclRevision = static_cast<BYTE>(revision);
    // Rounds down to a multiple of four, so a length of 30 gives an ACL of 28 bytes. Only the
    // header is cleared; the bytes behind it keep their content.
    acl->AclSize = static_cast<WORD>(length & ~3u);
    return TRUE;
}

BOOL WINAPI IsValidAcl(PACL acl) { return validAcl(acl); }

BOOL WINAPI GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS kind) {
    if (!validAcl(acl)) return fail(FALSE, ERROR_INVALID_ACL);
    if (kind == AclRevisionInformation) {
        if (length < sizeof(ACL_REVISION_INFORMATION)) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        static_cast<ACL_REVISION_INFORMATION*>(information)->AclRevision = acl->AclRevision;
        return TRUE;
    }
    if (kind != AclSizeInformation) return fail(FALSE, ERROR_INVALID_PARAMETER);
    if (length < sizeof(ACL_SIZE_INFORMATION)) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    auto* size = static_cast<ACL_SIZE_INFORMATION*>(information);
    size->AceCount = acl->AceCount;
    // The header counts as used, so an empty ACL reports 8 bytes in use. validAcl keeps this at or
    // below AclSize, so the free size below cannot wrap.
    size->AclBytesInUse = aceOffset(acl, acl->AceCount);
    size->AclBytesFree = acl->AclSize - size->AclBytesInUse;
    return TRUE;
}

// Inserts a run of ready-made ACEs at a position, keeping the caller's order. The run must fill
// `length` exactly, as its ACE count is derived from it.
BOOL WINAPI AddAce(PACL acl, DWORD revision, DWORD start, LPVOID list, DWORD length) {
    if (!validAcl(acl)) return fail(FALSE, ERROR_INVALID_ACL);
    DWORD count = 0;
    if (list == nullptr || !wellFormedAces(static_cast<const BYTE*>(list), length, &count))
        return fail(FALSE, ERROR_INVALID_PARAMETER);
    DWORD end = aceOffset(acl, acl->AceCount);
    if (end + length > acl->AclSize) return fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    // A start beyond the last ACE, such as MAXDWORD, means the end of the list.
    DWORD at = aceOffset(acl, std::min<DWORD>(start, acl->AceCount));
    // Opens the gap before the copy. The ranges may overlap, hence memmove. AceCount is raised
    // only afterwards, since the offsets above depend on the old count.
    std::memmove(aclStart(acl) + at + length, aclStart(acl) + at, end - at);
    std::memcpy(aclStart(acl) + at, list, length);
    acl->AceCount = static_cast<WORD>(acl->AceCount + count);
    // The revision is raised if needed, never lowered, and capped at ACL_REVISION_DS so that
    // validAcl still accepts the list.
    acl->AclRevision = static_cast<BYTE>(std::max<DWORD>(acl->AclRevision, std::min<DWORD>(revision, ACL_REVISION_DS)));
    return TRUE;
}

BOOL WINAPI DeleteAce(PACL acl, DWORD index) {
    if (!validAcl(acl)) return fail(FALSE, ERROR_INVALID_ACL);
    if (index >= acl->AceCount) return fail(FALSE, ERROR_INVALID_PARAMETER);
    // All three offsets are taken before anything moves. For ACEs of 20, 24 and 20 bytes, deleting
    // index 1 gives 28, 52 and 72: the last 20 bytes move down to 28, and the 24 bytes from 48 on
    // are zeroed.
    DWORD at = aceOffset(acl, index), next = aceOffset(acl, index + 1), end = aceOffset(acl, acl->AceCount);
    std::memmove(aclStart(acl) + at, aclStart(acl) + next, end - next);
    std::memset(aclStart(acl) + end - (next - at), 0, next - at);
    --acl->AceCount;
    return TRUE;
}

// Hands out a pointer into the ACL itself, not a copy. It must not be freed, and a later AddAce or
// DeleteAce can leave it pointing at other bytes.
BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID* ace) {
    if (!validAcl(acl)) return fail(FALSE, ERROR_INVALID_ACL);
    if (ace == nullptr || index >= acl->AceCount) return fail(FALSE, ERROR_INVALID_PARAMETER);
    *ace = aclStart(acl) + aceOffset(acl, index);
    return TRUE;
}

// Without the Ex the flags are 0, so the ACE is not passed on to children.
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return addBasicAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}
BOOL WINAPI AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    return addBasicAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}
// The denied ACE also goes to the end, so a caller who wants canonical order has to add it before
// the allowed ones.
BOOL WINAPI AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return addBasicAce(acl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}
BOOL WINAPI AddAccessDeniedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    return addBasicAce(acl, revision, ACCESS_DENIED_ACE_TYPE, flags, mask, sid);
}

// Returns the error code itself instead of FALSE. The old ACL is only read, and `newAcl` is
// written on success alone; the caller then owns that memory and releases it with LocalFree.
DWORD WINAPI SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl) {
    if (newAcl == nullptr || (count > 0 && entries == nullptr)) return ERROR_INVALID_PARAMETER;
    if (oldAcl != nullptr && !validAcl(oldAcl)) return ERROR_INVALID_ACL;
    try {
        std::vector<Ace> kept = oldAcl ? secstore::acesOf(oldAcl) : std::vector<Ace>();
        std::vector<Ace> fresh;
        for (ULONG i = 0; i < count; ++i) applyGrant(fresh, kept, entries[i]);
        // The new entries come first in their rank, the old ones keep their order behind them.
        fresh.insert(fresh.end(), kept.begin(), kept.end());
        // The sort must be stable: within a rank it keeps new entries before old ones and the old
        // ones in their former order. An old explicit denied ACE still moves ahead of a new
        // allowed one.
        std::stable_sort(fresh.begin(), fresh.end(), [](const Ace& a, const Ace& b) { return rankOf(a) < rankOf(b); });
        auto bytes = secstore::aclBytes(fresh);
        void* memory = LocalAlloc(LMEM_FIXED, bytes.size());
        if (memory == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        std::memcpy(memory, bytes.data(), bytes.size());
        *newAcl = static_cast<PACL>(memory);
        return ERROR_SUCCESS;
    } catch (...) {
        // Failures thrown by applyGrant for a bad trustee or mode, or by a failed allocation,
        // become the returned code here, so no exception crosses the API boundary.
        return platform::codeOfCurrentException();
    }
}

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (descriptor == nullptr) return fail(FALSE, ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION) return fail(FALSE, 1305);  // ERROR_UNKNOWN_REVISION
    // Zeroing leaves SE_SELF_RELATIVE clear, which makes this an absolute descriptor without
    // owner, group or DACL, the form the three setters below require.
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) { return validDescriptor(descriptor); }

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
    // A self-relative descriptor has offsets where an absolute one has pointers, so a pointer
    // cannot be stored in it.
    if (!validDescriptor(descriptor) || selfRelative(descriptor)) return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    sd->Control &= ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    // Only the pointer is stored, so the ACL must outlive the descriptor. Present with a null
    // `dacl` differs from not present: both leave the pointer null, but only the first sets
    // SE_DACL_PRESENT.
    sd->Dacl = present ? dacl : nullptr;
    if (present) sd->Control |= SE_DACL_PRESENT;
    if (present && defaulted) sd->Control |= SE_DACL_DEFAULTED;
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
    if (!validDescriptor(descriptor) || selfRelative(descriptor)) return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // The SID is neither checked nor copied and has to stay alive as long as the descriptor is
    // used. A null owner leaves the descriptor without one.
    sd->Owner = owner;
    sd->Control = static_cast<WORD>((sd->Control & ~SE_OWNER_DEFAULTED) | (defaulted ? SE_OWNER_DEFAULTED : 0));
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
    if (!validDescriptor(descriptor) || selfRelative(descriptor)) return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    sd->Group = group;
    // Clears the old flag before setting the new one, so a group set explicitly after a defaulted
    // one no longer counts as defaulted.
    sd->Control = static_cast<WORD>((sd->Control & ~SE_GROUP_DEFAULTED) | (defaulted ? SE_GROUP_DEFAULTED : 0));
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                         SECURITY_DESCRIPTOR_CONTROL bits) {
    // SE_SELF_RELATIVE and SE_DACL_PRESENT are not among these bits. Flipping the former would
    // make descriptorPart read offsets as pointers or the reverse.
    const WORD changeable = 0x0100 | 0x0200 | SE_DACL_AUTO_INHERITED | 0x0800 | SE_DACL_PROTECTED | 0x2000;
    if (!validDescriptor(descriptor)) return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    // Each bit to be set must also be named in `mask`. SE_DACL_PROTECTED in both sets it, in
    // `mask` alone clears it, and in `bits` alone is refused.
    if ((mask & ~changeable) || (bits & ~mask)) return fail(FALSE, ERROR_INVALID_PARAMETER);
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    sd->Control = static_cast<WORD>((sd->Control & ~mask) | bits);
    return TRUE;
}

// Works on both forms, because the revision and control fields lie at the same place in each.
BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, PSECURITY_DESCRIPTOR_CONTROL control,
                                         LPDWORD revision) {
    if (!validDescriptor(descriptor) || control == nullptr || revision == nullptr)
        return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    *control = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control;
    *revision = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision;
    return TRUE;
}

// The returned DACL points into the descriptor or at the ACL it refers to, so the caller does not
// free it. A null result needs `present` to be read: TRUE means a null DACL, FALSE means none was
// given.
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted) {
    if (!validDescriptor(descriptor) || present == nullptr || dacl == nullptr || defaulted == nullptr)
        return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    WORD control = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control;
    *present = (control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *dacl = *present ? static_cast<PACL>(descriptorPart(descriptor, offsetof(SECURITY_DESCRIPTOR, Dacl),
                                                        offsetof(SECURITY_DESCRIPTOR_RELATIVE, Dacl)))
                     : nullptr;
    *defaulted = (control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

// Succeeds with a null owner when the descriptor has none, so callers must test the pointer as
// well as the result.
BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted) {
    if (!validDescriptor(descriptor) || owner == nullptr || defaulted == nullptr)
        return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    *owner =
        descriptorPart(descriptor, offsetof(SECURITY_DESCRIPTOR, Owner), offsetof(SECURITY_DESCRIPTOR_RELATIVE, Owner));
    *defaulted = (static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, LPBOOL defaulted) {
    if (!validDescriptor(descriptor) || group == nullptr || defaulted == nullptr)
        return fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    *group =
        descriptorPart(descriptor, offsetof(SECURITY_DESCRIPTOR, Group), offsetof(SECURITY_DESCRIPTOR_RELATIVE, Group));
    *defaulted = (static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_GROUP_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}
