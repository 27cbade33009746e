#include "platform/security/security_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine/hex_text.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;
using platform::Win32Failure;

namespace secstore {

// ---- SIDs -------------------------------------------------------------------------------------

bool isValidSid(const void* bytes, size_t available) {
    if (bytes == nullptr || available < 8) return false;
    const BYTE* raw = static_cast<const BYTE*>(bytes);
    return raw[0] == SID_REVISION && raw[1] <= SID_MAX_SUB_AUTHORITIES && available >= 8u + 4u * raw[1];
}

Sid sidAt(const void* bytes) {
    const BYTE* raw = static_cast<const BYTE*>(bytes);
    return Sid(raw, raw + 8 + 4 * raw[1]);
}

Sid makeSid(std::uint64_t authority, const std::vector<DWORD>& subAuthorities) {
    Sid sid(8 + 4 * subAuthorities.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    for (int i = 0; i < 6; ++i) sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
    for (size_t i = 0; i < subAuthorities.size(); ++i)
        for (int b = 0; b < 4; ++b) sid[8 + 4 * i + b] = static_cast<BYTE>(subAuthorities[i] >> (8 * b));
    return sid;
}

namespace {

std::uint64_t authorityOf(const Sid& sid) {
    std::uint64_t value = 0;
    for (int i = 0; i < 6; ++i) value = (value << 8) | sid[2 + i];
    return value;
}

DWORD subAuthority(const Sid& sid, size_t index) {
    DWORD value = 0;
    for (int b = 3; b >= 0; --b) value = (value << 8) | sid[8 + 4 * index + b];
    return value;
}

std::vector<DWORD> subAuthorities(const Sid& sid) {
    std::vector<DWORD> parts;
    for (size_t i = 0; i < sid[1]; ++i) parts.push_back(subAuthority(sid, i));
    return parts;
}

// A decimal or "0x" hexadecimal number of at most `limit`; nullopt otherwise.
std::optional<std::uint64_t> parseNumber(const std::wstring& text, std::uint64_t limit) {
    bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    std::wstring digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : digits) {
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (hex && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            return std::nullopt;
        std::uint64_t base = hex ? 16 : 10;
        if (value > (limit - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

}  // namespace

std::wstring sidText(const Sid& sid) {
    std::wostringstream text;
    std::uint64_t authority = authorityOf(sid);
    text << L"S-1-";
    if (authority >> 32)
        text << L"0x" << std::hex << std::uppercase << authority << std::dec;
    else
        text << authority;
    for (DWORD part : subAuthorities(sid)) text << L'-' << part;
    return text.str();
}

std::optional<Sid> parseSidText(const std::wstring& text) {
    if (text.size() < 4 || (text[0] != L'S' && text[0] != L's') || text.compare(1, 3, L"-1-") != 0) return std::nullopt;
    std::vector<std::wstring> parts;
    size_t start = 4;
    for (;;) {
        size_t dash = text.find(L'-', start);
        parts.push_back(text.substr(start, dash == std::wstring::npos ? std::wstring::npos : dash - start));
        if (dash == std::wstring::npos) break;
        start = dash + 1;
    }
    if (parts.size() < 2 || parts.size() > 1 + SID_MAX_SUB_AUTHORITIES) return std::nullopt;
    auto authority = parseNumber(parts[0], 0xFFFFFFFFFFFFULL);
    if (!authority) return std::nullopt;
    std::vector<DWORD> rest;
    for (size_t i = 1; i < parts.size(); ++i) {
        auto value = parseNumber(parts[i], 0xFFFFFFFFULL);
        if (!value) return std::nullopt;
        rest.push_back(static_cast<DWORD>(*value));
    }
    return makeSid(*authority, rest);
}

Sid withRid(const Sid& sid, DWORD rid) {
    auto parts = subAuthorities(sid);
    parts.push_back(rid);
    return makeSid(authorityOf(sid), parts);
}

bool splitRid(const Sid& sid, Sid& prefix, DWORD& rid) {
    auto parts = subAuthorities(sid);
    if (parts.empty()) return false;
    rid = parts.back();
    parts.pop_back();
    prefix = makeSid(authorityOf(sid), parts);
    return true;
}

Sid everyoneSid() { return makeSid(1, {SECURITY_WORLD_RID}); }
Sid systemSid() { return makeSid(5, {SECURITY_LOCAL_SYSTEM_RID}); }
Sid creatorOwnerSid() { return makeSid(3, {SECURITY_CREATOR_OWNER_RID}); }
Sid builtinSid(DWORD rid) { return makeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, rid}); }
Sid authenticatedUsersSid() { return makeSid(5, {SECURITY_AUTHENTICATED_USER_RID}); }
Sid interactiveSid() { return makeSid(5, {SECURITY_INTERACTIVE_RID}); }

Sid accountDomainSid() {
    auto parsed = parseSidText(platform::fromUtf8(machine::config("domain_sid")));
    // A machine.conf without one (written by hand) still has a stable account domain.
    return parsed ? *parsed : makeSid(5, {SECURITY_NT_NON_UNIQUE, 1, 2, 3});
}

std::wstring computerName() { return platform::fromUtf8(machine::config("computer_name", "ZOLVANE-SRV")); }

// ---- locked text files ------------------------------------------------------------------------

namespace {

fs::path securityDirectory() {
    fs::path directory = machine::root() / "security";
    std::error_code failure;
    fs::create_directories(directory, failure);
    if (failure) throw Win32Failure{platform::win32FromErrno(failure.value())};
    return directory;
}

// Runs a file operation of the store; its failures are raised as Win32Failure with the host's error.
template <class Operation>
decltype(auto) storeIo(Operation&& operation) {
    return machine::translatingFailures(std::forward<Operation>(operation), [](const std::system_error& failure) {
        return Win32Failure{platform::win32FromErrno(failure.code().value())};
    });
}

class StoreLock {
public:
    StoreLock(const fs::path& path, bool exclusive)
        : lock_(storeIo([&] { return machine::StoreFileLock(path, exclusive); })) {}

private:
    machine::StoreFileLock lock_;
};

std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Every carriage return at the end goes: one kept would be read back as one fewer after the
        // store is written again, and no name or value of the store ends in one.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

void writeAtomically(const fs::path& path, const std::string& content) {
    storeIo([&] { machine::replaceStoreFile(path, content); });
}

std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

Sid requireSid(const std::string& text) {
    auto sid = parseSidText(platform::fromUtf8(text));
    if (!sid) throw Win32Failure{ERROR_INVALID_DATA};
    return *sid;
}

DWORD parseHex(const std::string& text) {
    try {
        return static_cast<DWORD>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    }
}

std::string hexOf(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void parseHexBytes(const std::string& text, BYTE* bytes, size_t count) {
    if (text.size() != 2 * count) throw Win32Failure{ERROR_INVALID_DATA};
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(parseHex(text.substr(2 * i, 2)));
}

}  // namespace

// ---- accounts ---------------------------------------------------------------------------------

User* Accounts::findUser(const std::wstring& name) {
    for (auto& user : users)
        if (platform::equalsNoCase(user.name, name)) return &user;
    return nullptr;
}
const User* Accounts::findUser(const std::wstring& name) const { return const_cast<Accounts*>(this)->findUser(name); }

Group* Accounts::findGroup(const std::wstring& name) {
    for (auto& group : groups)
        if (platform::equalsNoCase(group.name, name)) return &group;
    return nullptr;
}
const Group* Accounts::findGroup(const std::wstring& name) const {
    return const_cast<Accounts*>(this)->findGroup(name);
}

const User* Accounts::userByRid(DWORD rid) const {
    for (const auto& user : users)
        if (user.rid == rid) return &user;
    return nullptr;
}

DWORD Accounts::nextRid() const {
    DWORD next = 1000;
    for (const auto& user : users) next = std::max(next, user.rid + 1);
    return next;
}

std::vector<const Group*> Accounts::groupsOf(const Sid& member) const {
    std::vector<const Group*> found;
    for (const auto& group : groups)
        if (std::find(group.members.begin(), group.members.end(), member) != group.members.end())
            found.push_back(&group);
    return found;
}

Accounts defaultAccounts() {
    Sid domain = accountDomainSid();
    Accounts accounts;
    accounts.users.push_back(User{DOMAIN_USER_RID_ADMIN, L"Administrator", UF_NORMAL_ACCOUNT, ""});
    accounts.users.push_back(User{DOMAIN_USER_RID_GUEST, L"Guest", UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE, ""});
    accounts.groups = {
        {builtinSid(DOMAIN_ALIAS_RID_ADMINS), L"Administrators", {withRid(domain, DOMAIN_USER_RID_ADMIN)}},
        {builtinSid(DOMAIN_ALIAS_RID_USERS), L"Users", {interactiveSid(), authenticatedUsersSid()}},
        {builtinSid(DOMAIN_ALIAS_RID_GUESTS), L"Guests", {withRid(domain, DOMAIN_USER_RID_GUEST)}},
        {builtinSid(DOMAIN_ALIAS_RID_POWER_USERS), L"Power Users", {}},
        {builtinSid(DOMAIN_ALIAS_RID_BACKUP_OPS), L"Backup Operators", {}},
        {builtinSid(DOMAIN_ALIAS_RID_REMOTE_DESKTOP_USERS), L"Remote Desktop Users", {}},
    };
    return accounts;
}

namespace {

fs::path accountsFile() { return securityDirectory() / "accounts"; }

// user<TAB>rid<TAB>name<TAB>flags<TAB>password hash
// group<TAB>sid<TAB>name<TAB>member,member,...
Accounts parseAccounts(const std::vector<std::string>& lines) {
    Accounts accounts;
    for (const auto& line : lines) {
        auto fields = splitText(line, '\t');
        if (fields[0] == "user" && fields.size() == 5) {
            accounts.users.push_back(User{static_cast<DWORD>(std::stoul(fields[1])), platform::fromUtf8(fields[2]),
                                          parseHex(fields[3]), fields[4]});
        } else if (fields[0] == "group" && fields.size() == 4) {
            Group group{requireSid(fields[1]), platform::fromUtf8(fields[2]), {}};
            if (!fields[3].empty())
                for (const auto& member : splitText(fields[3], ',')) group.members.push_back(requireSid(member));
            accounts.groups.push_back(std::move(group));
        } else {
            throw Win32Failure{ERROR_INVALID_DATA};
        }
    }
    return accounts;
}

std::string formatAccounts(const Accounts& accounts) {
    std::string text = "# Accounts of the emulated machine (passwords as salted PBKDF2-HMAC-SHA256 hashes)\n";
    for (const auto& user : accounts.users)
        text += "user\t" + std::to_string(user.rid) + "\t" + platform::toUtf8(user.name) + "\t" + hexOf(user.flags) +
                "\t" + user.passwordHash + "\n";
    for (const auto& group : accounts.groups) {
        text += "group\t" + platform::toUtf8(sidText(group.sid)) + "\t" + platform::toUtf8(group.name) + "\t";
        for (size_t i = 0; i < group.members.size(); ++i)
            text += (i ? "," : "") + platform::toUtf8(sidText(group.members[i]));
        text += "\n";
    }
    return text;
}

Accounts loadAccounts() {
    fs::path file = accountsFile();
    std::error_code failure;
    if (!fs::exists(file, failure)) return defaultAccounts();
    try {
        return parseAccounts(readLines(file));
    } catch (const std::invalid_argument&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    } catch (const std::out_of_range&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    }
}

}  // namespace

Accounts readAccounts() {
    StoreLock lock(securityDirectory() / "accounts.lock", false);
    return loadAccounts();
}

void updateAccounts(const std::function<bool(Accounts&)>& update) {
    StoreLock lock(securityDirectory() / "accounts.lock", true);
    Accounts accounts = loadAccounts();
    if (update(accounts)) writeAtomically(accountsFile(), formatAccounts(accounts));
}

// ---- passwords --------------------------------------------------------------------------------

namespace {

constexpr int kHashIterations = 20000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string derive(const std::wstring& password, const BYTE* salt, size_t saltSize, int iterations) {
    std::string utf8 = platform::toUtf8(password);
    BYTE hash[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(utf8.data(), static_cast<int>(utf8.size()), salt, static_cast<int>(saltSize), iterations,
                          EVP_sha256(), kHashBytes, hash) != 1)
        throw Win32Failure{ERROR_NOT_ENOUGH_MEMORY};
    return platform::hexOfBytes(hash, kHashBytes);
}

}  // namespace

std::string hashPassword(const std::wstring& password) {
    BYTE salt[kSaltBytes];
    if (RAND_bytes(salt, kSaltBytes) != 1) throw Win32Failure{ERROR_NOT_ENOUGH_MEMORY};
    return "pbkdf2-sha256$" + std::to_string(kHashIterations) + "$" + platform::hexOfBytes(salt, kSaltBytes) + "$" +
           derive(password, salt, kSaltBytes, kHashIterations);
}

bool passwordMatches(const std::string& hash, const std::wstring& password) {
    if (hash.empty()) return password.empty();
    auto parts = splitText(hash, '$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256" || parts[2].size() != 2 * kSaltBytes) return false;
    try {
        BYTE salt[kSaltBytes];
        parseHexBytes(parts[2], salt, kSaltBytes);
        int iterations = std::stoi(parts[1]);
        if (iterations < 1) return false;
        std::string derived = derive(password, salt, kSaltBytes, iterations);
        // Compared in full whatever the first difference, so the time tells nothing.
        return derived.size() == parts[3].size() && CRYPTO_memcmp(derived.data(), parts[3].data(), derived.size()) == 0;
    } catch (...) {
        return false;
    }
}

// ---- names of SIDs ----------------------------------------------------------------------------

namespace {

struct KnownAccount {
    Sid sid;
    AccountName name;
};

const wchar_t kNtAuthority[] = L"NT AUTHORITY";
const wchar_t kBuiltin[] = L"BUILTIN";

std::vector<KnownAccount> wellKnownAccounts() {
    return {
        {makeSid(0, {0}), {L"", L"NULL SID", SidTypeWellKnownGroup}},
        {everyoneSid(), {L"", L"Everyone", SidTypeWellKnownGroup}},
        {makeSid(2, {0}), {L"", L"LOCAL", SidTypeWellKnownGroup}},
        {creatorOwnerSid(), {L"", L"CREATOR OWNER", SidTypeWellKnownGroup}},
        {makeSid(3, {1}), {L"", L"CREATOR GROUP", SidTypeWellKnownGroup}},
        {makeSid(5, {}), {kNtAuthority, kNtAuthority, SidTypeDomain}},
        {interactiveSid(), {kNtAuthority, L"INTERACTIVE", SidTypeWellKnownGroup}},
        {makeSid(5, {SECURITY_SERVICE_RID}), {kNtAuthority, L"SERVICE", SidTypeWellKnownGroup}},
        {makeSid(5, {7}), {kNtAuthority, L"ANONYMOUS LOGON", SidTypeWellKnownGroup}},
        {authenticatedUsersSid(), {kNtAuthority, L"Authenticated Users", SidTypeWellKnownGroup}},
        {systemSid(), {kNtAuthority, L"SYSTEM", SidTypeWellKnownGroup}},
        {makeSid(5, {SECURITY_LOCAL_SERVICE_RID}), {kNtAuthority, L"LOCAL SERVICE", SidTypeWellKnownGroup}},
        {makeSid(5, {SECURITY_NETWORK_SERVICE_RID}), {kNtAuthority, L"NETWORK SERVICE", SidTypeWellKnownGroup}},
        {makeSid(5, {SECURITY_BUILTIN_DOMAIN_RID}), {kBuiltin, kBuiltin, SidTypeDomain}},
    };
}

// Every account this machine can name, in the order a bare name is searched.
std::vector<KnownAccount> allAccounts(const Accounts& accounts) {
    std::vector<KnownAccount> all = wellKnownAccounts();
    for (const auto& group : accounts.groups) all.push_back({group.sid, {kBuiltin, group.name, SidTypeAlias}});
    Sid domain = accountDomainSid();
    std::wstring computer = computerName();
    all.push_back({domain, {computer, computer, SidTypeDomain}});
    for (const auto& user : accounts.users)
        all.push_back({withRid(domain, user.rid), {computer, user.name, SidTypeUser}});
    all.push_back({withRid(domain, DOMAIN_GROUP_RID_USERS), {computer, L"None", SidTypeGroup}});
    return all;
}

}  // namespace

std::optional<AccountName> accountOfSid(const Sid& sid, const Accounts& accounts) {
    for (const auto& known : allAccounts(accounts))
        if (known.sid == sid) return known.name;
    return std::nullopt;
}

std::optional<std::pair<Sid, AccountName>> sidOfAccount(const std::wstring& name, const Accounts& accounts) {
    size_t separator = name.find(L'\\');
    bool hasDomain = separator != std::wstring::npos && separator > 0;
    std::wstring domain = hasDomain ? name.substr(0, separator) : std::wstring();
    std::wstring account = separator == std::wstring::npos ? name : name.substr(separator + 1);
    for (const auto& known : allAccounts(accounts)) {
        if (hasDomain && !platform::equalsNoCase(domain, known.name.domain)) continue;
        if (platform::equalsNoCase(account, known.name.name)) return std::make_pair(known.sid, known.name);
    }
    return std::nullopt;
}

// ---- ACEs and ACLs ----------------------------------------------------------------------------

namespace {

bool isObjectType(BYTE type) { return type >= ACCESS_ALLOWED_OBJECT_ACE_TYPE && type <= SYSTEM_ALARM_OBJECT_ACE_TYPE; }

void putDword(std::vector<BYTE>& bytes, size_t at, DWORD value) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<BYTE>(value >> (8 * b));
}

DWORD getDword(const BYTE* bytes) {
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

// Type, flags, size and mask; an object ACE adds its object flags and then only the GUIDs those
// flags name, so its SID starts at byte 12, 28 or 44.
constexpr size_t kBasicHeader = 8;
constexpr size_t kObjectHeader = 12;

size_t sidOffsetOf(bool isObject, DWORD objectFlags) {
    if (!isObject) return kBasicHeader;
    return kObjectHeader + ((objectFlags & ACE_OBJECT_TYPE_PRESENT) ? 16 : 0) +
           ((objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) ? 16 : 0);
}

}  // namespace

std::vector<BYTE> Ace::bytes() const {
    const size_t header = sidOffsetOf(isObject, objectFlags);
    std::vector<BYTE> out(header + sid.size());
    out[0] = type;
    out[1] = flags;
    out[2] = static_cast<BYTE>(out.size());
    out[3] = static_cast<BYTE>(out.size() >> 8);
    putDword(out, 4, mask);
    if (isObject) {
        putDword(out, 8, objectFlags);
        size_t at = kObjectHeader;
        if (objectFlags & ACE_OBJECT_TYPE_PRESENT) {
            std::memcpy(&out[at], objectType, 16);
            at += 16;
        }
        if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) std::memcpy(&out[at], inheritedObjectType, 16);
    }
    std::memcpy(&out[header], sid.data(), sid.size());
    return out;
}

Ace Ace::parse(const void* ace) {
    const BYTE* raw = static_cast<const BYTE*>(ace);
    const size_t size = reinterpret_cast<const ACE_HEADER*>(raw)->AceSize;
    Ace parsed;
    parsed.type = raw[0];
    parsed.flags = raw[1];
    parsed.isObject = isObjectType(raw[0]);
    if (size < (parsed.isObject ? kObjectHeader : kBasicHeader)) throw Win32Failure{ERROR_INVALID_ACL};
    parsed.mask = getDword(raw + 4);
    if (parsed.isObject) parsed.objectFlags = getDword(raw + 8);
    const size_t header = sidOffsetOf(parsed.isObject, parsed.objectFlags);
    if (size < header || !isValidSid(raw + header, size - header)) throw Win32Failure{ERROR_INVALID_ACL};
    if (parsed.isObject) {
        size_t at = kObjectHeader;
        if (parsed.objectFlags & ACE_OBJECT_TYPE_PRESENT) {
            std::memcpy(parsed.objectType, raw + at, 16);
            at += 16;
        }
        if (parsed.objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            std::memcpy(parsed.inheritedObjectType, raw + at, 16);
    }
    parsed.sid = sidAt(raw + header);
    return parsed;
}

std::vector<BYTE> aclBytes(const std::vector<Ace>& aces) {
    std::vector<BYTE> acl(8);
    bool anyObject = false;
    for (const auto& ace : aces) {
        auto bytes = ace.bytes();
        acl.insert(acl.end(), bytes.begin(), bytes.end());
        anyObject = anyObject || ace.isObject;
    }
    acl[0] = anyObject ? ACL_REVISION_DS : ACL_REVISION;
    acl[2] = static_cast<BYTE>(acl.size());
    acl[3] = static_cast<BYTE>(acl.size() >> 8);
    acl[4] = static_cast<BYTE>(aces.size());
    acl[5] = static_cast<BYTE>(aces.size() >> 8);
    return acl;
}

std::vector<Ace> acesOf(const ACL* acl) {
    std::vector<Ace> aces;
    const BYTE* at = reinterpret_cast<const BYTE*>(acl) + sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        aces.push_back(Ace::parse(at));
        at += reinterpret_cast<const ACE_HEADER*>(at)->AceSize;
    }
    return aces;
}

// ---- objects ----------------------------------------------------------------------------------

std::wstring objectKey(const platform::WindowsPath& path) {
    platform::WindowsPath bare = path;
    bare.trailingSeparator = false;
    return platform::upperCased(bare.text());
}

namespace {

fs::path objectsFile() { return securityDirectory() / "objects"; }

// type,flags,mask,SID[,objectFlags,objectType,inheritedObjectType]
std::string formatAce(const Ace& ace) {
    std::string text = std::to_string(ace.type) + "," + hexOf(ace.flags) + "," + hexOf(ace.mask) + "," +
                       platform::toUtf8(sidText(ace.sid));
    if (ace.isObject)
        text += "," + hexOf(ace.objectFlags) + "," + platform::hexOfBytes(ace.objectType, 16) + "," +
                platform::hexOfBytes(ace.inheritedObjectType, 16);
    return text;
}

Ace parseAce(const std::string& text) {
    auto fields = splitText(text, ',');
    if (fields.size() != 4 && fields.size() != 7) throw Win32Failure{ERROR_INVALID_DATA};
    Ace ace;
    ace.type = static_cast<BYTE>(std::stoul(fields[0]));
    ace.flags = static_cast<BYTE>(parseHex(fields[1]));
    ace.mask = parseHex(fields[2]);
    ace.sid = requireSid(fields[3]);
    ace.isObject = isObjectType(ace.type);
    if (ace.isObject != (fields.size() == 7)) throw Win32Failure{ERROR_INVALID_DATA};
    if (ace.isObject) {
        ace.objectFlags = parseHex(fields[4]);
        parseHexBytes(fields[5], ace.objectType, 16);
        parseHexBytes(fields[6], ace.inheritedObjectType, 16);
    }
    return ace;
}

// KEY<TAB>owner=SID<TAB>group=SID<TAB>dacl=ACE|ACE or null<TAB>protected=1<TAB>attributes=0x..
std::string formatEntry(const std::wstring& key, const ObjectEntry& entry) {
    std::string line = platform::toUtf8(key);
    if (entry.owner) line += "\towner=" + platform::toUtf8(sidText(*entry.owner));
    if (entry.group) line += "\tgroup=" + platform::toUtf8(sidText(*entry.group));
    if (entry.hasDacl) {
        line += "\tdacl=";
        if (entry.nullDacl) {
            line += "null";
        } else {
            for (size_t i = 0; i < entry.dacl.size(); ++i) line += (i ? "|" : "") + formatAce(entry.dacl[i]);
        }
    }
    if (entry.protectedDacl) line += "\tprotected=1";
    if (entry.attributes) line += "\tattributes=" + hexOf(*entry.attributes);
    return line + "\n";
}

std::pair<std::wstring, ObjectEntry> parseEntry(const std::string& line) {
    auto fields = splitText(line, '\t');
    // Every entry is the complete path of an object: one without would be written as a blank line,
    // and no Windows path holds a control character (one would not read back as written).
    if (fields[0].empty()) throw Win32Failure{ERROR_INVALID_DATA};
    for (char c : fields[0])
        if (static_cast<unsigned char>(c) < 0x20) throw Win32Failure{ERROR_INVALID_DATA};
    ObjectEntry entry;
    for (size_t i = 1; i < fields.size(); ++i) {
        size_t equals = fields[i].find('=');
        if (equals == std::string::npos) throw Win32Failure{ERROR_INVALID_DATA};
        std::string name = fields[i].substr(0, equals), value = fields[i].substr(equals + 1);
        if (name == "owner")
            entry.owner = requireSid(value);
        else if (name == "group")
            entry.group = requireSid(value);
        else if (name == "protected")
            entry.protectedDacl = value == "1";
        else if (name == "attributes")
            entry.attributes = parseHex(value);
        else if (name == "dacl") {
            // A field named twice takes its later value, the access list as a whole.
            entry.hasDacl = true;
            entry.nullDacl = value == "null";
            entry.dacl.clear();
            if (!entry.nullDacl && !value.empty())
                for (const auto& ace : splitText(value, '|')) entry.dacl.push_back(parseAce(ace));
        }
    }
    return {platform::fromUtf8(fields[0]), std::move(entry)};
}

std::map<std::wstring, ObjectEntry> loadObjects() {
    std::map<std::wstring, ObjectEntry> objects;
    try {
        for (const auto& line : readLines(objectsFile())) objects.insert(parseEntry(line));
    } catch (const std::invalid_argument&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    } catch (const std::out_of_range&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    }
    return objects;
}

}  // namespace

std::map<std::wstring, ObjectEntry> readObjects() {
    StoreLock lock(securityDirectory() / "objects.lock", false);
    return loadObjects();
}

void updateObjects(const std::function<bool(std::map<std::wstring, ObjectEntry>&)>& update) {
    StoreLock lock(securityDirectory() / "objects.lock", true);
    auto objects = loadObjects();
    if (!update(objects)) return;
    std::string text = "# Owners, access lists and attributes of files, by complete upper-cased path\n";
    for (const auto& [key, entry] : objects) text += formatEntry(key, entry);
    writeAtomically(objectsFile(), text);
}

}  // namespace secstore
