#include "installer/web/self_signed_certificate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "system/installer_home.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/files.h"

namespace {

using testsupport::readFile;

using SelfSignedCertificateTest = InstallerFixture;

TEST_F(SelfSignedCertificateTest, FirstUseWritesKeyThenCertificateAndLaterUsesReuseIt) {
    std::string path = SelfSignedCertificate().getPath();
    EXPECT_EQ(path, getInstallerHomeDir() + "\\zolvane.pem");
    std::string written = readFile(host(path));
    auto key = written.find("-----BEGIN PRIVATE KEY-----");
    auto certificate = written.find("-----BEGIN CERTIFICATE-----");
    ASSERT_NE(key, std::string::npos);
    ASSERT_NE(certificate, std::string::npos);
    EXPECT_LT(key, certificate);
    EXPECT_FALSE(std::filesystem::exists(host(path + ".tmp")));

    EXPECT_EQ(SelfSignedCertificate().getPath(), path);
    EXPECT_EQ(readFile(host(path)), written);
}

TEST_F(SelfSignedCertificateTest, AnExistingDamagedFileIsNotReplaced) {
    std::string path = getInstallerHomeDir() + "\\zolvane.pem";
    std::ofstream(host(path)) << "damaged";
    EXPECT_EQ(SelfSignedCertificate().getPath(), path);
    EXPECT_EQ(readFile(host(path)), "damaged");
}

TEST_F(SelfSignedCertificateTest, SerialNumbersStayWithinOneTo2048) {
    for (int i = 0; i < 2000; ++i) {
        long serial = SelfSignedCertificate::makeSerial();
        ASSERT_GE(serial, 1);
        ASSERT_LE(serial, 2048);
    }
}

}  // namespace
