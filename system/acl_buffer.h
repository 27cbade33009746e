// Owned buffers of access control entries (ACEs) and lists (ACLs), edited in canonical order:
// explicit denied, explicit denied-object, explicit allowed, explicit allowed-object, then the
// same four inherited. Failures raise through throwWin32Error.
#pragma once

#include <cstddef>

#include "platform/api/windows.h"

class AceBuffer {
public:
    // An empty holder.
    AceBuffer() = default;
    AceBuffer(const AceBuffer& other);
    AceBuffer(AceBuffer&& other) noexcept;
    AceBuffer& operator=(AceBuffer other) noexcept;
    ~AceBuffer();

    // A zero-filled ACE of `type` (0-3 basic, 5-8 object with object flags 0, so no GUID) with a
    // copy of `sid`. Raises "Unsupported ACE type (%d)" for other types, "Unable to copy SID".
    static AceBuffer create(BYTE type, BYTE flags, ACCESS_MASK mask, PSID sid);
    // An object ACE (types 5 to 8 only, else "Not object type ACE") holding only the GUIDs that
    // `objectFlags` names (ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT).
    static AceBuffer createObject(BYTE type, BYTE flags, ACCESS_MASK mask, DWORD objectFlags, const GUID& objectType,
                                  const GUID& inheritedObjectType, PSID sid);
    // A copy of a raw ACE; refuses it as aceSidOffset does.
    static AceBuffer clone(const void* ace);

    // The fields by the layout; the object accessors raise "Not X_X_OBJECT_ACE_TYPE" for basic
    // types, and a GUID the object flags mark absent reads as all zeros.
    PSID sid() const;
    DWORD objectFlags() const;
    GUID objectType() const;
    GUID inheritedObjectType() const;

    BYTE type() const { return header()->AceType; }
    BYTE flags() const { return header()->AceFlags; }
    WORD size() const { return header()->AceSize; }
    ACCESS_MASK mask() const;
    void* get() const { return ace_; }
    bool empty() const { return ace_ == nullptr; }

    // Same type, identical header bytes and equal SIDs.
    bool operator==(const AceBuffer& other) const;

private:
    ACE_HEADER* header() const { return static_cast<ACE_HEADER*>(ace_); }
    static AceBuffer withSidAt(size_t sidOffset, BYTE type, BYTE flags, ACCESS_MASK mask, PSID sid);

    void* ace_ = nullptr;
    bool owns_ = false;
};

// True when two raw ACEs are equal as AceBuffer::operator== says: the bytes before their SIDs
// (type, flags, size, mask, object flags and the GUIDs present) and the SIDs. Refuses an ACE as
// aceSidOffset does.
bool aceEquals(const void* first, const void* second);

// Where the SID of a raw ACE starts: byte 8 for types 0-3; for 5-8 byte 12, plus 16 for each GUID
// its object flags name. Raises "Unsupported ACE type (%d)" (0) for other types, and
// "Invalid ACE size (%d)" (ERROR_INVALID_ACL) when the ACE's size cannot hold that much and its SID.
size_t aceSidOffset(const void* ace);

// The canonical rank (0-7) of an ACE, or -1 for a type outside denied, denied-object, allowed
// and allowed-object.
int canonicalRank(const void* ace);

class AclBuffer {
public:
    // An empty holder (no ACL).
    AclBuffer() = default;
    // An exact copy of the bytes (not a re-insertion).
    AclBuffer(const AclBuffer& other);
    AclBuffer(AclBuffer&& other) noexcept;
    AclBuffer& operator=(AclBuffer other) noexcept;
    ~AclBuffer();

    // Replaces the held ACL by an empty 268-byte one of revision 2.
    void initEmpty();
    // Makes the held ACL a canonical copy of `acl` (each ACE re-inserted at its canonical place).
    void assign(const ACL* acl);
    // Inserts every ACE of `acl` at its canonical place, without duplicate test; needs room.
    void mergeAces(const ACL* acl);
    // Inserts each ACE not present yet at its canonical place, growing the buffer as needed.
    void addAces(const AceBuffer* aces, size_t count);
    // A canonical copy of the held ACL with `ace` added by addAces.
    AclBuffer withAce(const AceBuffer& ace) const;
    // Makes room for `other`'s ACEs (when given) and `aces`: a buffer of twice the need when the
    // held one is too small, the held ACEs re-inserted.
    void reserve(const ACL* other, const AceBuffer* aces, size_t count);

    // The index of the first ACE at or after `start` equal to `ace` (or whose SID is `sid`); -1 if none.
    int findAce(const AceBuffer& ace, int start) const;
    int findAceBySid(PSID sid, int start) const;
    // A copy of ACE `index`; raises "Unable to get ACL ACE (%d)".
    AceBuffer getAce(int index) const;
    // The index of the first held ACE whose rank is at least `ace`'s, or the ACE count. Raises
    // "Invalid ACE type" (87) for an unranked `ace`, "Unsupported ACE type in ACL" (87) when an
    // unranked ACE is met on the way.
    int canonicalIndex(const void* ace) const;

    PACL get() const { return acl_; }
    DWORD aceCount() const { return acl_ ? acl_->AceCount : 0; }

private:
    void insertCanonical(const void* ace);
    void replaceBy(PACL acl);

    PACL acl_ = nullptr;
    bool owns_ = false;
};

// The bytes in use of an ACL (header and ACEs); raises "Unable to get ACL size".
DWORD aclBytesInUse(const ACL* acl);

// A canonical copy of `acl` without the ACEs whose SID names no account.
AclBuffer aclWithoutOrphanedAces(const ACL* acl);

// One allowed ACE for Everyone, GENERIC_ALL, flags OBJECT_INHERIT_ACE + CONTAINER_INHERIT_ACE.
AclBuffer everyoneFullControlAcl();
