#include "platform/security/security_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/machine/hex_text.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/store_watch.h"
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

// The store's directory, made by the first lock taken on a machine without it.
fs::path securityDirectory() { return machine::root() / "security"; }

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
        : lock_(storeIo([&] { return machine::lockMakingDirectory(path, exclusive); })) {}

private:
    machine::StoreFileLock lock_;
};

void writeAtomically(const fs::path& path, const std::string& content) {
    storeIo([&] { machine::replaceStoreFile(path, content); });
}

// The lines of a store text that are neither blank nor comments.
std::vector<std::string> storeLines(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // Every carriage return at the end goes: one kept would be read back as one fewer after the
        // store is written again, and no name or value of the store ends in one.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line[0] != '#') lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// The line each change set appended to a security file ends with: a kill can cut a change set
// between its lines, and one without it is left out.
constexpr std::string_view kChangeEnd = "# done\n";

using machine::JournaledFile;

void readJournaled(const fs::path& path, std::string_view mark, JournaledFile& file) {
    storeIo([&] { machine::readJournaledFile(path, mark, kChangeEnd, file); });
}

// readJournaled under the store's exclusive lock, the file kept open for saveJournaled's append.
void readJournaledForChange(const fs::path& path, std::string_view mark, JournaledFile& file) {
    storeIo([&] { machine::readJournaledFileForChange(path, mark, kChangeEnd, file); });
}

// Appends `lines` to the file read as `file` when there are such lines and its journal takes
// them; otherwise writes it whole as `whole()` followed by the mark. Returns the file's text.
template <class WholeText>
std::string saveJournaled(const fs::path& path, const JournaledFile& file, std::string_view mark,
                          const std::optional<std::string>& lines, WholeText&& whole) {
    if (lines && file.found && file.journal.takesAppend(lines->size())) {
        if (lines->empty()) return file.text;
        const std::string change = *lines + std::string(kChangeEnd);
        storeIo([&] { machine::appendJournaledFile(path, file, change); });
        return file.text + change;
    }
    std::string text = whole();
    text += mark;
    writeAtomically(path, text);
    return text;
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

// Ends the part of the accounts file written whole; the changes appended later follow it.
constexpr std::string_view kAccountsMark =
    "# Later changes follow as they were made, each ending with a line \"# done\": an account's line "
    "again replaces it, user<TAB>rid<TAB>removed or group<TAB>sid<TAB>removed removes one.\n";

// user<TAB>rid<TAB>name<TAB>flags<TAB>password hash
// group<TAB>sid<TAB>name<TAB>member,member,...
std::string userLine(const User& user) {
    return "user\t" + std::to_string(user.rid) + "\t" + platform::toUtf8(user.name) + "\t" + hexOf(user.flags) + "\t" +
           user.passwordHash + "\n";
}

std::string groupLine(const Group& group) {
    std::string line = "group\t" + platform::toUtf8(sidText(group.sid)) + "\t" + platform::toUtf8(group.name) + "\t";
    for (size_t i = 0; i < group.members.size(); ++i)
        line += (i ? "," : "") + platform::toUtf8(sidText(group.members[i]));
    return line + "\n";
}

// The line that removes the record `kind` of that key ("user" and a RID, "group" and a SID).
std::string removalLine(const char* kind, const std::string& key) { return std::string(kind) + "\t" + key + "\tremoved\n"; }

std::string userKey(const User& user) { return std::to_string(user.rid); }
std::string groupKey(const Group& group) { return platform::toUtf8(sidText(group.sid)); }

// Puts `record` in place of the one of its key in `records`, or after them all.
template <class Record, class KeyOf>
void replaceOrAppend(std::vector<Record>& records, Record record, KeyOf keyOf) {
    const std::string key = keyOf(record);
    auto place = std::find_if(records.begin(), records.end(), [&](const Record& other) { return keyOf(other) == key; });
    if (place == records.end())
        records.push_back(std::move(record));
    else
        *place = std::move(record);
}

template <class Record, class KeyOf>
void removeRecord(std::vector<Record>& records, const std::string& key, KeyOf keyOf) {
    records.erase(std::remove_if(records.begin(), records.end(), [&](const Record& r) { return keyOf(r) == key; }),
                  records.end());
}

Accounts parseAccounts(const std::vector<std::string>& lines) {
    Accounts accounts;
    for (const auto& line : lines) {
        auto fields = splitText(line, '\t');
        const bool removal = fields.size() == 3 && fields[2] == "removed";
        if (fields[0] == "user" && removal) {
            removeRecord(accounts.users, std::to_string(std::stoul(fields[1])), userKey);
        } else if (fields[0] == "group" && removal) {
            removeRecord(accounts.groups, groupKey(Group{requireSid(fields[1]), {}, {}}), groupKey);
        } else if (fields[0] == "user" && fields.size() == 5) {
            replaceOrAppend(accounts.users,
                            User{static_cast<DWORD>(std::stoul(fields[1])), platform::fromUtf8(fields[2]),
                                 parseHex(fields[3]), fields[4]},
                            userKey);
        } else if (fields[0] == "group" && fields.size() == 4) {
            Group group{requireSid(fields[1]), platform::fromUtf8(fields[2]), {}};
            if (!fields[3].empty())
                for (const auto& member : splitText(fields[3], ',')) group.members.push_back(requireSid(member));
            replaceOrAppend(accounts.groups, std::move(group), groupKey);
        } else {
            throw Win32Failure{ERROR_INVALID_DATA};
        }
    }
    return accounts;
}

std::string formatAccounts(const Accounts& accounts) {
    std::string text = "# Accounts of the emulated machine (passwords as salted PBKDF2-HMAC-SHA256 hashes)\n";
    for (const auto& user : accounts.users) text += userLine(user);
    for (const auto& group : accounts.groups) text += groupLine(group);
    return text;
}

// Adds to `lines` what turns the records `before` into `after` when read after them; false when
// reading them so would not give the order of `after` (a record moved or put among the others).
template <class Record, class KeyOf, class LineOf>
bool appendChangedRecords(std::string& lines, const char* kind, const std::vector<Record>& before,
                          const std::vector<Record>& after, KeyOf keyOf, LineOf lineOf) {
    std::map<std::string, std::string> oldLines;
    for (const Record& record : before) oldLines.emplace(keyOf(record), lineOf(record));
    std::vector<std::string> order;  // the keys as reading the lines would order them
    std::set<std::string> kept;
    for (const Record& record : after) kept.insert(keyOf(record));
    for (const Record& record : before) {
        const std::string key = keyOf(record);
        if (kept.count(key))
            order.push_back(key);
        else
            lines += removalLine(kind, key);
    }
    for (const Record& record : after) {
        const std::string key = keyOf(record);
        const auto old = oldLines.find(key);
        const std::string line = lineOf(record);
        if (old == oldLines.end()) order.push_back(key);
        if (old == oldLines.end() || old->second != line) lines += line;
    }
    if (order.size() != after.size()) return false;
    for (size_t i = 0; i < after.size(); ++i)
        if (order[i] != keyOf(after[i])) return false;
    return true;
}

void loadAccounts(JournaledFile& file, Accounts& accounts) {
    readJournaled(accountsFile(), kAccountsMark, file);
    if (!file.found) {
        accounts = defaultAccounts();
        return;
    }
    try {
        accounts = parseAccounts(storeLines(file.journal.usable));
    } catch (const std::invalid_argument&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    } catch (const std::out_of_range&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    }
}

}  // namespace

Accounts readAccounts() {
    StoreLock lock(securityDirectory() / "accounts.lock", false);
    JournaledFile file;
    Accounts accounts;
    loadAccounts(file, accounts);
    return accounts;
}

void updateAccounts(const std::function<bool(Accounts&)>& update) {
    StoreLock lock(securityDirectory() / "accounts.lock", true);
    JournaledFile file;
    Accounts before;
    loadAccounts(file, before);
    Accounts accounts = before;
    if (!update(accounts)) return;
    std::string lines;
    const bool ordered =
        appendChangedRecords(lines, "user", before.users, accounts.users, userKey, userLine) &&
        appendChangedRecords(lines, "group", before.groups, accounts.groups, groupKey, groupLine);
    saveJournaled(accountsFile(), file, kAccountsMark, ordered ? std::optional<std::string>(lines) : std::nullopt,
                  [&] { return formatAccounts(accounts); });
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

void spendPasswordCheck(const std::wstring& password) {
    const BYTE salt[kSaltBytes] = {};
    derive(password, salt, kSaltBytes, kHashIterations);
}

bool passwordMatches(const std::string& hash, const std::wstring& password) {
    if (hash.empty()) {
        spendPasswordCheck(password);
        return password.empty();
    }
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

// Ends the part of the objects file written whole; the changes appended later follow it.
constexpr std::string_view kObjectsMark =
    "# Later changes follow as they were made, each ending with a line \"# done\": a path's line again "
    "replaces its entry, PATH<TAB>removed removes it.\n";

constexpr std::string_view kRemovedField = "\tremoved";

// Applies the lines of `text` to `objects` in their order.
void readObjectLines(std::string_view text, std::map<std::wstring, ObjectEntry>& objects) {
    try {
        for (const auto& line : storeLines(text)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos && line.compare(tab, std::string::npos, kRemovedField) == 0) {
                objects.erase(platform::fromUtf8(line.substr(0, tab)));
                continue;
            }
            auto [key, entry] = parseEntry(line);
            objects[key] = std::move(entry);  // a later line is a later change
        }
    } catch (const std::invalid_argument&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    } catch (const std::out_of_range&) {
        throw Win32Failure{ERROR_INVALID_DATA};
    }
}

// The entries this process last read, with the text they were read from: every access check
// reads them, and a file whose text is unchanged, or only has lines appended, is not parsed again.
// The text alone identifies the entries, whatever machine the process uses.
// While the kernel notes no change to the file since it was read, its entries are current without
// reading it.
// The entries are shared with the callers of objectsSnapshot, and so never changed in place
// while one of them holds them.
struct ReadObjects {
    std::mutex guard;
    std::string text;
    std::shared_ptr<std::map<std::wstring, ObjectEntry>> objects =
        std::make_shared<std::map<std::wstring, ObjectEntry>>();
    bool valid = false;
    machine::StoreWatch watch;
};

ReadObjects& readObjectsCache() {
    static auto* cache = new ReadObjects;  // used by error paths during static destruction
    return *cache;
}

// The cache's entries, to be changed in place: copied first while a snapshot handed out still
// holds them. Snapshots are only taken under the guard, so a holder besides the cache is one.
std::map<std::wstring, ObjectEntry>& ownedObjects(ReadObjects& cache) {
    if (cache.objects.use_count() > 1)
        cache.objects = std::make_shared<std::map<std::wstring, ObjectEntry>>(*cache.objects);
    return *cache.objects;
}

// The entries of `file`. Call with the cache's guard held.
const std::shared_ptr<std::map<std::wstring, ObjectEntry>>& currentObjects(const JournaledFile& file) {
    ReadObjects& cache = readObjectsCache();
    const std::string_view usable = file.journal.usable;
    if (cache.valid && usable == cache.text) return cache.objects;
    const bool appended = cache.valid && usable.size() > cache.text.size() &&
                          (cache.text.empty() || cache.text.back() == '\n') &&
                          usable.compare(0, cache.text.size(), cache.text) == 0;
    cache.valid = false;  // until the entries are read whole
    if (!appended) cache.objects = std::make_shared<std::map<std::wstring, ObjectEntry>>();
    readObjectLines(usable.substr(appended ? cache.text.size() : 0), ownedObjects(cache));
    cache.text = usable;
    cache.valid = true;
    return cache.objects;
}

bool sameAce(const Ace& a, const Ace& b) {
    return a.type == b.type && a.flags == b.flags && a.mask == b.mask && a.sid == b.sid && a.isObject == b.isObject &&
           a.objectFlags == b.objectFlags && std::memcmp(a.objectType, b.objectType, 16) == 0 &&
           std::memcmp(a.inheritedObjectType, b.inheritedObjectType, 16) == 0;
}

bool sameEntry(const ObjectEntry& a, const ObjectEntry& b) {
    return a.owner == b.owner && a.group == b.group && a.hasDacl == b.hasDacl && a.nullDacl == b.nullDacl &&
           a.protectedDacl == b.protectedDacl && a.attributes == b.attributes &&
           std::equal(a.dacl.begin(), a.dacl.end(), b.dacl.begin(), b.dacl.end(), sameAce);
}

// The lines that turn the entries `before` into `after`: one for each entry added or changed,
// one "removed" line for each entry gone.
std::string changedEntries(const std::map<std::wstring, ObjectEntry>& before,
                           const std::map<std::wstring, ObjectEntry>& after) {
    std::string lines;
    auto old = before.begin();
    for (const auto& [key, entry] : after) {
        for (; old != before.end() && old->first < key; ++old)
            lines += platform::toUtf8(old->first) + std::string(kRemovedField) + "\n";
        const bool kept = old != before.end() && old->first == key;
        if (!kept || !sameEntry(old->second, entry)) lines += formatEntry(key, entry);
        if (kept) ++old;
    }
    for (; old != before.end(); ++old) lines += platform::toUtf8(old->first) + std::string(kRemovedField) + "\n";
    return lines;
}

// The entries of `objects` within `scopes`.
std::map<std::wstring, ObjectEntry> entriesWithin(const std::map<std::wstring, ObjectEntry>& objects,
                                                  const std::vector<ObjectScope>& scopes) {
    std::map<std::wstring, ObjectEntry> within;
    for (const ObjectScope& scope : scopes) {
        if (auto found = objects.find(scope.key); found != objects.end()) within.insert(*found);
        if (!scope.andBelow) continue;
        const std::wstring below = scope.key + L"\\";
        for (auto entry = objects.lower_bound(below);
             entry != objects.end() && entry->first.compare(0, below.size(), below) == 0; ++entry)
            within.insert(*entry);
    }
    return within;
}

}  // namespace

bool ObjectScope::holds(const std::wstring& entryKey) const {
    if (entryKey == key) return true;
    return andBelow && entryKey.size() > key.size() && entryKey[key.size()] == L'\\' &&
           entryKey.compare(0, key.size(), key) == 0;
}

std::shared_ptr<const std::map<std::wstring, ObjectEntry>> objectsSnapshot() {
    ReadObjects& cache = readObjectsCache();
    {
        std::lock_guard<std::mutex> guard(cache.guard);
        if (cache.valid && cache.watch.quiet(machine::root() / "security", "objects")) return cache.objects;
    }
    StoreLock lock(securityDirectory() / "objects.lock", false);
    std::lock_guard<std::mutex> guard(cache.guard);
    cache.watch.quiet(machine::root() / "security", "objects");  // the notes taken before reading
    JournaledFile file;
    readJournaled(objectsFile(), kObjectsMark, file);
    std::shared_ptr<const std::map<std::wstring, ObjectEntry>> objects = currentObjects(file);
    cache.watch.settle("objects");
    return objects;
}

std::map<std::wstring, ObjectEntry> readObjects() { return *objectsSnapshot(); }

void updateObjects(const std::vector<ObjectScope>& scopes,
                   const std::function<bool(std::map<std::wstring, ObjectEntry>&)>& update) {
    StoreLock lock(securityDirectory() / "objects.lock", true);
    JournaledFile file;
    readJournaledForChange(objectsFile(), kObjectsMark, file);
    ReadObjects& cache = readObjectsCache();
    std::lock_guard<std::mutex> guard(cache.guard);
    const std::map<std::wstring, ObjectEntry> before = entriesWithin(*currentObjects(file), scopes);
    std::map<std::wstring, ObjectEntry> after = before;
    if (!update(after)) return;
    for (const auto& entry : after)
        if (std::none_of(scopes.begin(), scopes.end(),
                         [&](const ObjectScope& scope) { return scope.holds(entry.first); }))
            throw std::logic_error("a security entry changed outside the scope of its change");
    cache.valid = false;  // until the file holds the changed entries
    const std::string lines = changedEntries(before, after);
    std::map<std::wstring, ObjectEntry>& objects = ownedObjects(cache);
    for (const auto& entry : before)
        if (after.count(entry.first) == 0) objects.erase(entry.first);
    for (auto& [key, entry] : after) objects[key] = std::move(entry);
    std::string text = saveJournaled(objectsFile(), file, kObjectsMark, lines, [&] {
        std::string whole = "# Owners, access lists and attributes of files, by complete upper-cased path\n";
        for (const auto& [key, entry] : objects) whole += formatEntry(key, entry);
        return whole;
    });
    cache.text = std::move(text);
    cache.valid = true;
    // The lock keeps every other writer out: the notes taken now end with this change, and the
    // next look finds the file as written without reading it again.
    cache.watch.quiet(machine::root() / "security", "objects");
    cache.watch.settle("objects");
}

}  // namespace secstore
