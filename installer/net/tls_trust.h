// The one TLS set-up of every HTTPS transfer the program makes. The peer and its host name are
// always verified; the certificate authorities trusted are those of the host's CA bundle (or
// of the CA file given in its place) and those of the machine's "Root" certificate store, as a
// Windows program trusts the roots its machine trusts.
#pragma once

#include <curl/curl.h>

#include <string>

// Sets peer and host-name verification on `handle`, `caFile` (a Windows or host path; empty: the
// host's CA bundle) as the CA file, and has each new connection add the certificates of the
// machine's "Root" store to what it trusts. A store that cannot be read is logged and the CA
// file alone is trusted. False when libcurl refuses one of the options.
bool setTlsTrust(CURL* handle, const std::string& caFile);
