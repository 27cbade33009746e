/*
 * Lists a machine certificate store and compares it with a CA certificate that the test generates
 * and trusts itself. A missing store counts as empty, while a name that cannot be opened raises.
 */
#include "system/certificate_store.h"

#include <gtest/gtest.h>

#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/test_servers.h"
#include "tests/support/trusted_roots.h"

namespace {

using CertificateStoreTest = MachineRootFixture;

TEST_F(CertificateStoreTest, TheRootStoreListsWhatTheMachineTrustsAndAMissingStoreIsEmpty) {
    // Checked before trust is added, so the one entry expected later can only be this test's CA.
    EXPECT_TRUE(localMachineCertificates(L"Root").empty());
    const testservers::TlsFiles files = testservers::makeCertificates(root_.string() + "-tls");
    testsupport::trustInMachineRoot(files.caCertificate);
    EXPECT_EQ(std::vector<std::vector<unsigned char>>{testsupport::derOfPem(files.caCertificate)},
              localMachineCertificates(L"Root"));
    EXPECT_TRUE(localMachineCertificates(L"Disallowed").empty());
    // The generated files lie beside the root, not in it, so the test removes them itself.
    std::filesystem::remove_all(root_.string() + "-tls");
}

TEST_F(CertificateStoreTest, AStoreThatCannotBeOpenedRaisesItsCode) {
    try {
        localMachineCertificates(L"Root\\Certificates");
        FAIL() << "a name below a store was opened";
    } catch (const vosexception& failure) {
        EXPECT_EQ(E_INVALIDARG, failure.code());
        EXPECT_NE(std::wstring::npos, failure.fullText().find(L"CertOpenStore(Root\\Certificates)"));
    }
}

}  // namespace
