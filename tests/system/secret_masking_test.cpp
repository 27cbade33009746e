#include "system/secret_masking.h"

#include <gtest/gtest.h>

#include <string>

#include "system/text.h"

namespace {

// The one rule for options, settings, command lines and installer properties: a name is secret
// when it holds "pass", "pwd", "secret" or "token", in any case and anywhere in it.
TEST(SecretMaskingTest, SecretNamesHoldOneOfTheSecretWordsInAnyCase) {
    struct Case {
        const char* name;  // UTF-8
        bool secret;
    };
    const Case cases[] = {
        // "pass", alone or inside a longer word
        {"db_pass", true},
        {"PROXY_PASS", true},
        {"PROXY_PASSWD", true},
        {"PROXY_PASSWORD", true},
        {"AdminPassWord", true},
        {"passphrase", true},
        {"compass_heading", true},  // the word anywhere: a harmless name may be hidden, never a secret shown
        // "pwd"
        {"db_pwd", true},
        {"--Admin-PWD", true},
        {"PwdHint", true},
        // "secret"
        {"ClientSecret", true},
        {"SECRET", true},
        {"x_SeCrEt", true},
        {"web_secret_file", true},
        // "token"
        {"api_token", true},
        {"TokenUrl", true},
        {"Api_ToKeN", true},
        // a line that names one
        {"proxy password=x", true},
        {"set DB_PWD=x", true},
        // names that hold none of the words
        {"PROXY_USER", false},
        {"SOURCE", false},
        {"admin_login", false},
        {"http_port", false},
        {"pw", false},
        {"pas_s", false},
        {"p_w_d", false},
        {"secre", false},
        {"toke", false},
        {"key", false},
        {"", false},
        {"M\xc3\xbcller", false},
        {"p\xc3\xa4ss", false},  // a letter outside ASCII is no letter of a word
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSecretName(std::string(c.name)), c.secret) << c.name;
        EXPECT_EQ(isSecretName(wstr(c.name)), c.secret) << c.name << " (wide)";
    }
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
