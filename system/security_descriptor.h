// Security descriptors for new objects (named mutexes, the installer home directory, folders of
// the forced delete, the temporary directory), built from a short list of grants.
#pragma once

#include <vector>

#include "platform/api/windows.h"
#include "system/vsid.h"

// An ordered list of grants, each an EXPLICIT_ACCESS_W record with its own copy of the trustee's SID.
class ExplicitAccessList {
public:
    // Adds a grant: SET_ACCESS, inheritance SUB_CONTAINERS_AND_OBJECTS_INHERIT unless given,
    // trustee by SID, of type group when `isGroup` else user. Returns this list.
    ExplicitAccessList& grant(PSID sid, DWORD rights, bool isGroup);
    ExplicitAccessList& grant(PSID sid, DWORD rights, DWORD inheritance, bool isGroup);

    // A new list with the grants of `first`, then those of `second`.
    static ExplicitAccessList concat(const ExplicitAccessList& first, const ExplicitAccessList& second);

    size_t size() const { return grants_.size(); }
    // The records, their trustee names pointing at this list's SIDs (valid while it is unchanged).
    std::vector<EXPLICIT_ACCESS_W> entries() const;

private:
    struct Grant {
        EXPLICIT_ACCESS_W access;
        VSID sid;
    };
    std::vector<Grant> grants_;
};

class SecurityDescriptor {
public:
    // An absolute descriptor (revision 1, no owner or group: the creator's defaults apply) whose
    // DACL is made of the grants, and ready SECURITY_ATTRIBUTES. Raises by code through
    // throwOsError ("SetEntriesInAcl", "InitializeSecurityDescriptor", "SetSecurityDescriptorDacl")
    // or vexception "Out of memory"; std::overflow_error "Out of memory" when the grants cannot be
    // copied.
    SecurityDescriptor(const ExplicitAccessList& grants, bool inheritHandle);
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
    ~SecurityDescriptor();

    // Marks the DACL protected: an object made or changed with this descriptor inherits nothing
    // from its parent.
    void protectDacl();

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }
    PACL dacl() const { return dacl_; }

private:
    bool ownsAcl_ = false;
    PACL dacl_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};
