// The process-wide proxy of every download, set once by the driver and again when the user
// changes it in the console or web interface.
#pragma once

#include <string>

#include "installer/options/options.h"

// Stores the proxy host and port for every later download; an empty host means no proxy.
void setDownloadProxy(const std::string& host, int port);
// Stores the proxy credentials for every later download; empty texts mean none.
void setDownloadProxyAuth(const std::string& user, const std::string& password);
// The proxy every download uses now.
ProxySettings currentDownloadProxy();

// Hands the options' proxy to the downloads; an empty host clears what an earlier call set.
void applyProxyOptions(const ProxySettings& proxy);
