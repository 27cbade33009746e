#include "installer/web/gate/web_secret.h"

#include "system/environment.h"
#include "system/random.h"

std::string generateWebSecret() {
    std::string secret = secureRandomText(20, "abcdefghijklmnopqrstuvwxyz");
    setEnv("WEB_SECRET", secret);
    return secret;
}
