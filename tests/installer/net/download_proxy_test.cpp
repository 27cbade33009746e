#include "installer/net/download_proxy.h"

#include <gtest/gtest.h>

#include "tests/installer/installer_fixture.h"

namespace {

// Each test starts without a proxy, as a fresh process does.
using DownloadProxyTest = InstallerFixture;

TEST_F(DownloadProxyTest, EmptyHostAtStartChangesNothing) {
    setDownloadProxyAuth("left", "over");  // set by someone else: an empty options proxy must not clear it
    applyProxyOptions({});
    applyProxyOptions({});
    EXPECT_EQ(currentDownloadProxy(), (ProxySettings{"", 0, "left", "over"}));
}

TEST_F(DownloadProxyTest, HostWithCredentialsIsHandedOverWhole) {
    applyProxyOptions({"proxy.local", 3128, "admin", "pw"});
    EXPECT_EQ(currentDownloadProxy(), (ProxySettings{"proxy.local", 3128, "admin", "pw"}));
}

TEST_F(DownloadProxyTest, EmptyHostAfterAHostClearsHostAndCredentials) {
    applyProxyOptions({"proxy.local", 3128, "admin", "pw"});
    applyProxyOptions({});
    EXPECT_EQ(currentDownloadProxy(), ProxySettings{});
}

TEST_F(DownloadProxyTest, HostWithoutUserDropsEarlierCredentials) {
    applyProxyOptions({"proxy.local", 3128, "admin", "pw"});
    applyProxyOptions({"other.local", 8080, "", ""});
    EXPECT_EQ(currentDownloadProxy(), (ProxySettings{"other.local", 8080, "", ""}));
}

}  // namespace
