/*
 * Draws 20 random lowercase letters and puts them into WEB_SECRET before returning them.
 */
#include "installer/web/web_secret.h"

#include "system/system_helpers.h"
#include "system/text.h"

std::string generateWebSecret() {
    std::string secret = secureRandomText(20, "abcdefghijklmnopqrstuvwxyz");
    setEnv("WEB_SECRET", secret);
    return secret;
}
