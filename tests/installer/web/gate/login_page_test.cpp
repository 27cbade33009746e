// What the login page asks of Windows for each form posted: which logins get in, and that every
// refusal, whichever check makes it, costs the same Windows logon.
#include "installer/web/gate/login_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(VerifyLogin, EveryRefusalCostsOneLogonAndControlCharactersAreRefused) {
    const struct {
        std::string login;
        std::string password;
        bool admitted;
    } cases[] = {
        {"admin", "Right-1", true},
        {"admin", "wrong", false},     // the password
        {"clerk", "Right-1", false},   // the rights
        {"nobody", "Right-1", false},  // no such account
        {"", "Right-1", false},        // no login
        {"admin", "", false},          // no password
        {"admin", "\0"s, false},       // a NUL ...
        {"admin", "\0x"s, false},
        {"admin", "Right-1\0"s, false},
        {"admin", "Right\x01-1", false},  // ... or another control character
        {"admin", "Right-1\x1b", false},
        {"admin", "Right-1\x7f", false},
        {"admin", "Right-1\xc2\x85", false},
        {"admin\n", "Right-1", false},
        {"admin\r\nforged", "Right-1", false},
    };
    for (const auto& c : cases) {
        int logons = 0;
        std::string loggedOn;
        AccountCheck check;
        check.mayInstall = [](const std::string& login) { return login == "admin" || login == "nobody"; };
        check.logon = [&](const std::string& login, const std::string& password) {
            ++logons;
            loggedOn = login;
            // The account check is handed only what Windows can take whole.
            EXPECT_EQ(login.find('\0'), std::string::npos);
            EXPECT_EQ(password.find('\0'), std::string::npos);
            return (login == "admin" || login == "clerk") && password == "Right-1";
        };
        EXPECT_EQ(verifyLogin(c.login, c.password, check), c.admitted) << c.login << " " << c.password;
        EXPECT_EQ(logons, 1) << c.login << " " << c.password;
    }
}

}  // namespace
