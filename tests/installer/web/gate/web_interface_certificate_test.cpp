#include "installer/web/gate/web_interface_certificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/home/installer_home.h"
#include "system/error.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/files.h"

namespace {

class WebInterfaceCertificateTest : public InstallerFixture {
protected:
    // The options of a web interface run with `words` after the program name.
    static Options webOptions(std::vector<std::string> words) {
        words.insert(words.begin(), {"vondrelis_installer.exe", "--web-interface"});
        return Options(words);
    }

    std::filesystem::path selfSigned() { return host(getInstallerHomeDir() + "\\zolvane.pem"); }
};

TEST_F(WebInterfaceCertificateTest, AGivenCertificateIsUsedAndNoneIsMadeOnlyWithoutSsl) {
    testsupport::writeFile(host("C:\\given.pem"), "certificate");
    const struct {
        std::vector<std::string> words;
        std::string certificate;
    } cases[] = {
        {{"--ssl-cert", "C:\\given.pem"}, "C:\\given.pem"},
        {{"--with-ssl", "--ssl-cert", "C:\\given.pem"}, "C:\\given.pem"},
        {{"--without-ssl"}, ""},
        {{"--with-ssl", "--without-ssl"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webInterfaceCertificate(webOptions(c.words)), c.certificate) << c.words.size();
        EXPECT_FALSE(std::filesystem::exists(selfSigned())) << c.words.size();
    }
}

TEST_F(WebInterfaceCertificateTest, ByDefaultTheSelfSignedOneIsMade) {
    EXPECT_EQ(webInterfaceCertificate(webOptions({})), getInstallerHomeDir() + "\\zolvane.pem");
    EXPECT_TRUE(std::filesystem::exists(selfSigned()));
}

TEST_F(WebInterfaceCertificateTest, WithSslAndNoneGivenTheSelfSignedOneIsMadeOnceAndReused) {
    const Options options = webOptions({"--with-ssl"});
    EXPECT_EQ(webInterfaceCertificate(options), getInstallerHomeDir() + "\\zolvane.pem");
    const std::string made = testsupport::readFile(selfSigned());
    EXPECT_NE(made.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    EXPECT_EQ(webInterfaceCertificate(options), getInstallerHomeDir() + "\\zolvane.pem");
    EXPECT_EQ(testsupport::readFile(selfSigned()), made);
}

TEST_F(WebInterfaceCertificateTest, ACertificateThatCannotBeMadeGetsTheStrongSslContext) {
    const std::string path = getInstallerHomeDir() + "\\zolvane.pem";
    std::filesystem::create_symlink(host("C:\\Elsewhere\\planted.pem"), selfSigned());
    try {
        webInterfaceCertificate(webOptions({"--with-ssl"}));
        FAIL() << "a link stands where the certificate goes";
    } catch (const error& raised) {
        EXPECT_EQ(raised.text(), translate("err_ssl_strong_recomended") + "\nThe certificate file " + path +
                                     " is a link; it is neither used nor replaced\n");
        EXPECT_EQ(raised.getClass(), kErrorSystem) << "the cause's codes stay";
    }
}

}  // namespace
