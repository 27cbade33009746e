// "/preferences.html": where products come from (the update server, a mirror, a local
// directory), where downloads are kept, the proxy and the interface language; a source the
// vendor locked is shown disabled and saved as it was.
#pragma once

#include <string>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

// The page's record of the form; error texts are page HTML ready to show.
struct PreferencesForm {
    struct Field {
        bool valid = true;
        std::string error;
    };
    bool allValid = true;
    int sourceType = 0;  // 0 update server, 1 mirror, 2 local directory
    bool locked = false;
    std::string mirrorUrl;
    Field mirror;
    std::string localPath;
    Field local;
    std::string targetPath;
    Field target;
    bool useProxy = false;
    std::string proxyHost;
    std::string proxyPort;
    Field proxy;
    bool useAuth = false;
    std::string proxyUser;
    std::string proxyPassword;
    Field auth;
    int portsMode = 1;  // 0 system, 1 product, 2 custom, 3 not supported
    std::string tarballUrl;
    Field tarball;
    std::string portsDir;
    bool portsDirReadOnly = true;
    Field ports;
    bool useCvsup = false;
    std::string cvsupUrl;
    Field cvsup;
    std::string masterSiteOverride;
    Field masterSite;
};

// Serves "/preferences.html", GET or POST.
void showPreferencesPage(PageCall& call, RequestGate& gate);
// The POST builder: switches the language when it changed and sends "set_preferences".
std::string readPreferencesForm(PageCall& call);
// The "set_preferences" request of `form`.
std::string preferencesRequest(const PreferencesForm& form);
// Fills `form` from a "preferences" answer element.
void parsePreferences(const TiXmlElement& preferences, PreferencesForm& form);
// "mirror" 1, "local" 2, anything else 0.
int sourceTypeFromName(const std::string& name);
