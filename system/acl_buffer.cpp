/*
 * Builds, copies, compares and reorders raw Windows access control entries and lists held in
 * malloc'd memory. Code that needs an entry's SID goes through aceSidOffset, which checks the
 * entry's size before it trusts its layout, while canonicalRank decides where an entry belongs.
 * Lists are filled through insertCanonical, which does not enlarge the buffer, so room has to be
 * made first by assign or reserve. Each holder pairs a pointer with an ownership flag, and its
 * destructor frees only what it owns.
 */
#include "system/acl_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "system/vexception.h"
#include "system/vsid.h"

namespace {

constexpr DWORD kEmptyAclSize = 268;
// The ACL size field has 16 bits; 0xFFFC (65532) is the largest multiple of 4 that fits in it.
constexpr DWORD kLargestAcl = 0xFFFC;
// Type, flags, size and mask; object entries add their object flags, then the GUIDs those flags
// name, and the SID follows whatever came before it.
constexpr size_t kBasicHeader = 8;
constexpr size_t kObjectHeader = 12;
constexpr size_t kObjectFlagsAt = 8;
constexpr size_t kSidFixedPart = 8;  // revision, sub-authority count, identifier authority

// Covers types 5 to 8. Type 4 lies between the basic and the object range and belongs to neither,
// so fixedHeaderSize refuses it.
bool isObjectType(BYTE type) { return type >= ACCESS_ALLOWED_OBJECT_ACE_TYPE && type <= SYSTEM_ALARM_OBJECT_ACE_TYPE; }

// GetAce and GetAclInformation take a non-const pointer though they only read the list; the cast
// serves those two calls.
PACL mutableAcl(const ACL* acl) { return const_cast<PACL>(acl); }

const ACE_HEADER* headerOf(const void* ace) { return static_cast<const ACE_HEADER*>(ace); }
BYTE* bytesOf(const void* ace) { return static_cast<BYTE*>(const_cast<void*>(ace)); }

// The part before the GUIDs: 8 for types 0-3, 12 for 5-8; raises "Unsupported ACE type (%d)".
size_t fixedHeaderSize(BYTE type) {
    if (type <= SYSTEM_ALARM_ACE_TYPE) return kBasicHeader;
    if (isObjectType(type)) return kObjectHeader;
    throwWin32Error("Unsupported ACE type (%d)", 0, static_cast<int>(type));
}

size_t guidsNamedBy(DWORD objectFlags) {
    return ((objectFlags & ACE_OBJECT_TYPE_PRESENT) ? sizeof(GUID) : 0) +
           ((objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) ? sizeof(GUID) : 0);
}

[[noreturn]] void refuseSize(const void* ace) {
    throwWin32Error("Invalid ACE size (%d)", ERROR_INVALID_ACL, static_cast<int>(headerOf(ace)->AceSize));
}

DWORD objectFlagsOf(const void* ace) {
    DWORD flags;
    // Copied out rather than read through a DWORD pointer, so that no alignment of the entry is
    // assumed.
    std::memcpy(&flags, bytesOf(ace) + kObjectFlagsAt, sizeof flags);
    return flags;
}

PSID sidOf(const void* ace) { return bytesOf(ace) + aceSidOffset(ace); }

// Where a GUID of an object entry starts, or nothing when its flag says it is absent.
std::optional<size_t> objectTypeAt(const void* ace) {
    if (!(objectFlagsOf(ace) & ACE_OBJECT_TYPE_PRESENT)) return std::nullopt;
    return kObjectHeader;
}
std::optional<size_t> inheritedObjectTypeAt(const void* ace) {
    DWORD flags = objectFlagsOf(ace);
    if (!(flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)) return std::nullopt;
    // The two GUIDs are packed: the inherited one starts at 28 when the object type GUID precedes
    // it, but at 12 when it stands alone.
    return kObjectHeader + ((flags & ACE_OBJECT_TYPE_PRESENT) ? sizeof(GUID) : 0);
}

GUID guidAt(const void* ace, std::optional<size_t> offset) {
    GUID guid{};
    if (offset) std::memcpy(&guid, bytesOf(ace) + *offset, sizeof guid);
    return guid;
}

// The result points into the list itself and is not a copy. An insertion or deletion shifts
// entries and a regrown buffer frees them, so fetch the pointer again after any edit.
void* aceAt(const ACL* acl, DWORD index, bool withIndex) {
    void* ace = nullptr;
    if (!GetAce(mutableAcl(acl), index, &ace)) {
        if (withIndex) throwWin32Error("Unable to get ACL ACE (%d)", GetLastError(), static_cast<int>(index));
        throwWin32Error("Unable to get ACL ACE", GetLastError());
    }
    return ace;
}

PACL newAcl(DWORD size) {
    auto* acl = static_cast<PACL>(std::calloc(1, size));
    if (acl == nullptr) throwWin32Error("Unable to allocate new ACL", 0);
    if (!InitializeAcl(acl, size, ACL_REVISION)) {
        // Saved before free, which may overwrite the thread's last error.
        DWORD code = GetLastError();
        std::free(acl);
        throwWin32Error("Unable to initialize ACL", code);
    }
    return acl;
}

}  // namespace

// The size is checked in stages, each before the bytes it covers are read: first the fixed header,
// then the SID's fixed part, then its sub-authorities. With both GUIDs the SID starts at 12 + 16 +
// 16 = 44, and with two sub-authorities the entry needs at least 44 + 8 + 8 = 60 bytes. The caller
// must guarantee that the first four bytes are readable and that AceSize does not exceed the
// memory behind the pointer.
size_t aceSidOffset(const void* ace) {
    const ACE_HEADER* header = headerOf(ace);
    size_t offset = fixedHeaderSize(header->AceType);
    if (header->AceSize < offset) refuseSize(ace);
    if (isObjectType(header->AceType)) offset += guidsNamedBy(objectFlagsOf(ace));
    if (header->AceSize < offset + kSidFixedPart) refuseSize(ace);
    // Byte 1 of a SID is its sub-authority count; each sub-authority takes 4 bytes.
    const size_t subAuthorities = bytesOf(ace)[offset + 1];
    if (header->AceSize < offset + kSidFixedPart + 4 * subAuthorities) refuseSize(ace);
    return offset;
}

int canonicalRank(const void* ace) {
    // The position in this table is the rank, so the order of its elements is the canonical order.
    // An explicit denied-object entry gets 1, an inherited allowed one 2 + 4 = 6.
    static const BYTE order[] = {ACCESS_DENIED_ACE_TYPE, ACCESS_DENIED_OBJECT_ACE_TYPE, ACCESS_ALLOWED_ACE_TYPE,
                                 ACCESS_ALLOWED_OBJECT_ACE_TYPE};
    const ACE_HEADER* header = headerOf(ace);
    auto found = std::find(std::begin(order), std::end(order), header->AceType);
    if (found == std::end(order)) return -1;
    return static_cast<int>(found - std::begin(order)) + ((header->AceFlags & INHERITED_ACE) ? 4 : 0);
}

bool aceEquals(const void* first, const void* second) {
    // Comparing types first means that entries of different types are simply unequal, without the
    // layout checks that could raise.
    if (headerOf(first)->AceType != headerOf(second)->AceType) return false;
    const size_t header = aceSidOffset(first);
    // The offsets must agree before memcmp, or it would compare a header with part of a SID. The
    // compared bytes include the flags, so an inherited entry never equals its explicit twin.
    return aceSidOffset(second) == header && std::memcmp(first, second, header) == 0 &&
           EqualSid(bytesOf(first) + header, bytesOf(second) + header);
}

// ---- AceBuffer --------------------------------------------------------------------------------

AceBuffer::AceBuffer(const AceBuffer& other) {
    if (other.ace_ == nullptr) return;
    ace_ = std::malloc(other.size());
    if (ace_ == nullptr) throwWin32Error("Unable to allocate ACE", 0);
    std::memcpy(ace_, other.ace_, other.size());
    owns_ = true;
}

AceBuffer::AceBuffer(AceBuffer&& other) noexcept : ace_(other.ace_), owns_(other.owns_) {
    other.ace_ = nullptr;
    other.owns_ = false;
}

// The parameter is already a copy or a moved-from value, so swapping cannot fail, and the old
// buffer is freed when the parameter is destroyed. Self-assignment works for the same reason.
AceBuffer& AceBuffer::operator=(AceBuffer other) noexcept {
    std::swap(ace_, other.ace_);
    std::swap(owns_, other.owns_);
    return *this;
}

AceBuffer::~AceBuffer() {
    if (owns_) std::free(ace_);
}

AceBuffer AceBuffer::withSidAt(size_t sidOffset, BYTE type, BYTE flags, ACCESS_MASK mask, PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) throwWin32Error("Unable to copy SID", ERROR_INVALID_SID);
    DWORD sidLength = GetLengthSid(sid);
    AceBuffer ace;
    // Zero filling matters for object types made by create: their object flags stay 0, which
    // agrees with a SID placed right at byte 12.
    ace.ace_ = std::calloc(1, sidOffset + sidLength);
    if (ace.ace_ == nullptr) throwWin32Error("Unable to allocate ACE", 0);
    // Set before anything else can raise, so that the destructor frees the buffer if CopySid
    // fails.
    ace.owns_ = true;
    ACE_HEADER* raw = ace.header();
    raw->AceType = type;
    raw->AceFlags = flags;
    // The narrowing loses nothing: a SID has at most 15 sub-authorities, 68 bytes, so the largest
    // entry is 44 + 68 = 112.
    raw->AceSize = static_cast<WORD>(sidOffset + sidLength);
    std::memcpy(static_cast<BYTE*>(ace.ace_) + 4, &mask, sizeof mask);
    if (!CopySid(sidLength, static_cast<BYTE*>(ace.ace_) + sidOffset, sid))
        throwWin32Error("Unable to copy SID", GetLastError());
    return ace;
}

AceBuffer AceBuffer::create(BYTE type, BYTE flags, ACCESS_MASK mask, PSID sid) {
    return withSidAt(fixedHeaderSize(type), type, flags, mask, sid);
}

AceBuffer AceBuffer::createObject(BYTE type, BYTE flags, ACCESS_MASK mask, DWORD objectFlags, const GUID& objectType,
                                  const GUID& inheritedObjectType, PSID sid) {
    if (!isObjectType(type)) throwWin32Error("Not object type ACE", 0);
    AceBuffer ace = withSidAt(kObjectHeader + guidsNamedBy(objectFlags), type, flags, mask, sid);
    BYTE* raw = static_cast<BYTE*>(ace.ace_);
    // The flags must be stored first, because the two lookups below read them back from the entry
    // to find where each GUID goes.
    std::memcpy(raw + kObjectFlagsAt, &objectFlags, sizeof objectFlags);
    if (auto at = objectTypeAt(raw)) std::memcpy(raw + *at, &objectType, sizeof(GUID));
    if (auto at = inheritedObjectTypeAt(raw)) std::memcpy(raw + *at, &inheritedObjectType, sizeof(GUID));
    return ace;
}

AceBuffer AceBuffer::clone(const void* ace) {
    aceSidOffset(ace);  // refuses unsupported types and entries too small for what they name
    AceBuffer copy;
    copy.ace_ = std::malloc(headerOf(ace)->AceSize);
    if (copy.ace_ == nullptr) throwWin32Error("Unable to allocate ACE", 0);
    copy.owns_ = true;
    std::memcpy(copy.ace_, ace, headerOf(ace)->AceSize);
    return copy;
}

// Points into this holder's buffer, so it is valid only as long as that buffer is. The holder must
// not be empty.
PSID AceBuffer::sid() const { return sidOf(ace_); }

ACCESS_MASK AceBuffer::mask() const {
    ACCESS_MASK mask;
    std::memcpy(&mask, static_cast<BYTE*>(ace_) + 4, sizeof mask);
    return mask;
}

DWORD AceBuffer::objectFlags() const {
    if (!isObjectType(type())) throwWin32Error("Not X_X_OBJECT_ACE_TYPE", 0);
    return objectFlagsOf(ace_);
}

GUID AceBuffer::objectType() const {
    if (!isObjectType(type())) throwWin32Error("Not X_X_OBJECT_ACE_TYPE", 0);
    return guidAt(ace_, objectTypeAt(ace_));
}

GUID AceBuffer::inheritedObjectType() const {
    if (!isObjectType(type())) throwWin32Error("Not X_X_OBJECT_ACE_TYPE", 0);
    return guidAt(ace_, inheritedObjectTypeAt(ace_));
}

bool AceBuffer::operator==(const AceBuffer& other) const {
    // Two empty holders are equal, and an empty one differs from any filled one; aceEquals would
    // dereference the null pointer.
    if (ace_ == nullptr || other.ace_ == nullptr) return ace_ == other.ace_;
    return aceEquals(ace_, other.ace_);
}

// ---- AclBuffer --------------------------------------------------------------------------------

DWORD aclBytesInUse(const ACL* acl) {
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(mutableAcl(acl), &size, sizeof size, AclSizeInformation))
        throwWin32Error("Unable to get ACL size", GetLastError());
    return size.AclBytesInUse;
}

AclBuffer::AclBuffer(const AclBuffer& other) {
    if (other.acl_ == nullptr) return;
    acl_ = static_cast<PACL>(std::malloc(other.acl_->AclSize));
    if (acl_ == nullptr) throwWin32Error("Unable to allocate new ACL", 0);
    // Copies the whole capacity, not just the bytes in use, so the copy keeps the same free room.
    std::memcpy(acl_, other.acl_, other.acl_->AclSize);
    owns_ = true;
}

AclBuffer::AclBuffer(AclBuffer&& other) noexcept : acl_(other.acl_), owns_(other.owns_) {
    other.acl_ = nullptr;
    other.owns_ = false;
}

AclBuffer& AclBuffer::operator=(AclBuffer other) noexcept {
    std::swap(acl_, other.acl_);
    std::swap(owns_, other.owns_);
    return *this;
}

AclBuffer::~AclBuffer() {
    if (owns_) std::free(acl_);
}

// Takes ownership of `acl`, which must come from malloc or calloc and must not be the list already
// held, since that one is freed first.
void AclBuffer::replaceBy(PACL acl) {
    if (owns_) std::free(acl_);
    acl_ = acl;
    owns_ = true;
}

void AclBuffer::initEmpty() { replaceBy(newAcl(kEmptyAclSize)); }

void AclBuffer::assign(const ACL* acl) {
    if (acl == acl_) {  // a copy of itself: work from a snapshot
        // Reinitializing the buffer in place would set its entry count to 0 before the entries had
        // been read.
        AclBuffer snapshot(*this);
        assign(snapshot.get());
        return;
    }
    // The capacity is used here, not the bytes in use, so the target has at least as much room as
    // the source and mergeAces can fit every entry.
    DWORD fullSize = acl->AclSize;
    if (!owns_ || acl_ == nullptr || acl_->AclSize < fullSize) {
        replaceBy(newAcl(fullSize));
    } else if (!InitializeAcl(acl_, acl_->AclSize, ACL_REVISION)) {
        throwWin32Error("Unable to initialize ACL", GetLastError());
    }
    mergeAces(acl);
}

// `acl` must be a different list from the held one, as insertions would shift the entries being
// read. Each entry lands ahead of those of equal rank, so entries A, B of one rank come out as B,
// A.
void AclBuffer::mergeAces(const ACL* acl) {
    DWORD count = acl->AceCount;
    for (DWORD i = 0; i < count; ++i) insertCanonical(aceAt(acl, i, false));
}

void AclBuffer::addAces(const AceBuffer* aces, size_t count) {
    // Room is counted for all entries, duplicates included. The test below runs against the
    // growing list, so a repeat within `aces` is also skipped.
    reserve(nullptr, aces, count);
    for (size_t i = 0; i < count; ++i)
        if (findAce(aces[i], 0) == -1) insertCanonical(aces[i].get());
}

AclBuffer AclBuffer::withAce(const AceBuffer& ace) const {
    AclBuffer copy;
    if (acl_ != nullptr)
        copy.assign(acl_);
    else
        copy.initEmpty();
    copy.addAces(&ace, 1);
    return copy;
}

void AclBuffer::reserve(const ACL* other, const AceBuffer* aces, size_t count) {
    // For one 20-byte entry and no held list the need is 8 + 20 = 28, and a 56-byte buffer is
    // made. An empty 268-byte list needs 8 + 8 + 20 = 36 and is kept.
    DWORD needed = (owns_ && acl_ ? aclBytesInUse(acl_) : 0) + (other ? aclBytesInUse(other) : 0) + 8;
    for (size_t i = 0; i < count; ++i) needed += aces[i].size();
    if (owns_ && acl_ && acl_->AclSize >= needed) return;
    // Twice the need leaves room for the next few insertions; the ACL size field is 16 bits.
    DWORD size = std::max(needed, std::min<DWORD>(2 * needed, kLargestAcl));
    // The larger list is completed aside, so if an allocation or insertion raises, the held one is
    // unchanged.
    AclBuffer grown;
    grown.replaceBy(newAcl(size));
    if (owns_ && acl_) grown.mergeAces(acl_);
    *this = std::move(grown);
}

int AclBuffer::findAce(const AceBuffer& ace, int start) const {
    // A negative start counts as 0. To go on after a match, pass its index plus 1.
    for (DWORD i = std::max(start, 0); i < aceCount(); ++i)
        if (aceEquals(aceAt(acl_, i, false), ace.get())) return static_cast<int>(i);
    return -1;
}

int AclBuffer::findAceBySid(PSID sid, int start) const {
    for (DWORD i = std::max(start, 0); i < aceCount(); ++i)
        if (EqualSid(sidOf(aceAt(acl_, i, false)), sid)) return static_cast<int>(i);
    return -1;
}

// A negative index becomes a huge DWORD that GetAce rejects, and the message shows it as negative
// again. The result is a copy, so later edits of the list do not affect it.
AceBuffer AclBuffer::getAce(int index) const { return AceBuffer::clone(aceAt(acl_, static_cast<DWORD>(index), true)); }

int AclBuffer::canonicalIndex(const void* ace) const {
    int rank = canonicalRank(ace);
    if (rank < 0) throwWin32Error("Invalid ACE type", ERROR_INVALID_PARAMETER);
    for (DWORD i = 0; i < aceCount(); ++i) {
        int held = canonicalRank(aceAt(acl_, i, false));
        if (held < 0) throwWin32Error("Unsupported ACE type in ACL", ERROR_INVALID_PARAMETER);
        // With held ranks 0, 2, 6, a new entry of rank 2 goes to index 1 and one of rank 4 to
        // index 2. The scan stops here, so an unranked entry further on goes unnoticed.
        if (held >= rank) return static_cast<int>(i);
    }
    return static_cast<int>(aceCount());
}

// AddAce copies the entry into the existing buffer and fails when the free room is too small;
// nothing here enlarges it.
void AclBuffer::insertCanonical(const void* ace) {
    DWORD index = static_cast<DWORD>(canonicalIndex(ace));
    if (!AddAce(acl_, ACL_REVISION, index, const_cast<void*>(ace), headerOf(ace)->AceSize))
        throwWin32Error("Unable to add ACE to ACL", GetLastError());
}

AclBuffer aclWithoutOrphanedAces(const ACL* acl) {
    AclBuffer result;
    result.initEmpty();
    result.assign(acl);
    for (DWORD i = 0; i < result.aceCount();) {
        PSID sid = sidOf(aceAt(result.get(), i, false));
        wchar_t name[32], domain[32];
        // Set anew for each entry, because LookupAccountSidW overwrites both sizes.
        DWORD nameSize = 32, domainSize = 32;
        SID_NAME_USE use;
        // Only an account that is gone is dropped; a name too long for the buffers is kept.
        if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) ||
            GetLastError() != ERROR_NONE_MAPPED) {
            // The index advances only past a kept entry. After a deletion the next entry has moved
            // into slot i and still has to be examined.
            ++i;
            continue;
        }
        if (!DeleteAce(result.get(), i))
            throwWin32Error("Unable to delete ACL ACE (%d)", GetLastError(), static_cast<int>(i));
    }
    return result;
}

AclBuffer everyoneFullControlAcl() {
    VSID everyone = VSID::everyone();
    // The SID is copied into the entry, and the entry into the list, so the result does not depend
    // on these locals.
    AceBuffer ace = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL,
                                      everyone.get());
    AclBuffer acl;
    acl.initEmpty();
    acl.addAces(&ace, 1);
    return acl;
}
