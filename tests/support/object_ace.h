// Object access entries as other programs write them: only the GUIDs their object flags name are
// present, so the SID starts at byte 12, 28 or 44. Built byte by byte, independent of the code
// under test, in heap blocks of their exact size so that a read past the end is a heap overflow.
#pragma once

#include <cstring>
#include <vector>

#include "platform/api/windows.h"
#include "tests/support/sid_text.h"

namespace testsupport {

inline const GUID kObjectType{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kInheritedObjectType{0x99aabbcc, 0xddee, 0xff00, {9, 10, 11, 12, 13, 14, 15, 16}};
inline const BYTE kObjectAceTypes[] = {ACCESS_ALLOWED_OBJECT_ACE_TYPE, ACCESS_DENIED_OBJECT_ACE_TYPE,
                                       SYSTEM_AUDIT_OBJECT_ACE_TYPE, SYSTEM_ALARM_OBJECT_ACE_TYPE};
inline const DWORD kObjectAceFlags[] = {0, ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT,
                                        ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT};

// An object entry: header, `mask`, object flags, the GUIDs above that the flags name, the SID of
// `sid`, then `padding` zero bytes. Its size field holds its real size, or `declaredSize` when
// that is given (the bytes stay as they are: cut them to match).
inline std::vector<BYTE> objectAce(BYTE type, DWORD objectFlags, const wchar_t* sid, ACCESS_MASK mask = 0x1234,
                                   size_t padding = 0, int declaredSize = -1) {
    auto append = [](std::vector<BYTE>& bytes, const void* value, size_t size) {
        const auto* raw = static_cast<const BYTE*>(value);
        bytes.insert(bytes.end(), raw, raw + size);
    };
    std::vector<BYTE> ace = {type, 0, 0, 0};
    append(ace, &mask, sizeof mask);
    append(ace, &objectFlags, sizeof objectFlags);
    if (objectFlags & ACE_OBJECT_TYPE_PRESENT) append(ace, &kObjectType, sizeof(GUID));
    if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) append(ace, &kInheritedObjectType, sizeof(GUID));
    std::vector<BYTE> sidBytes = sidOf(sid);
    ace.insert(ace.end(), sidBytes.begin(), sidBytes.end());
    ace.resize(ace.size() + padding);
    const WORD size = static_cast<WORD>(declaredSize < 0 ? ace.size() : declaredSize);
    std::memcpy(&ace[2], &size, sizeof size);
    return ace;
}

// The first `size` bytes of `bytes` in a heap block of exactly that size.
inline std::vector<BYTE> exactCopy(const std::vector<BYTE>& bytes, size_t size) {
    std::vector<BYTE> copy;
    copy.reserve(size);
    copy.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return copy;
}
inline std::vector<BYTE> exactCopy(const std::vector<BYTE>& bytes) { return exactCopy(bytes, bytes.size()); }

// An ACL (revision 4) holding exactly the entries' bytes in their order, in a block of its size.
inline std::vector<BYTE> exactAcl(const std::vector<std::vector<BYTE>>& aces) {
    std::vector<BYTE> acl(sizeof(ACL));
    for (const auto& ace : aces) acl.insert(acl.end(), ace.begin(), ace.end());
    acl = exactCopy(acl);
    auto* header = reinterpret_cast<PACL>(acl.data());
    header->AclRevision = ACL_REVISION_DS;
    header->AclSize = static_cast<WORD>(acl.size());
    header->AceCount = static_cast<WORD>(aces.size());
    return acl;
}

}  // namespace testsupport
