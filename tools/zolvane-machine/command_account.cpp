// zolvane-machine account: the users and local groups of the machine.
//   account add NAME [--admin] [--group G]   a new user without password (in Users, and in
//                                            Administrators with --admin, and in G)
//   account passwd NAME                      sets the password read from standard input (one line)
//   account group NAME GROUP [--remove]      adds the account to the local group, or removes it
//   account list                             "user<TAB>name<TAB>SID[<TAB>disabled]" lines, then
//                                            "group<TAB>name<TAB>SID<TAB>member,member" lines
// Exit 0 success, 1 failure (with the Windows code), 2 usage.
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

// Joins the text and the code into one message: "cannot add bob" with 2224 reads "cannot add bob
// (error 2224)".
struct AccountFailure : std::runtime_error {
    AccountFailure(const std::string& what, DWORD code)
        : std::runtime_error(what + " (error " + std::to_string(code) + ")") {}
};

// The Net functions return their error code directly instead of setting the last error, so the
// status itself is passed on.
void check(NET_API_STATUS status, const std::string& what) {
    if (status != NERR_Success) throw AccountFailure(what, status);
}

// A network-management buffer that frees itself.
struct NetBuffer {
    // Stays null until a Net call fills it. The destructor also releases the buffer when check
    // throws; do not copy a NetBuffer, as both copies would free the same memory.
    LPBYTE data = nullptr;
    ~NetBuffer() { NetApiBufferFree(data); }
};

// Windows allocates the text, so it is converted first and then released with LocalFree. A SID
// that cannot be converted shows as "?" and the output goes on.
std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    std::string result = platform::toUtf8(text);
    LocalFree(text);
    return result;
}

// SECURITY_MAX_SID_SIZE has room for any SID. The domain and the kind of account are not used, but
// the lookup needs somewhere to write them.
std::string sidOfName(const std::wstring& name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    wchar_t domain[256];
    DWORD sidSize = sizeof sid, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, name.c_str(), sid, &sidSize, domain, &domainSize, &use))
        throw AccountFailure("unknown account " + platform::toUtf8(name), GetLastError());
    return sidText(sid);
}

void changeMembership(const std::wstring& account, const std::wstring& group, bool remove) {
    // The structure wants a writable pointer, hence this copy; it must outlive the call because
    // `member` only points into it.
    std::wstring name = account;
    LOCALGROUP_MEMBERS_INFO_3 member{name.data()};
    auto* buffer = reinterpret_cast<LPBYTE>(&member);
    // Level 3 names the member by account name instead of by SID, and the final 1 is the number of
    // entries. Adding an account that is already a member is an error and ends in check.
    NET_API_STATUS status = remove ? NetLocalGroupDelMembers(nullptr, group.c_str(), 3, buffer, 1)
                                   : NetLocalGroupAddMembers(nullptr, group.c_str(), 3, buffer, 1);
    check(status, (remove ? "cannot remove " : "cannot add ") + platform::toUtf8(account) +
                      (remove ? " from " : " to ") + platform::toUtf8(group));
}

int addAccount(const ParsedArguments& parsed) {
    // The action word itself is positional[0], so "add bob" counts as two.
    if (parsed.positional.size() != 2) throw UsageError("give the new account's name");
    std::wstring name = platform::fromUtf8(parsed.positional[1]);
    // Zeroing leaves the password pointer null, which is how the account starts without a
    // password.
    USER_INFO_1 info{};
    info.usri1_name = name.data();
    info.usri1_priv = parsed.has("admin") ? USER_PRIV_ADMIN : USER_PRIV_USER;
    // The account must exist before it can join a group or have its SID looked up, so this call
    // comes first.
    check(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), "cannot add " + parsed.positional[1]);
    if (parsed.has("group")) changeMembership(name, platform::fromUtf8(parsed.get("group")), false);
    std::cout << "added " << parsed.positional[1] << " " << sidOfName(name) << "\n";
    return kSuccess;
}

int setPassword(const ParsedArguments& parsed) {
    if (parsed.positional.size() != 2)
        throw UsageError("give the account's name; the password comes on standard input");
    std::string line;
    // Fails only when the input ends before any character. An empty line passes and stands for an
    // empty password.
    if (!std::getline(std::cin, line)) throw std::runtime_error("no password on standard input");
    // Input with CR LF line ends leaves the CR behind; just that one character is dropped, and
    // blanks in the password are kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::wstring password = platform::fromUtf8(line);
    // Level 1003 carries the password alone, so the account's other settings stay untouched.
    USER_INFO_1003 info{password.data()};
    check(NetUserSetInfo(nullptr, platform::fromUtf8(parsed.positional[1]).c_str(), 1003,
                         reinterpret_cast<LPBYTE>(&info), nullptr),
          "cannot set the password of " + parsed.positional[1]);
    return kSuccess;
}

int setGroup(const ParsedArguments& parsed) {
    if (parsed.positional.size() != 3) throw UsageError("give the account and the group");
    changeMembership(platform::fromUtf8(parsed.positional[1]), platform::fromUtf8(parsed.positional[2]),
                     parsed.has("remove"));
    return kSuccess;
}

void listUsers() {
    NetBuffer users;
    DWORD read = 0, total = 0;
    // Level 1 supplies the names and the flags, and filter 0 does not restrict the kind of
    // account. MAX_PREFERRED_LENGTH asks for all entries at once, so no resume handle is passed.
    check(NetUserEnum(nullptr, 1, 0, &users.data, MAX_PREFERRED_LENGTH, &read, &total, nullptr), "cannot list users");
    for (DWORD i = 0; i < read; ++i) {
        // The name points into the buffer, so `users` has to live until the loop ends.
        const auto& user = reinterpret_cast<USER_INFO_1*>(users.data)[i];
        std::cout << "user\t" << platform::toUtf8(user.usri1_name) << "\t" << sidOfName(user.usri1_name)
                  << ((user.usri1_flags & UF_ACCOUNTDISABLE) ? "\tdisabled" : "") << "\n";
    }
}

void listGroup(const wchar_t* group) {
    NetBuffer members;
    DWORD read = 0, total = 0;
    check(NetLocalGroupGetMembers(nullptr, group, 3, &members.data, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
          "cannot list the members of " + platform::toUtf8(group));
    // The "BUILTIN\" prefix makes the lookup find the built-in group and not another account of
    // the same name. A group without members still gets its line, with nothing after the last tab.
    std::cout << "group\t" << platform::toUtf8(group) << "\t" << sidOfName(std::wstring(L"BUILTIN\\") + group) << "\t";
    for (DWORD i = 0; i < read; ++i)
        std::cout << (i ? "," : "")
                  << platform::toUtf8(
                         reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(members.data)[i].lgrmi3_domainandname);
    std::cout << "\n";
}

int listAccounts(const ParsedArguments& parsed) {
    if (parsed.positional.size() != 1) throw UsageError("list takes no arguments");
    listUsers();
    // The groups are named here and not enumerated, so another one is listed only once it is
    // added.
    for (const wchar_t* group :
         {L"Administrators", L"Users", L"Guests", L"Power Users", L"Backup Operators", L"Remote Desktop Users"})
        listGroup(group);
    return kSuccess;
}

int runAccount(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root", "group"}, {"admin", "remove"});
    // Runs before the action is chosen, and so ahead of the first account call.
    machineOption(parsed);
    if (parsed.positional.empty()) throw UsageError("give add, passwd, group or list");
    const std::string& action = parsed.positional[0];
    if (action == "add") return addAccount(parsed);
    if (action == "passwd") return setPassword(parsed);
    if (action == "group") return setGroup(parsed);
    if (action == "list") return listAccounts(parsed);
    throw UsageError("unknown action '" + action + "'");
}

// Ties the word "account" to runAccount, which nothing else here refers to.
const CommandRegistration registration({
    "account",
    "account [--root DIR] add NAME [--admin] [--group G] | passwd NAME | group NAME GROUP [--remove] | list",
    "add users, set passwords (from standard input), change and list local group memberships",
    runAccount,
});

}  // namespace

}  // namespace zmachine
