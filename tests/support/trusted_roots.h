// Certificates for the tests of the machine's certificate stores: a PEM file's certificate as
// DER, and a certificate authority made trusted by the emulated machine (its "Root" store).
#pragma once

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/api/win_crypt.h"
#include "tests/support/files.h"

namespace testsupport {

// The DER encoding of the first certificate of the PEM file `pem`. Raises std::runtime_error
// when it holds none.
inline std::vector<unsigned char> derOfPem(const std::filesystem::path& pem) {
    const std::string text = readFile(pem);
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                 &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr),
                                                            &X509_free);
    if (!certificate) throw std::runtime_error("no certificate in " + pem.string());
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    std::vector<unsigned char> encoded(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return encoded;
}

// Adds the certificate of the PEM file `pem` to the machine's Root store, as an administrator
// makes a certificate authority trusted; fails the test when the store refuses it.
inline void trustInMachineRoot(const std::filesystem::path& pem) {
    const std::vector<unsigned char> encoded = derOfPem(pem);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_NE(nullptr, store) << GetLastError();
    EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, encoded.data(),
                                                 static_cast<DWORD>(encoded.size()), CERT_STORE_ADD_NEW, nullptr))
        << std::hex << GetLastError();
    CertCloseStore(store, 0);
}

}  // namespace testsupport
