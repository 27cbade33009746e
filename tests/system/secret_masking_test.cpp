#include "system/secret_masking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretMaskingTest, SecretNamesHoldOneOfTheSecretWordsInAnyCase) {
    for (const char* name : {"PROXY_PASSWORD", "PROXY_PASSWD", "PROXY_PASS", "admin_pwd", "db_pass", "AdminPassWord",
                             "api_token", "ClientSecret", "proxy password=x"})
        EXPECT_TRUE(isSecretName(name)) << name;
    for (const char* name : {"PROXY_USER", "SOURCE", "TARGET", "pw", ""}) EXPECT_FALSE(isSecretName(name)) << name;
    EXPECT_TRUE(isSecretName(std::wstring(L"--Admin-PWD")));
    EXPECT_FALSE(isSecretName(std::wstring(L"--M\u00fcller")));
}

TEST(SecretMaskingTest, LocationLosesThePasswordWithOrWithoutAScheme) {
    struct Case {
        const char* location;
        const char* shown;
    };
    const Case cases[] = {
        {"http://u:pw@host/path", "http://u:*@host/path"},
        {"u:pw@host/", "u:*@host/"},  // taken as an HTTP location
        {"http:/u:pw@host/", "http:/u:*@host/"},
        {"//u:pw@host/", "//u:*@host/"},
        {"http:\\\\u:pw@host\\", "http:\\\\u:*@host\\"},
        {"file://u:pw@host/share", "file://u:*@host/share"},
        // The user information ends at the last "@": a password may hold "/", "?", "#" and "@".
        {"http://u:p/w?x#y@host/", "http://u:*@host/"},
        {"u:a/b@c@host/x", "u:*@host/x"},
        {"user:/pw@host/", "user:*@host/"},  // a password that starts with a separator
        {"http://host/~joe@corp/", "http://host/~joe@corp/"},
        {"  \"u:pw@host/", "  \"u:*@host/"},  // as a line holds a value
        {"http://user@host/", "http://user@host/"},
        {"http://host/a:b@c", "http://host/a:b@c"},  // a path, no user
        {"C:\\Users\\joe@corp\\x", "C:\\Users\\joe@corp\\x"},
        {"/srv/updates/", "/srv/updates/"},
        {"joe@example.com", "joe@example.com"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(maskLocationPassword(c.location), c.shown) << c.location;
}

TEST(SecretMaskingTest, EveryUrlInFreeTextLosesItsPasswordUpToTheNextBlank) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"a http://u:x@h/ b ftp://v:y@i/", "a http://u:*@h/ b ftp://v:*@i/"},
        {"fetch http://u:p/w#q@h/f failed: timeout", "fetch http://u:*@h/f failed: timeout"},
        {"ftp://u:p@ss@host", "ftp://u:*@host"},
        {"url=http://host/a:b@c end", "url=http://host/a:b@c end"},
        {"no url", "no url"},
        {"://", "://"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskUrlPasswords(c.text), c.shown) << c.text;
}

}  // namespace
