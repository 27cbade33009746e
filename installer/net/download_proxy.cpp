/*
 * Holds the process's one proxy setting behind a mutex. The two setters store host with port and
 * user with password, and currentDownloadProxy() returns a copy, so a later change does not alter
 * what a caller already fetched. applyProxyOptions() translates the options into setter calls and
 * notes what it has handed over.
 */
#include "installer/net/download_proxy.h"

#include <mutex>

#include "system/process_state.h"

namespace {

struct DownloadProxyState {
    std::mutex mutex;
    ProxySettings proxy;
    // Whether a host or credentials were ever handed over: only then does an empty host have
    // something to clear.
    bool hostApplied = false;
    bool authApplied = false;
};

DownloadProxyState& state() {
    static DownloadProxyState instance;
    return instance;
}

}  // namespace

void setDownloadProxy(const std::string& host, int port) {
    std::lock_guard lock(state().mutex);
    state().proxy.host = host;
    state().proxy.port = port;
}

void setDownloadProxyAuth(const std::string& user, const std::string& password) {
    std::lock_guard lock(state().mutex);
    state().proxy.user = user;
    state().proxy.password = password;
}

ProxySettings currentDownloadProxy() {
    std::lock_guard lock(state().mutex);
    return state().proxy;
}

void applyProxyOptions(const ProxySettings& proxy) {
    auto& s = state();
    if (!proxy.host.empty()) {
        s.hostApplied = true;
        setDownloadProxy(proxy.host, proxy.port);
        if (!proxy.user.empty()) {
            s.authApplied = true;
            setDownloadProxyAuth(proxy.user, proxy.password);
        } else if (s.authApplied) {
            // A host without a user must not inherit the credentials handed over earlier for
            // another proxy.
            setDownloadProxyAuth("", "");
        }
        return;
    }
    // If this function never handed over a host, an empty one leaves alone what a direct call of
    // the setters stored.
    if (s.hostApplied || s.authApplied) {
        setDownloadProxyAuth("", "");
        setDownloadProxy("", 0);
    }
}

namespace {

// No proxy, as in a fresh process.
void resetDownloadProxy() {
    auto& s = state();
    setDownloadProxy("", 0);
    setDownloadProxyAuth("", "");
    // The flags go back too, so that an empty host again has nothing to clear.
    s.hostApplied = false;
    s.authApplied = false;
}

const ProcessStateReset proxyReset(ResetLayer::installer, "download proxy", &resetDownloadProxy);

}  // namespace
