// The security of files and directories: effective owners and access lists with inheritance,
// the access check, and the named-object and file security calls over the object store.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/machine/host_errors.h"
#include "platform/machine/host_files.h"
#include "platform/machine/machine.h"
#include "platform/machine/windows_path.h"
#include "platform/security/object_security.h"
#include "platform/security/security_store.h"
#include "platform/security/security_tokens.h"

using platform::Win32Failure;
using platform::WindowsPath;
using namespace secstore;

namespace {

// The archive bit stays the host's: every file has it, as the file calls have always said.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Turns the generic rights in a request or an entry into the file rights they stand for, so
// GENERIC_READ counts as FILE_GENERIC_READ.
const GENERIC_MAPPING kFileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};

// What applies to one object after defaults and inheritance.
struct Security {
    Sid owner;
    Sid group;
    // Null is not the same as empty: under the Windows rules a null DACL grants everything to
    // everyone, while a list with no entries grants nothing. The two must stay apart from the
    // store up to the descriptor handed out.
    bool nullDacl = false;
    // Cuts the object off from its parent: securityOf stops here and adds no inherited entries.
    bool protectedDacl = false;
    // The object's own entries come first, followed by those received from the parent, and this
    // order must be kept because an access check reads a list from the front.
    std::vector<Ace> dacl;
};

// Only the machine's own drives keep security; the host file system has its own permissions.
bool keepsSecurity(const WindowsPath& path) { return path.form == WindowsPath::Form::Drive; }

Ace makeAce(BYTE flags, ACCESS_MASK mask, const Sid& sid) {
    Ace ace;
    ace.flags = flags;
    ace.mask = mask;
    ace.sid = sid;
    return ace;
}

// A drive root nobody changed: administrators and the system may do everything, users read and
// run, and the creator of an object owns what is below it.
std::vector<Ace> defaultRootDacl() {
    // Both flags are set so that files as well as directories below the root receive the entries.
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    // The creator-owner entry is inherit-only: it grants nothing on the root itself and waits for
    // inheritedAces to replace its SID with the owner of each child.
    return {makeAce(inherit, FILE_ALL_ACCESS, builtinSid(DOMAIN_ALIAS_RID_ADMINS)),
            makeAce(inherit, FILE_ALL_ACCESS, systemSid()),
            makeAce(inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, builtinSid(DOMAIN_ALIAS_RID_USERS)),
            makeAce(inherit | INHERIT_ONLY_ACE, GENERIC_ALL, creatorOwnerSid())};
}

// The entries a child receives from its parent's effective DACL.
std::vector<Ace> inheritedAces(const std::vector<Ace>& parent, bool container, const Sid& owner) {
    std::vector<Ace> received;
    for (const Ace& ace : parent) {
        // The flags are read from the parent's entry; the child's copy gets newly built flags, so
        // INHERIT_ONLY_ACE on the parent does not stop an entry from taking effect on the child.
        bool objects = ace.flags & OBJECT_INHERIT_ACE, containers = ace.flags & CONTAINER_INHERIT_ACE;
        bool propagate = !(ace.flags & NO_PROPAGATE_INHERIT_ACE);
        bool applies = container ? containers : objects;
        // What passes on to the grandchildren: nothing below files, nothing past no-propagate.
        BYTE passedOn = container && propagate ? (ace.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) : 0;
        bool creatorOwner = ace.sid == creatorOwnerSid();
        // A creator-owner entry splits in two on a directory: one entry that works for the
        // directory's owner, and a template for what is created below. A file gets only the first.
        if (applies && creatorOwner) {
            Ace effective = ace;
            effective.sid = owner;
            // No inheritance flags remain here, so the grant to this owner ends at this object;
            // deeper objects resolve the template against their own owners.
            effective.flags = INHERITED_ACE;
            received.push_back(effective);
            if (passedOn) {
                Ace template_ = ace;
                // Keeps the creator-owner SID and is inherit-only, so it has no effect on this
                // directory. From the default root, a directory gets flags 0x10 for its owner and
                // 0x1B for the template.
                template_.flags = INHERITED_ACE | INHERIT_ONLY_ACE | passedOn;
                received.push_back(template_);
            }
        } else if (applies) {
            Ace copy = ace;
            // With 0x03 on the parent, a subdirectory receives 0x13 and a file 0x10.
            copy.flags = INHERITED_ACE | passedOn;
            received.push_back(copy);
        } else if (container && objects && propagate) {
            Ace copy = ace;  // for the files further down only
            // An entry meant for files only (0x01) reaches a subdirectory as 0x19: without effect
            // there, but a file inside it then receives 0x10 and is bound by it.
            copy.flags = INHERITED_ACE | INHERIT_ONLY_ACE | (ace.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
            received.push_back(copy);
        }
    }
    return received;
}

// The path must not be a root, since there would be no component to remove; callers test isRoot
// first.
WindowsPath parentOf(const WindowsPath& path) {
    WindowsPath parent = path;
    parent.components.pop_back();
    parent.trailingSeparator = false;
    return parent;
}

Security securityOf(const WindowsPath& path, bool container, const std::map<std::wstring, ObjectEntry>& objects) {
    // A path outside the machine's drives is never looked up and gets the defaults.
    auto found = keepsSecurity(path) ? objects.find(objectKey(path)) : objects.end();
    const ObjectEntry* entry = found != objects.end() ? &found->second : nullptr;
    Security security;
    // Owner and group fall back separately, as an entry may hold just one of them, or only
    // attributes.
    security.owner = entry && entry->owner ? *entry->owner : builtinSid(DOMAIN_ALIAS_RID_ADMINS);
    security.group = entry && entry->group ? *entry->group : systemSid();
    // An entry without a DACL of its own falls through: a root then gets the default list, and
    // other objects start from an empty one and rely on inheritance.
    if (entry && entry->hasDacl) {
        security.nullDacl = entry->nullDacl;
        security.protectedDacl = entry->protectedDacl;
        security.dacl = entry->dacl;
    } else if (path.isRoot()) {
        // A root has nothing above it, so its list is reported as protected.
        security.protectedDacl = true;
        security.dacl = defaultRootDacl();
    }
    // This ends the recursion. The root test also keeps parentOf from being called on a path
    // without components, for example when a root's stored DACL is unprotected.
    if (security.nullDacl || security.protectedDacl || path.isRoot()) return security;
    // The parent is asked for as a container whatever the child is, because only a directory can
    // hold it.
    Security above = securityOf(parentOf(path), true, objects);
    // A null DACL has no entries to hand down.
    if (!above.nullDacl) {
        // The owner passed is the child's, not the parent's, so creator-owner entries resolve to
        // whoever owns this object.
        auto received = inheritedAces(above.dacl, container, security.owner);
        security.dacl.insert(security.dacl.end(), received.begin(), received.end());
    }
    return security;
}

// An existing object with links resolved, together with what the host reported about it;
// existingObject makes it.
struct Object {
    WindowsPath path;
    platform::HostEntry host;
};

// The object a name stands for; raises 2 or 3 when it does not exist. The security calls open
// the name as the system does, through every link on the way: a link's target is the object.
Object existingObject(const std::wstring& name) {
    if (name.empty()) throw Win32Failure{ERROR_PATH_NOT_FOUND};
    WindowsPath path = platform::fullPath(name);
    std::filesystem::path hostPath = platform::hostPathOf(path);
    platform::HostEntry host = platform::requireExisting(hostPath);
    std::error_code error;
    // The entry can be a link whose target is gone. exists follows links, so this catches the
    // dangling one; the error_code overload keeps a host failure from throwing a foreign
    // exception.
    if (host.isLink && !std::filesystem::exists(hostPath, error)) throw Win32Failure{ERROR_FILE_NOT_FOUND};
    return Object{platform::withLinksFollowed(path, hostPath), host};
}

// The snapshot is taken only for paths that keep security. Everything in the result is a copy, so
// it stays valid after the snapshot is released.
Security currentSecurity(const Object& object) {
    if (!keepsSecurity(object.path)) return securityOf(object.path, object.host.isDirectory, {});
    return securityOf(object.path, object.host.isDirectory, *objectsSnapshot());
}

bool granted(const Token& token, const Security& security, ACCESS_MASK desired) {
    return accessGranted(token, security.owner, security.nullDacl, security.dacl, desired, kFileMapping);
}

// The descriptor of the parts named by `information`, self-relative, in one block.
std::vector<BYTE> selfRelativeDescriptor(const Security& security, SECURITY_INFORMATION information) {
    // Room for the header comes first, since the parts are placed by their offset from the start
    // of the block. With all three parts and the default owner and group, the owner lies at 20,
    // the group at 36 (after a 16-byte SID) and the DACL at 48 (after a 12-byte SID).
    std::vector<BYTE> block(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_SELF_RELATIVE;
    auto append = [&](const std::vector<BYTE>& bytes) {
        // The offset is taken before the insert, so it points at the first byte of the part.
        // Offsets survive the block being reallocated as it grows; pointers would not.
        DWORD offset = static_cast<DWORD>(block.size());
        block.insert(block.end(), bytes.begin(), bytes.end());
        return offset;
    };
    if (information & OWNER_SECURITY_INFORMATION) header.Owner = append(security.owner);
    if (information & GROUP_SECURITY_INFORMATION) header.Group = append(security.group);
    if (information & DACL_SECURITY_INFORMATION) {
        // The present bit is set for a null DACL too. Present with offset zero is how a descriptor
        // says null, whereas an empty list still has an ACL header and an offset.
        header.Control |= SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED;
        if (security.protectedDacl) header.Control |= SE_DACL_PROTECTED;
        if (!security.nullDacl) header.Dacl = append(aclBytes(security.dacl));
    }
    // The header is copied last, when all its offsets and control bits are known.
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}

// Reads the parts of an object's security a caller asked for (READ_CONTROL, and an enabled
// SeSecurityPrivilege for the SACL, which is always empty here).
std::vector<BYTE> readSecurity(const std::wstring& name, SECURITY_INFORMATION information) {
    // Existence is settled before any right is tested, so a missing name gives a not-found code
    // and not a denial.
    Object object = existingObject(name);
    if ((information & SACL_SECURITY_INFORMATION) && !effectiveToken()->privilegeEnabled(L"SeSecurityPrivilege"))
        throw Win32Failure{ERROR_PRIVILEGE_NOT_HELD};
    Security security = currentSecurity(object);
    // READ_CONTROL is needed only for the owner, group or DACL; a request for the SACL alone
    // depends on the privilege checked above.
    if ((information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION)) &&
        !granted(*effectiveToken(), security, READ_CONTROL))
        throw Win32Failure{ERROR_ACCESS_DENIED};
    return selfRelativeDescriptor(security, information);
}

// What a caller writes: each part is absent when it is not written.
struct SecurityChange {
    std::optional<Sid> owner;
    std::optional<Sid> group;
    // Tells whether a DACL is written at all; nullDacl and aces have a meaning only when this is
    // true.
    bool dacl = false;
    bool nullDacl = false;
    std::vector<Ace> aces;
    std::optional<bool> protection;  // absent: the object keeps its protection
};

// True when two stored entries hold the same security: writing one over the other changes nothing.
bool sameSecurity(const ObjectEntry& one, const ObjectEntry& other) {
    // Entries are compared through their binary form and in order: the same entries in another
    // order count as a different list.
    const auto sameAces = [](const std::vector<Ace>& a, const std::vector<Ace>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Ace& x, const Ace& y) { return x.bytes() == y.bytes(); });
    };
    // The optional members compare by presence as well as value, so an absent owner differs from a
    // stored default owner.
    return one.owner == other.owner && one.group == other.group && one.hasDacl == other.hasDacl &&
           one.nullDacl == other.nullDacl && one.protectedDacl == other.protectedDacl &&
           sameAces(one.dacl, other.dacl) && one.attributes == other.attributes;
}

// All checks run against the security as it was before the change and before the store is touched.
// A refused part therefore leaves the other parts unwritten, and a new DACL cannot justify an
// owner change made in the same call.
void writeSecurity(const std::wstring& name, const SecurityChange& change) {
    Object object = existingObject(name);
    if (!keepsSecurity(object.path)) return;  // accepted: the host's own permissions stay in force
    auto token = effectiveToken();
    Security security = currentSecurity(object);
    if ((change.owner || change.group) && !granted(*token, security, WRITE_OWNER))
        throw Win32Failure{ERROR_ACCESS_DENIED};
    if (change.dacl && !granted(*token, security, WRITE_DAC)) throw Win32Failure{ERROR_ACCESS_DENIED};
    // WRITE_OWNER alone does not allow giving an object to just anyone: the new owner must be one
    // the token may own, unless the restore privilege is enabled.
    if (change.owner && !token->mayOwn(*change.owner) && !token->privilegeEnabled(L"SeRestorePrivilege"))
        throw Win32Failure{ERROR_INVALID_OWNER};
    const std::wstring key = objectKey(object.path);
    updateObjects({{key}}, [&](std::map<std::wstring, ObjectEntry>& objects) {
        // Creates an empty entry when nothing was stored for the object yet.
        ObjectEntry& entry = objects[key];
        // A copy, not a reference: the entry is changed in place below and compared with this at
        // the end.
        const ObjectEntry before = entry;
        if (change.owner) entry.owner = change.owner;
        if (change.group) entry.group = change.group;
        if (change.dacl) {
            // A stated protection wins, otherwise the stored one is kept. An object that had no
            // DACL of its own starts unprotected. The value must be read before hasDacl is set on
            // the next line.
            bool protect = change.protection.value_or(entry.hasDacl ? entry.protectedDacl : false);
            entry.hasDacl = true;
            entry.nullDacl = change.nullDacl;
            entry.protectedDacl = protect;
            entry.dacl.clear();
            // Inherited entries of the given list come again from the parent, unless the list
            // is protected: then they become the object's own.
            for (Ace ace : change.aces) {
                // A list read back with one own and three inherited entries is stored as one entry
                // when unprotected and as four when protected. Without this skip, securityOf would
                // add the parent's three a second time.
                if ((ace.flags & INHERITED_ACE) && !protect) continue;
                // The store holds own entries only, so the flag is cleared; securityOf supplies
                // the inherited ones.
                ace.flags &= ~INHERITED_ACE;
                entry.dacl.push_back(ace);
            }
        } else if (change.protection) {
            entry.protectedDacl = *change.protection;
        }
        // The same security written again (a directory protected at every start) rewrites no store.
        return !sameSecurity(before, entry);
    });
}

// A null pointer and an empty list both give no entries, so callers must record separately that
// the DACL is null.
std::vector<Ace> acesOfAcl(PACL acl) {
    if (acl == nullptr) return {};
    if (!IsValidAcl(acl)) throw Win32Failure{ERROR_INVALID_ACL};
    return acesOf(acl);
}

// Checks the SID before its bytes are read, as the length to read comes from the SID itself.
Sid requireSidAt(PSID sid) {
    if (!isValidSid(sid)) throw Win32Failure{ERROR_INVALID_SID};
    return sidAt(sid);
}

// Runs a body that reports failures as Win32Failure and answers with the Win32 code.
template <class Body>
DWORD resultOf(Body&& body) {
    // Catches everything, so that no C++ exception crosses the boundary of a Win32 call.
    try {
        body();
        return ERROR_SUCCESS;
    } catch (...) {
        return platform::codeOfCurrentException();
    }
}

}  // namespace

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID* owner,
                                   PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    if (name == nullptr || type != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
    // The owner, group and list are returned as pointers into the descriptor, so without the
    // descriptor the caller would have nothing to free.
    if (descriptor == nullptr && (owner || group || dacl || sacl)) return ERROR_INVALID_PARAMETER;
    return resultOf([&] {
        std::vector<BYTE> block = readSecurity(name, information);
        // The block is handed over to the caller, who releases it with LocalFree, hence the local
        // heap and not the vector's own memory.
        void* memory = LocalAlloc(LMEM_FIXED, block.size());
        if (memory == nullptr) throw Win32Failure{ERROR_NOT_ENOUGH_MEMORY};
        std::memcpy(memory, block.data(), block.size());
        BOOL present, defaulted;
        // The pointers must be taken from the copy in the local heap; those into the vector would
        // dangle once the body ends.
        if (owner) GetSecurityDescriptorOwner(memory, owner, &defaulted);
        if (group) GetSecurityDescriptorGroup(memory, group, &defaulted);
        if (dacl) GetSecurityDescriptorDacl(memory, &present, dacl, &defaulted);
        if (sacl) *sacl = nullptr;
        if (descriptor)
            *descriptor = memory;
        else
            LocalFree(memory);
    });
}

DWORD WINAPI SetNamedSecurityInfoW(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
                                   PSID group, PACL dacl, PACL) {
    if (name == nullptr || type != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
    return resultOf([&] {
        SecurityChange change;
        // Each requested part is validated here, before writeSecurity runs, so a bad SID or ACL
        // changes nothing.
        if (information & OWNER_SECURITY_INFORMATION) change.owner = requireSidAt(owner);
        if (information & GROUP_SECURITY_INFORMATION) change.group = requireSidAt(group);
        if (information & DACL_SECURITY_INFORMATION) {
            change.dacl = true;
            // The DACL bit with a null pointer asks for a null DACL, which differs from leaving
            // the bit out.
            change.nullDacl = dacl == nullptr;
            change.aces = acesOfAcl(dacl);
        }
        // With neither bit the protection stays absent and a written list keeps the stored
        // setting; if both are given, the unprotected one wins.
        if (information & PROTECTED_DACL_SECURITY_INFORMATION) change.protection = true;
        if (information & UNPROTECTED_DACL_SECURITY_INFORMATION) change.protection = false;
        writeSecurity(name, change);
    });
}

BOOL WINAPI SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    if (name == nullptr || !IsValidSecurityDescriptor(descriptor))
        return platform::fail(FALSE, ERROR_INVALID_SECURITY_DESCR);
    DWORD result = resultOf([&] {
        SecurityChange change;
        BOOL present = FALSE, defaulted = FALSE;
        PSID sid = nullptr;
        if (information & OWNER_SECURITY_INFORMATION) {
            GetSecurityDescriptorOwner(descriptor, &sid, &defaulted);
            change.owner = requireSidAt(sid);
        }
        if (information & GROUP_SECURITY_INFORMATION) {
            GetSecurityDescriptorGroup(descriptor, &sid, &defaulted);
            change.group = requireSidAt(sid);
        }
        if (information & DACL_SECURITY_INFORMATION) {
            PACL dacl = nullptr;
            GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
            change.dacl = true;
            // A descriptor that carries no DACL, though one is to be written, counts as a null
            // DACL.
            change.nullDacl = !present || dacl == nullptr;
            change.aces = acesOfAcl(present ? dacl : nullptr);
            SECURITY_DESCRIPTOR_CONTROL control = 0;
            DWORD revision = 0;
            GetSecurityDescriptorControl(descriptor, &control, &revision);
            // Only a set bit counts. When it is clear, protection stays absent and writeSecurity
            // keeps what the object has.
            if (control & SE_DACL_PROTECTED) change.protection = true;
        }
        writeSecurity(name, change);
    });
    return result == ERROR_SUCCESS ? TRUE : platform::fail(FALSE, result);
}

BOOL WINAPI GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                             DWORD length, LPDWORD needed) {
    if (name == nullptr || needed == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    return platform::guarded<BOOL>(FALSE, [&] {
        std::vector<BYTE> block = readSecurity(name, information);
        *needed = static_cast<DWORD>(block.size());
        // The needed size is already reported at this point, so a caller can ask once with no
        // buffer, allocate, and call again.
        if (descriptor == nullptr || length < block.size()) return platform::fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(descriptor, block.data(), block.size());
        return TRUE;
    });
}

namespace machine {

// Lays the stored attributes over the host's. Without a stored value the host's answer passes
// unchanged.
DWORD storedAttributes(const std::wstring& path, DWORD hostAttributes) {
    WindowsPath full = platform::fullPath(path);
    if (!keepsSecurity(full)) return hostAttributes;
    const auto objects = objectsSnapshot();
    auto found = objects->find(objectKey(full));
    if (found == objects->end() || !found->second.attributes) return hostAttributes;
    // The stored bits replace the host's, also where they are clear: host 0x21 (archive,
    // read-only) with stored 0x02 (hidden) gives 0x22.
    DWORD attributes = (hostAttributes & ~(kStoredAttributes | FILE_ATTRIBUTE_NORMAL)) | *found->second.attributes;
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is removed above and returned only when no
    // other attribute is left.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void storeAttributes(const std::wstring& path, DWORD attributes) {
    WindowsPath full = platform::fullPath(path);
    if (!keepsSecurity(full)) return;
    const std::wstring key = objectKey(full);
    updateObjects({{key}}, [&](std::map<std::wstring, ObjectEntry>& objects) {
        // A masked value of zero is stored as well: it means that all three bits are clear, which
        // differs from having no value and falling back to the host.
        objects[key].attributes = attributes & kStoredAttributes;
        return true;
    });
}

bool accessCheck(const std::wstring& path, DWORD desired) {
    WindowsPath full = platform::fullPath(path);
    if (!keepsSecurity(full)) return true;
    // Whether the object is a directory decides which of the parent's entries it receives, so it
    // must be known before the security is computed.
    bool container = platform::inspect(platform::hostPathOf(full)).isDirectory;
    return granted(*effectiveToken(), securityOf(full, container, *objectsSnapshot()), desired);
}

void requireAccess(const std::wstring& path, DWORD desired) {
    if (!accessCheck(path, desired)) throw Win32Failure{ERROR_ACCESS_DENIED};
}

void requireDeleteAccess(const std::wstring& path) {
    WindowsPath full = platform::fullPath(path);
    if (!keepsSecurity(full)) return;
    // Zero is passed for the host's attributes, so only a read-only bit kept in the store refuses
    // the removal.
    if (storedAttributes(path, 0) & FILE_ATTRIBUTE_READONLY) throw Win32Failure{ERROR_ACCESS_DENIED};
    if (accessCheck(path, DELETE)) return;
    // As on Windows, the right to delete children on the parent directory is enough without DELETE
    // on the object itself. A root has no parent to ask.
    if (!full.isRoot() && accessCheck(parentOf(full).text(), FILE_DELETE_CHILD)) return;
    // Open handles (share modes, running images) will refuse removal here as well.
    throw Win32Failure{ERROR_ACCESS_DENIED};
}

void forgetObjectSecurity(const std::wstring& path) {
    WindowsPath full = platform::fullPath(path);
    if (!keepsSecurity(full)) return;
    // The change is given the path's entry and those under it, which all go.
    updateObjects({{objectKey(full), true}}, [](std::map<std::wstring, ObjectEntry>& objects) {
        // Reports a change only if something was stored, so removing an object without an entry
        // does not rewrite the store.
        const bool stored = !objects.empty();
        objects.clear();
        return stored;
    });
}

void moveObjectSecurity(const std::wstring& from, const std::wstring& to) {
    WindowsPath source = platform::fullPath(from), target = platform::fullPath(to);
    // The move matters to the store if either end keeps security; only when neither does is there
    // nothing to do.
    if (!keepsSecurity(source) && !keepsSecurity(target)) return;
    std::wstring oldKey = objectKey(source), newKey = objectKey(target);
    // The change is given the entries of both trees: the source's move to the target, and what the
    // replaced target had goes with it.
    const ObjectScope moving{oldKey, true}, replaced{newKey, true};
    updateObjects({moving, replaced}, [&](std::map<std::wstring, ObjectEntry>& objects) {
        // Filled apart from the given map so that old and new keys cannot mix during the loop.
        // Each source key keeps its tail behind the new prefix, and the source's own key has an
        // empty tail and becomes newKey.
        std::map<std::wstring, ObjectEntry> moved;
        if (keepsSecurity(target))
            for (auto& [key, entry] : objects)
                if (moving.holds(key)) moved[newKey + key.substr(oldKey.size())] = std::move(entry);
        // Whatever was not carried over is dropped: the replaced target's entries, and the
        // source's as well when the target keeps no security.
        objects = std::move(moved);
        return true;
    });
}

// True only for a valid descriptor with a protected, non-null DACL that names none of the broad
// groups below. Anything else, including no descriptor at all, gives false.
bool admitsOnlyItsList(const SECURITY_ATTRIBUTES* attributes) {
    PSECURITY_DESCRIPTOR descriptor = attributes ? attributes->lpSecurityDescriptor : nullptr;
    if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor)) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // Without protection the parent's entries would join the list, so the list alone would not say
    // who gets in.
    if (!present || dacl == nullptr || !(control & SE_DACL_PROTECTED) || !IsValidAcl(dacl)) return false;
    const Sid everybody[] = {everyoneSid(), builtinSid(DOMAIN_ALIAS_RID_USERS), authenticatedUsersSid(),
                             interactiveSid()};
    // Any mention of such a group is enough, whatever the entry grants or denies. An empty list
    // passes.
    for (const Ace& ace : acesOf(dacl))
        if (std::find(std::begin(everybody), std::end(everybody), ace.sid) != std::end(everybody)) return false;
    return true;
}

void recordNewObject(const std::wstring& path, const SECURITY_ATTRIBUTES* attributes) {
    WindowsPath full = platform::fullPath(path);
    if (!keepsSecurity(full)) return;
    auto token = effectiveToken();
    ObjectEntry entry;
    // The creator's token supplies owner and group; in this function the descriptor contributes
    // only its DACL.
    entry.owner = token->owner;
    entry.group = token->primaryGroup;
    PSECURITY_DESCRIPTOR descriptor = attributes ? attributes->lpSecurityDescriptor : nullptr;
    if (descriptor && IsValidSecurityDescriptor(descriptor)) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        // Without a DACL in the descriptor hasDacl stays false, and securityOf gives the object
        // what its parent passes on.
        if (present) {
            entry.hasDacl = true;
            entry.nullDacl = dacl == nullptr;
            entry.protectedDacl = control & SE_DACL_PROTECTED;
            for (const Ace& ace : acesOfAcl(dacl))
                if (!(ace.flags & INHERITED_ACE)) entry.dacl.push_back(ace);
        }
    }
    // The change is given the path's entry and those under it: what was stored under it is stale.
    const std::wstring key = objectKey(full);
    // The entry is complete before this call, so an invalid ACL has already thrown and the store
    // is still untouched.
    updateObjects({{key, true}}, [&](std::map<std::wstring, ObjectEntry>& objects) {
        objects.clear();
        objects[key] = entry;
        return true;
    });
}

}  // namespace machine
