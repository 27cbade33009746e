/*
 * Turns UTF-8 logins into the wide texts of the Windows account calls, and the answers back into a
 * yes or no or a narrow name. Both checks turn away a NUL before converting anything. The
 * functions share no state and need no order of calls.
 */
#include "system/windows_logon.h"

#include "platform/api/windows.h"
#include "system/handle_owners.h"
#include "system/text.h"
#include "system/vsid.h"

namespace {

// Windows takes these texts as C strings: one holding a NUL would be read up to it only, and a
// password of "\0x" would reach it as the empty password.
bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

bool logonUser(const std::string& login, const std::string& password) {
    if (holdsNul(login) || holdsNul(password)) return false;
    const std::wstring wideLogin = wstr(login);
    // The first backslash splits: "LAB\kim" gives domain "LAB" and user "kim", while "A\B\c" gives
    // "A" and "B\c".
    const std::size_t backslash = wideLogin.find(L'\\');
    const std::wstring domain = backslash == std::wstring::npos ? std::wstring() : wideLogin.substr(0, backslash);
    const std::wstring user = backslash == std::wstring::npos ? wideLogin : wideLogin.substr(backslash + 1);
    KernelHandle token;
    return LogonUserW(user.c_str(), domain.c_str(), wstr(password).c_str(), LOGON32_LOGON_NETWORK,
                      LOGON32_PROVIDER_DEFAULT, token.receive()) != FALSE;
}

bool isDirectAdministrator(const std::string& login) {
    if (holdsNul(login)) return false;
    return VSID::isGroupMember(VSID::findAccount(VSID::admins().get()), wstr(login));
}

std::string getCurrentUserName() {
    AccountSid user;
    user.assignTokenUser(GetCurrentProcess());
    // LocalSystem is recognised by its SID, before any name is compared, so the result does not
    // depend on how Windows spells that account.
    if (sameSid(user.sid(), AccountSid::localSystem().sid())) return cstr(AccountSid::localAdministrator().getName());
    const std::wstring domain = user.getDomain();
    const bool localDomain = domain.empty() || domain == AccountSid::localAdministrator().getDomain() ||
                             domain == AccountSid::builtinDomainName() || domain == AccountSid::ntAuthorityDomainName();
    return cstr(localDomain ? user.getName() : domain + L"\\" + user.getName());
}
