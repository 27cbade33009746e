#include "system/security_descriptor.h"

#include <new>
#include <stdexcept>

#include "system/exception_frame.h"
#include "system/vexception.h"

ExplicitAccessList& ExplicitAccessList::grant(PSID sid, DWORD rights, bool isGroup) {
    return grant(sid, rights, SUB_CONTAINERS_AND_OBJECTS_INHERIT, isGroup);
}

ExplicitAccessList& ExplicitAccessList::grant(PSID sid, DWORD rights, DWORD inheritance, bool isGroup) {
    Grant added{};
    added.access.grfAccessPermissions = rights;
    added.access.grfAccessMode = SET_ACCESS;
    added.access.grfInheritance = inheritance;
    added.access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    added.access.Trustee.TrusteeType = isGroup ? TRUSTEE_IS_GROUP : TRUSTEE_IS_USER;
    added.sid = VSID::copyOf(sid);
    grants_.push_back(std::move(added));
    return *this;
}

ExplicitAccessList ExplicitAccessList::concat(const ExplicitAccessList& first, const ExplicitAccessList& second) {
    ExplicitAccessList both = first;
    both.grants_.insert(both.grants_.end(), second.grants_.begin(), second.grants_.end());
    return both;
}

std::vector<EXPLICIT_ACCESS_W> ExplicitAccessList::entries() const {
    std::vector<EXPLICIT_ACCESS_W> records;
    try {
        records.reserve(grants_.size());
    } catch (const std::bad_alloc&) {
        throw std::overflow_error("Out of memory");
    }
    for (const Grant& grant : grants_) {
        records.push_back(grant.access);
        records.back().Trustee.ptstrName = static_cast<LPWSTR>(grant.sid.get());
    }
    return records;
}

namespace {

[[noreturn]] void raise(const wchar_t* context, DWORD code) {
    throwOsError(context, code, frameOf("SecurityDescriptor::SecurityDescriptor", __LINE__));
}

}  // namespace

SecurityDescriptor::SecurityDescriptor(const ExplicitAccessList& grants, bool inheritHandle) {
    std::vector<EXPLICIT_ACCESS_W> records = grants.entries();
    DWORD result = SetEntriesInAclW(static_cast<ULONG>(records.size()), records.data(), nullptr, &dacl_);
    if (result != ERROR_SUCCESS) raise(L"SetEntriesInAcl", result);
    ownsAcl_ = true;
    descriptor_ = LocalAlloc(LMEM_FIXED, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (descriptor_ == nullptr) {
        LocalFree(dacl_);
        dacl_ = nullptr;
        throw vexception(L"Out of memory");
    }
    const wchar_t* failed = nullptr;
    if (!InitializeSecurityDescriptor(descriptor_, SECURITY_DESCRIPTOR_REVISION))
        failed = L"InitializeSecurityDescriptor";
    else if (!SetSecurityDescriptorDacl(descriptor_, TRUE, dacl_, FALSE))
        failed = L"SetSecurityDescriptorDacl";
    if (failed) {
        DWORD code = GetLastError();
        LocalFree(dacl_);
        LocalFree(descriptor_);
        dacl_ = nullptr;
        descriptor_ = nullptr;
        raise(failed, code);
    }
    attributes_.nLength = sizeof(SECURITY_ATTRIBUTES);
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = inheritHandle ? TRUE : FALSE;
}

SecurityDescriptor::~SecurityDescriptor() {
    if (ownsAcl_) LocalFree(dacl_);
    LocalFree(descriptor_);
}

void SecurityDescriptor::protectDacl() {
    if (!SetSecurityDescriptorControl(descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        throwOsError(L"SetSecurityDescriptorControl", GetLastError(),
                     frameOf("SecurityDescriptor::protectDacl", __LINE__));
}
