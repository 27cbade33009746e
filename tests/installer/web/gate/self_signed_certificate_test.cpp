#include "installer/web/gate/self_signed_certificate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "installer/home/installer_home.h"
#include "messages/messages.h"
#include "system/error.h"
#include "system/object_security.h"
#include "system/registry.h"
#include "system/text.h"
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

// The entries of the file's list as (type, flags, mask, SID), in canonical order.
std::vector<std::tuple<int, int, unsigned, std::wstring>> entriesOf(const std::string& path) {
    AclBuffer dacl = getObjectDacl(wstr(path), SE_FILE_OBJECT);
    std::vector<std::tuple<int, int, unsigned, std::wstring>> entries;
    for (DWORD i = 0; i < dacl.aceCount(); ++i) {
        AceBuffer ace = dacl.getAce(static_cast<int>(i));
        AccountSid sid;
        sid.assign(ace.sid());
        entries.emplace_back(ace.type(), ace.flags(), ace.mask(), sid.toString());
    }
    return entries;
}

TEST_F(SelfSignedCertificateTest, TheKeyFileIsForAdministratorsAndSystemAloneWhereverTheHomeIs) {
    const std::string hostHome = (root_ / "host-home").string();
    std::filesystem::create_directories(hostHome);
    for (const std::string& home : {std::string("C:\\VondrelisInstaller"), hostHome}) {
        resetInstallerHomeDirCache();
        ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", L"HOMEDIR", wstr(home)), 0);
        std::string path = SelfSignedCertificate().getPath();
        ASSERT_EQ(path, home + "\\zolvane.pem");
        struct stat status {};
        ASSERT_EQ(::stat(host(path).c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 07777, 0600u) << path;
    }
    // The machine's drives keep the list itself: explicit and protected, nothing from the folder.
    const std::vector<std::tuple<int, int, unsigned, std::wstring>> only = {
        {ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-18"},
        {ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-32-544"}};
    EXPECT_EQ(entriesOf("C:\\VondrelisInstaller\\zolvane.pem"), only);
}

TEST_F(SelfSignedCertificateTest, ALinkInTheFilesPlaceIsRefusedAndWhatItPointsToLeftAlone) {
    const std::string path = getInstallerHomeDir() + "\\zolvane.pem";
    testsupport::writeFile(host("C:\\Elsewhere\\victim.pem"), "victim");
    for (const char* target : {"C:\\Elsewhere\\victim.pem", "C:\\Elsewhere\\planted.pem"}) {
        std::filesystem::remove(host(path));
        std::filesystem::create_symlink(host(target), host(path));
        EXPECT_THROW(SelfSignedCertificate().getPath(), error) << target;
        EXPECT_THROW(SelfSignedCertificate().generate(), error) << target;
    }
    EXPECT_EQ(readFile(host("C:\\Elsewhere\\victim.pem")), "victim");
    EXPECT_FALSE(std::filesystem::exists(host("C:\\Elsewhere\\planted.pem")));
    EXPECT_EQ(std::filesystem::read_symlink(host(path)), host("C:\\Elsewhere\\planted.pem")) << "the link stays";
}

// The subject alternative names of the certificate in the PEM text, as "DNS:name" and "IP:address".
std::vector<std::string> alternativeNamesOf(const std::string& pem) {
    std::vector<std::string> found;
    BIO* text = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(text, nullptr, nullptr, nullptr);  // after the key
    BIO_free(text);
    if (!certificate) return found;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            found.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                                 static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName))));
        } else if (name->type == GEN_IPADD) {
            char address[INET6_ADDRSTRLEN] = {};
            const int length = ASN1_STRING_length(name->d.iPAddress);
            ::inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), address,
                        sizeof address);
            found.push_back(std::string("IP:") + address);
        }
    }
    GENERAL_NAMES_free(names);
    X509_free(certificate);
    return found;
}

class SelfSignedCertificateNamesTest : public InstallerFixture {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"computer_name", "WEB-HOST7"}, {"ip_addresses", "127.0.0.1,10.0.0.5,192.168.1.7"}};
    }
};

TEST_F(SelfSignedCertificateNamesTest, TheCertificateNamesLocalhostTheMachineAndItsAddresses) {
    const std::string path = SelfSignedCertificate().getPath();
    EXPECT_EQ(alternativeNamesOf(readFile(host(path))),
              (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1", "IP:::1", "DNS:WEB-HOST7", "IP:10.0.0.5",
                                        "IP:192.168.1.7"}));
}

TEST_F(SelfSignedCertificateTest, SerialNumbersStayWithinOneTo2048) {
    for (int i = 0; i < 2000; ++i) {
        long serial = SelfSignedCertificate::makeSerial();
        ASSERT_GE(serial, 1);
        ASSERT_LE(serial, 2048);
    }
}

}  // namespace
