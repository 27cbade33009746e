// zolvane-machine acl show PATH: the owner, group, protection and effective access entries of
// a file or directory, one per line:
//   owner<TAB>DOMAIN\name<TAB>SID
//   group<TAB>DOMAIN\name<TAB>SID
//   protected<TAB>yes|no
//   (A|D);FLAGS;0xMASK;SID<TAB>DOMAIN\name        FLAGS of OI CI NP IO ID, as in SDDL
// or "dacl<TAB>null" for a list that lets everyone do everything. Exit 0, 1 failure, 2 usage.
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

// A SID that cannot be converted becomes "?", so the rest of its line is still printed.
std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    std::string result = platform::toUtf8(text);
    LocalFree(text);
    return result;
}

// "DOMAIN\name", the bare name for accounts without a domain, or "?" for deleted accounts.
std::string accountName(PSID sid) {
    // A name or domain that does not fit these buffers makes the lookup fail and shows as "?" too.
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return "?";
    // Everyone, for example, has an empty domain and is printed without a backslash.
    return platform::toUtf8(*domain ? std::wstring(domain) + L"\\" + name : std::wstring(name));
}

std::string flagText(BYTE flags) {
    // The table's order is the output's order: flags 0x13 hold the bits 0x01, 0x02 and 0x10 and
    // give "OICIID". Bits without a row are left out.
    static const std::pair<BYTE, const char*> names[] = {{OBJECT_INHERIT_ACE, "OI"},
                                                         {CONTAINER_INHERIT_ACE, "CI"},
                                                         {NO_PROPAGATE_INHERIT_ACE, "NP"},
                                                         {INHERIT_ONLY_ACE, "IO"},
                                                         {INHERITED_ACE, "ID"}};
    std::string text;
    for (const auto& [bit, name] : names)
        if (flags & bit) text += name;
    return text;
}

std::string aceLine(const void* raw) {
    // Every entry type starts with the same header, so its type and flags can be read through this
    // structure.
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    BYTE type = ace->Header.AceType;
    const char* kind = type == ACCESS_ALLOWED_ACE_TYPE ? "A" : type == ACCESS_DENIED_ACE_TYPE ? "D" : nullptr;
    // A type other than allow or deny is shown by its number, so an audit entry (type 2) starts
    // with "2".
    std::string kindText = kind ? kind : std::to_string(type);
    PSID sid = const_cast<BYTE*>(static_cast<const BYTE*>(raw)) + (type >= 5 && type <= 8 ? 44 : 8);
    // The longest text is "0x" with eight digits and the NUL, 11 characters.
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%X", static_cast<unsigned>(ace->Mask));
    return kindText + ";" + flagText(ace->Header.AceFlags) + ";" + mask + ";" + sidText(sid) + "\t" + accountName(sid);
}

int runAcl(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root"});
    machineOption(parsed);
    if (parsed.positional.size() != 2 || parsed.positional[0] != "show") throw UsageError("give show and one path");
    std::wstring path = platform::fromUtf8(parsed.positional[1]);
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Returns its error code directly. The owner, group and list pointers it hands out point into
    // `descriptor`, so they are valid only until that is freed.
    DWORD result =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, &group, &dacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("cannot read the security of " + parsed.positional[1] + " (error " +
                                 std::to_string(result) + ")");
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    std::cout << "owner\t" << accountName(owner) << "\t" << sidText(owner) << "\n";
    std::cout << "group\t" << accountName(group) << "\t" << sidText(group) << "\n";
    std::cout << "protected\t" << ((control & SE_DACL_PROTECTED) ? "yes" : "no") << "\n";
    // A null list differs from an empty one: the empty list grants nobody access and prints no
    // entry lines at all.
    if (dacl == nullptr) std::cout << "dacl\tnull\n";
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        // An entry that cannot be fetched is passed over, and the remaining ones are still shown.
        if (GetAce(dacl, i, &ace)) std::cout << aceLine(ace) << "\n";
    }
    // Frees the one block behind owner, group and list; the lines above must be finished with
    // them.
    LocalFree(descriptor);
    return kSuccess;
}

// Makes "acl" reach runAcl; the usage text has to follow the checks made there.
const CommandRegistration registration({
    "acl",
    "acl [--root DIR] show PATH",
    "show the owner, protection and access entries of a file or directory",
    runAcl,
});

}  // namespace

}  // namespace zmachine
