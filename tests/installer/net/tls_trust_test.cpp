// The trust of the program's HTTPS transfers: the certificate authorities of the machine's Root
// store are trusted by every kind of transfer, beside the CA file, and nothing else is.
#include "installer/net/tls_trust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "installer/sources/ext_catalog.h"
#include "platform/api/windows.h"
#include "system/error.h"
#include "tests/installer/net/download_test_support.h"
#include "tests/support/trusted_roots.h"

namespace {

// Runs real transfers against a local HTTPS server whose certificate comes from the authority in
// tls_, while the tests vary what the emulated machine trusts: its Root store in the registry, the
// CA file, or both. The unrelated authority in other_ shows that trust in one does not extend to
// another. Transfers pass through outcome(), which turns a thrown error into text the tests can
// compare.
class TlsTrustTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        serve("f.bin", "over tls");
        tls_ = testservers::makeCertificates(root_ / "tls");
        other_ = testservers::makeCertificates(root_ / "other");
        // Takes the address of tls_, so the certificates must have been made by now.
        server_ = std::make_unique<testservers::HttpTestServer>(served_, root_ / "https", &tls_);
    }
    void TearDown() override {
        // The server was built on the fixture's directories, so it goes before the base class
        // tears down.
        server_.reset();
        DownloadFixture::TearDown();
    }

    // "ok" when `transfer` succeeds, else the text of its error.
    static std::string outcome(const std::function<void()>& transfer) {
        // Only the program's own error type becomes text; another exception leaves here and fails
        // the test.
        try {
            transfer();
            return "ok";
        } catch (const error& failure) {
            return failure.text();
        }
    }

    std::string download() {
        return outcome([this] {
            auto downloader = createDownloader("C:\\dl\\file", "f.bin");
            downloader->addSource(server_->url());
            downloader->run();
        });
    }

    testservers::TlsFiles tls_;
    testservers::TlsFiles other_;
    std::unique_ptr<testservers::HttpTestServer> server_;
};

TEST_F(TlsTrustTest, TheServerIsTrustedWhenTheMachineTrustsItsAuthority) {
    const struct {
        const char* name;
        bool serverAuthorityInRoot;
        bool otherAuthorityInRoot;
        // In the third case this CA file cannot vouch for the server, so success there must come
        // from the Root store.
        bool caFileOfOther;
        bool succeeds;
    } cases[] = {
        {"nothing trusted", false, false, false, false},
        {"another authority in the Root store", false, true, false, false},
        {"another CA file, the server's authority in the Root store", true, false, true, true},
        {"the server's authority in the Root store", true, false, false, true},
    };
    for (const auto& c : cases) {
        // The cases share one machine: without this, the authority trusted for the second case
        // would still be there in the third.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\SystemCertificates\\Root");
        if (c.serverAuthorityInRoot) testsupport::trustInMachineRoot(tls_.caCertificate);
        if (c.otherAuthorityInRoot) testsupport::trustInMachineRoot(other_.caCertificate);
        // Set on every pass, or the third case's CA file would stay in force for the fourth.
        setDownloadCaFile(c.caFileOfOther ? other_.caCertificate.string() : std::string());
        const std::string result = download();
        if (c.succeeds) {
            EXPECT_EQ("ok", result) << c.name;
            EXPECT_EQ("over tls", readFile(host("C:\\dl\\file"))) << c.name;
        } else {
            EXPECT_NE(std::string::npos, result.find("Failed to download the package " + server_->url() + "f.bin"))
                << c.name << ": " << result;
            // A refused handshake ends before any HTTP request. The server and its count live
            // through all cases, so failing rows must stand before succeeding ones.
            EXPECT_EQ(0, server_->requestCount("/f.bin")) << c.name;
        }
    }
}

// Each kind of transfer has the one TLS set-up: none may miss the machine's roots.
TEST_F(TlsTrustTest, EveryKindOfTransferTrustsTheMachinesRoots) {
    serve("feed.json", "[]");
    testsupport::trustInMachineRoot(tls_.caCertificate);
    EXPECT_EQ("ok", download());
    // 8 is the length of "over tls".
    EXPECT_EQ("ok", outcome([this] { EXPECT_EQ(8u, downloadUrl(server_->url() + "f.bin").size()); }));
    EXPECT_EQ("ok", outcome([this] {
                  EXPECT_EQ("[]", ExtCatalog::CurlFeedDownloader(server_->url() + "feed.json").download("win", "1"));
              }));
}

// The machine's roots add to the CA file: a store that cannot be read takes nothing away from it.
TEST_F(TlsTrustTest, ARootStoreThatCannotBeReadLeavesTheCaFileTrustedAndIsLogged) {
    testsupport::trustInMachineRoot(other_.caCertificate);
    {
        // Appending keeps the valid entries and adds an unterminated value; the enclosing block
        // closes the file, so the damage is written before the download reads it.
        std::ofstream damage(root_ / "registry" / "HKEY_LOCAL_MACHINE.reg", std::ios::app);
        damage << "\"broken\"=REG_SZ:\"no closing quote\n";
    }
    captureEveryLevel();
    // The server's authority is in the CA file alone, so success proves that file still counts.
    setDownloadCaFile(tls_.caCertificate.string());
    EXPECT_EQ("ok", download());
    EXPECT_NE(std::string::npos, logged().find("TLS: the machine's Root certificate store cannot be read"));
}

}  // namespace
