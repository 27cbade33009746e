// Access lists in tests: entries made from "S-1-..." texts, lists in exactly the order given, and
// lists written back as texts to compare.
#pragma once

#include <cwchar>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "system/acl_buffer.h"
#include "system/vsid.h"
#include "tests/support/sid_text.h"

namespace testsupport {

// Each entry of `acl` as "type,flags,mask,SID", in the list's order.
inline std::vector<std::wstring> describeAces(const ACL* acl) {
    std::vector<std::wstring> aces;
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* raw = nullptr;
        GetAce(const_cast<PACL>(acl), i, &raw);
        AceBuffer ace = AceBuffer::clone(raw);
        wchar_t head[64];
        swprintf(head, 64, L"%u,%#x,%#x,", ace.type(), ace.flags(), static_cast<unsigned>(ace.mask()));
        aces.push_back(head + textOf(ace.sid()));
    }
    return aces;
}

// The account written as `text` ("S-1-...").
inline AccountSid accountOf(const wchar_t* text) {
    std::vector<BYTE> bytes = sidOf(text);
    AccountSid account;
    account.assign(bytes.empty() ? nullptr : bytes.data());
    return account;
}

inline AceBuffer allowedAce(BYTE flags, ACCESS_MASK mask, const wchar_t* sid) {
    return AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, flags, mask, accountOf(sid).sid());
}
inline AceBuffer deniedAce(BYTE flags, ACCESS_MASK mask, const wchar_t* sid) {
    return AceBuffer::create(ACCESS_DENIED_ACE_TYPE, flags, mask, accountOf(sid).sid());
}

// An ACL holding `aces` in exactly this order (not canonical).
inline std::vector<BYTE> rawAcl(const std::vector<AceBuffer>& aces) {
    std::vector<BYTE> buffer(1024);
    InitializeAcl(reinterpret_cast<PACL>(buffer.data()), 1024, ACL_REVISION);
    for (const auto& ace : aces)
        AddAce(reinterpret_cast<PACL>(buffer.data()), ACL_REVISION, MAXDWORD, ace.get(), ace.size());
    return buffer;
}

}  // namespace testsupport
