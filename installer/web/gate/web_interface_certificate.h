// The certificate file the web interface serves its pages with.
#pragma once

#include <string>

#include "installer/options/options.h"

// The certificate of a web interface run with `options`: the file "--ssl-cert" names when one is
// given, else with SSL the self-signed one in the installer home directory, made when missing;
// empty without SSL. Raises `error` when the self-signed one cannot be made: the user error
// "err_ssl_strong_recomended" over the cause.
std::string webInterfaceCertificate(const Options& options);
