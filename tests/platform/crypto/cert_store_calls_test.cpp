// The machine's system certificate stores through the certificate calls: kept in the registry
// where Windows keeps them, read back by the next open, with the Windows codes for what a store
// refuses, and a damaged registry entry skipped rather than followed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/test_servers.h"
#include "tests/support/trusted_roots.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Path below HKEY_LOCAL_MACHINE. Each certificate has a subkey here, named by its thumbprint, with
// the encoded properties in the value "Blob".
const wchar_t kCertificates[] = L"SOFTWARE\\Microsoft\\SystemCertificates\\Root\\Certificates";

// The certificates are made once for the suite, while the tests count on a Root store that starts
// empty. Stores left open by a test are collected in opened_ and closed in TearDown.
class CertStoreCallsTest : public MachineRootFixture {
protected:
    // Two certificates for every test: a certificate authority and a server certificate.
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        directory_ = fs::temp_directory_path() / ("cert-store-calls-" + std::to_string(::getpid()));
        const testservers::TlsFiles files = testservers::makeCertificates(directory_);
        // The certificate calls take DER bytes, while the files made here hold PEM text.
        authority_ = testsupport::derOfPem(files.caCertificate);
        server_ = testsupport::derOfPem(files.serverCertificate);
    }
    static void TearDownTestSuite() { fs::remove_all(directory_); }

    void TearDown() override {
        // Runs before the base fixture's own TearDown. A test that closes a store itself must keep
        // it out of opened_, because a second close of the same store fails.
        for (HCERTSTORE store : opened_) CertCloseStore(store, 0);
        MachineRootFixture::TearDown();
    }

    // The flags are added to the local machine location. A failed open is reported and null is
    // returned, so the test carries on with a null store.
    HCERTSTORE openRoot(DWORD flags = 0) {
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE | flags, L"Root");
        EXPECT_NE(nullptr, store) << std::hex << GetLastError();
        if (store) opened_.push_back(store);
        return store;
    }

    // Leaves the last error for the caller to read. A context received through added holds a count
    // that the caller must free.
    static BOOL add(HCERTSTORE store, const Bytes& encoded, DWORD disposition, PCCERT_CONTEXT* added = nullptr) {
        return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, encoded.data(),
                                                static_cast<DWORD>(encoded.size()), disposition, added);
    }

    // The encodings the store enumerates, in its order.
    static std::vector<Bytes> enumerated(HCERTSTORE store) {
        std::vector<Bytes> found;
        PCCERT_CONTEXT certificate = nullptr;
        // Each call frees the context passed in, so the loop frees nothing itself, and the bytes
        // must be copied before the next round. A loop left early would have to free its current
        // context.
        while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr)
            found.emplace_back(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
        // Null alone does not tell the end of the store from a failure; the last error does.
        EXPECT_EQ(CRYPT_E_NOT_FOUND, GetLastError());
        return found;
    }

    // The thumbprint property as upper-case hexadecimal, the name of the certificate's key.
    static std::wstring thumbprintName(PCCERT_CONTEXT certificate) {
        // A SHA-1 digest is 20 bytes long, which gives a name of 40 digits.
        BYTE digest[20] = {};
        DWORD size = sizeof(digest);
        EXPECT_TRUE(CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, digest, &size));
        std::wstring name;
        for (BYTE b : digest) {
            const wchar_t* digits = L"0123456789ABCDEF";
            // The high half goes first: 0x3F becomes "3F".
            name += digits[b >> 4];
            name += digits[b & 15];
        }
        return name;
    }

    // Creates the key if it is absent. The type is a parameter so that a Blob can also be stored
    // as something other than binary. A failed ASSERT leaves only this helper, not the calling
    // test.
    static void writeBlob(const std::wstring& keyName, DWORD type, const Bytes& data) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kCertificates) + L"\\" + keyName).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Blob", 0, type, data.data(), static_cast<DWORD>(data.size())));
        RegCloseKey(key);
    }

    static Bytes readBlob(const std::wstring& keyName) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kCertificates) + L"\\" + keyName).c_str(), 0,
                                KEY_READ, &key));
        Bytes data(4096);
        // Goes in as the buffer's capacity and comes back as the stored length, to which the
        // result is cut below. A Blob of more than 4096 bytes would fail the check on the query.
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Blob", nullptr, &type, data.data(), &size));
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
        RegCloseKey(key);
        data.resize(size);
        return data;
    }

    static inline fs::path directory_;
    static inline Bytes authority_;
    static inline Bytes server_;
    std::vector<HCERTSTORE> opened_;
};

// One property element of a Blob: id, 1, length, bytes (little-endian).
Bytes element(DWORD id, const Bytes& value) {
    // A 20-byte value under id 3 gives 03 00 00 00, 01 00 00 00, 14 00 00 00 and then the value,
    // 32 bytes in all.
    Bytes out;
    for (DWORD word : {id, DWORD{1}, static_cast<DWORD>(value.size())})
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(word >> shift));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(CertStoreCallsTest, AddedCertificatesAreKeptInTheRegistryAndReadByTheNextOpen) {
    HCERTSTORE store = openRoot();
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(add(store, authority_, CERT_STORE_ADD_NEW, &added));
    EXPECT_EQ(authority_, Bytes(added->pbCertEncoded, added->pbCertEncoded + added->cbCertEncoded));
    EXPECT_EQ(static_cast<DWORD>(X509_ASN_ENCODING), added->dwCertEncodingType);
    EXPECT_EQ(store, added->hCertStore);
    // Taken before the context is freed, because the property is read through it.
    const std::wstring thumbprint = thumbprintName(added);
    CertFreeCertificateContext(added);
    ASSERT_TRUE(add(store, server_, CERT_STORE_ADD_NEW));

    // The Windows layout: the thumbprint's key, its Blob the thumbprint then the certificate.
    const Bytes blob = readBlob(thumbprint);
    // The thumbprint element takes 32 bytes: a 12-byte header and a 20-byte digest. The check must
    // stop the test on a shorter Blob, since the iterators below would run past its end.
    ASSERT_GT(blob.size(), 32u);
    EXPECT_EQ(element(CERT_CERT_PROP_ID, authority_), Bytes(blob.begin() + 32, blob.end()));
    EXPECT_EQ(Bytes({3, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0}), Bytes(blob.begin(), blob.begin() + 12));

    // Another open, of another spelling of the name, sees both.
    HCERTSTORE again = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"ROOT");
    ASSERT_NE(nullptr, again);
    opened_.push_back(again);
    std::vector<Bytes> found = enumerated(again);
    // Both lists are sorted because the test does not rely on the order of enumeration.
    std::sort(found.begin(), found.end());
    std::vector<Bytes> expected = {authority_, server_};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
}

TEST_F(CertStoreCallsTest, ACertificateTheStoreHoldsIsAddedAsTheDispositionSays) {
    HCERTSTORE store = openRoot();
    // The store must already hold the certificate, so that every case below meets an existing one.
    ASSERT_TRUE(add(store, authority_, CERT_STORE_ADD_NEW));
    const struct {
        DWORD disposition;
        BOOL result;
        DWORD code;  // the last error when refused
    } cases[] = {
        {CERT_STORE_ADD_NEW, FALSE, CRYPT_E_EXISTS},
        {CERT_STORE_ADD_USE_EXISTING, TRUE, 0},
        {CERT_STORE_ADD_REPLACE_EXISTING, TRUE, 0},
        {4, FALSE, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // Starts as a non-null pointer, so the check for null after a refusal proves that the call
        // itself cleared it.
        PCCERT_CONTEXT added = reinterpret_cast<PCCERT_CONTEXT>(&cases);  // must be overwritten
        EXPECT_EQ(c.result, add(store, authority_, c.disposition, &added)) << c.disposition;
        if (c.result) {
            ASSERT_NE(nullptr, added);
            EXPECT_EQ(authority_, Bytes(added->pbCertEncoded, added->pbCertEncoded + added->cbCertEncoded));
            CertFreeCertificateContext(added);
        } else {
            EXPECT_EQ(c.code, GetLastError()) << c.disposition;
            EXPECT_EQ(nullptr, added) << c.disposition;
        }
        // Whether the add was refused, reused or replaced the entry, the store must hold exactly
        // one copy.
        EXPECT_EQ(std::vector<Bytes>{authority_}, enumerated(store)) << c.disposition;
    }
}

TEST_F(CertStoreCallsTest, WhatIsNoCertificateOrGoesToAReadOnlyStoreIsRefused) {
    HCERTSTORE store = openRoot();
    // One byte too few and, below, one too many: the size passed must match the encoding exactly,
    // so a valid certificate with something after it is refused too.
    Bytes cutOff(authority_.begin(), authority_.end() - 1);
    Bytes trailing = joined(authority_, {0});
    // Its address serves as a handle that no open has returned.
    int notAStore = 0;
    const struct {
        const char* name;
        HCERTSTORE store;
        DWORD encoding;
        Bytes bytes;
        DWORD code;
    } cases[] = {
        {"not DER", store, X509_ASN_ENCODING, Bytes{'h', 'e', 'l', 'l', 'o'}, CRYPT_E_ASN1_BADTAG},
        {"cut off", store, X509_ASN_ENCODING, cutOff, CRYPT_E_ASN1_BADTAG},
        {"bytes after it", store, X509_ASN_ENCODING, trailing, CRYPT_E_ASN1_BADTAG},
        {"empty", store, X509_ASN_ENCODING, Bytes{}, CRYPT_E_ASN1_BADTAG},
        {"another encoding", store, PKCS_7_ASN_ENCODING, authority_, E_INVALIDARG},
        {"read-only store", openRoot(CERT_STORE_READONLY_FLAG), X509_ASN_ENCODING, authority_, E_ACCESSDENIED},
        {"no store", static_cast<HCERTSTORE>(&notAStore), X509_ASN_ENCODING, authority_, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CertAddEncodedCertificateToStore(c.store, c.encoding, c.bytes.data(),
                                                      static_cast<DWORD>(c.bytes.size()), CERT_STORE_ADD_NEW, nullptr))
            << c.name;
        EXPECT_EQ(c.code, GetLastError()) << c.name;
    }
    // A fresh open reads the registry again, which shows that none of the refused adds was kept
    // there.
    EXPECT_TRUE(enumerated(openRoot(CERT_STORE_READONLY_FLAG)).empty());
}

TEST_F(CertStoreCallsTest, ADeletedCertificateIsGoneFromTheStoreAndTheRegistry) {
    HCERTSTORE store = openRoot();
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(add(store, authority_, CERT_STORE_ADD_NEW, &added));
    ASSERT_TRUE(add(store, server_, CERT_STORE_ADD_NEW));
    // Duplicating adds a count and returns the same pointer, so added and second are one context
    // with two counts to give up.
    PCCERT_CONTEXT second = CertDuplicateCertificateContext(added);
    EXPECT_EQ(added, second);

    EXPECT_TRUE(CertDeleteCertificateFromStore(added));  // frees that count
    // The store already open must drop the certificate as well as the registry, which the new open
    // on the next line reads.
    EXPECT_EQ(std::vector<Bytes>{server_}, enumerated(store));
    EXPECT_EQ(std::vector<Bytes>{server_}, enumerated(openRoot()));
    // The other count still reads the certificate, which cannot be removed twice.
    EXPECT_EQ(authority_, Bytes(second->pbCertEncoded, second->pbCertEncoded + second->cbCertEncoded));
    // As in the Windows API, a deletion gives up the caller's count even when it fails, so second
    // is not freed afterwards.
    EXPECT_FALSE(CertDeleteCertificateFromStore(second));
    EXPECT_EQ(CRYPT_E_NOT_FOUND, GetLastError());
    // Added again after its removal, it is back.
    ASSERT_TRUE(add(store, authority_, CERT_STORE_ADD_NEW));
    EXPECT_EQ(2u, enumerated(openRoot()).size());
}

TEST_F(CertStoreCallsTest, AContextOutlivesTheClosedStoreUntilItIsFreed) {
    // Opened without openRoot because the test closes the store itself, and TearDown would
    // otherwise close it again.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_NE(nullptr, store);
    ASSERT_TRUE(add(store, authority_, CERT_STORE_ADD_NEW));
    // The enumeration is not carried on, so this context stays with the test until it is freed at
    // the end.
    PCCERT_CONTEXT first = CertEnumCertificatesInStore(store, nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(CertCloseStore(store, 0));
    EXPECT_FALSE(CertCloseStore(store, 0));
    EXPECT_EQ(E_INVALIDARG, GetLastError());
    // The store is closed by now, so the bytes must last as long as the context does.
    EXPECT_EQ(authority_, Bytes(first->pbCertEncoded, first->pbCertEncoded + first->cbCertEncoded));
    DWORD size = 0;
    // A null buffer asks only for the size needed.
    EXPECT_TRUE(CertGetCertificateContextProperty(first, CERT_SHA1_HASH_PROP_ID, nullptr, &size));
    EXPECT_EQ(20u, size);
    BYTE shortBuffer[19] = {};
    // One byte less than the digest needs: the call must fail, yet still report the 20 bytes
    // required.
    size = sizeof(shortBuffer);
    EXPECT_FALSE(CertGetCertificateContextProperty(first, CERT_SHA1_HASH_PROP_ID, shortBuffer, &size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), GetLastError());
    EXPECT_EQ(20u, size);
    // A property the context does not have is an error even when only its size is asked for.
    EXPECT_FALSE(CertGetCertificateContextProperty(first, CERT_CERT_PROP_ID + 1000, nullptr, &size));
    EXPECT_EQ(CRYPT_E_NOT_FOUND, GetLastError());
    EXPECT_TRUE(CertFreeCertificateContext(first));
}

TEST_F(CertStoreCallsTest, ADamagedBlobIsSkippedAndNamedInTheDebugOutput) {
    // An intact certificate among the damaged entries shows that they are passed over and do not
    // end the reading.
    ASSERT_TRUE(add(openRoot(), server_, CERT_STORE_ADD_NEW));
    Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
    const Bytes certificate = element(CERT_CERT_PROP_ID, authority_);
    // The entries break off at successive steps of reading: 7 bytes of a 12-byte header, a value
    // one byte short of its length, no certificate element, an element that holds no certificate,
    // a thumbprint that does not match, and good bytes under the wrong registry type. The last one
    // claims 0xffffffff bytes with one present; in 32-bit arithmetic 12 + 0xffffffff wraps to 11,
    // so a bounds check by plain addition would let it through.
    const struct {
        const wchar_t* key;
        DWORD type;
        Bytes blob;
    } damaged[] = {
        {L"0001CUTOFFHEADER", REG_BINARY, Bytes(certificate.begin(), certificate.begin() + 7)},
        {L"0002CUTOFFVALUE", REG_BINARY, Bytes(certificate.begin(), certificate.end() - 1)},
        {L"0003NOCERTIFICATE", REG_BINARY, element(CERT_SHA1_HASH_PROP_ID, Bytes(20, 0))},
        {L"0004NOTACERTIFICATE", REG_BINARY, element(CERT_CERT_PROP_ID, garbage)},
        {L"0005WRONGTHUMBPRINT", REG_BINARY, joined(element(CERT_SHA1_HASH_PROP_ID, Bytes(20, 7)), certificate)},
        {L"0006NOTBINARY", REG_SZ, certificate},
        {L"0007HUGELENGTH", REG_BINARY, Bytes{32, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x30}},
    };
    for (const auto& entry : damaged) writeBlob(entry.key, entry.type, entry.blob);

    EXPECT_EQ(std::vector<Bytes>{server_}, enumerated(openRoot(CERT_STORE_READONLY_FLAG)));
    // Read only after the enumeration above, since opening and reading the store is what reports
    // the skipped entries.
    const std::string debugOutput = testsupport::readFile(root_ / "kernel" / "debug.log");
    for (const auto& entry : damaged) {
        const std::wstring key = entry.key;
        // The key names are plain ASCII, so narrowing them character by character loses nothing.
        EXPECT_NE(std::string::npos, debugOutput.find(std::string(key.begin(), key.end()))) << debugOutput;
    }
}

TEST_F(CertStoreCallsTest, AStoreIsOpenedAsItsFlagsSay) {
    // The store name becomes part of a registry path, which is why a name with backslashes and
    // ".." must be refused. An absent store opens as empty when read-only, but fails when only an
    // existing one is allowed.
    const struct {
        const char* name;
        LPCSTR provider;
        DWORD flags;
        const wchar_t* store;
        DWORD code;  // 0: opened
    } cases[] = {
        {"absent, read-only", CERT_STORE_PROV_SYSTEM_W, CERT_STORE_READONLY_FLAG, L"Trust", 0},
        {"absent, existing only", CERT_STORE_PROV_SYSTEM_W, CERT_STORE_OPEN_EXISTING_FLAG, L"Trust",
         ERROR_FILE_NOT_FOUND},
        {"a name that leaves the stores", CERT_STORE_PROV_SYSTEM_W, 0, L"Root\\..\\CA", E_INVALIDARG},
        {"no name", CERT_STORE_PROV_SYSTEM_W, 0, nullptr, E_INVALIDARG},
        {"the current user", CERT_STORE_PROV_SYSTEM_W, CERT_SYSTEM_STORE_CURRENT_USER, L"Root", ERROR_NOT_SUPPORTED},
        {"another provider", reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(2)), 0, L"Root", ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        // A case that names its own location keeps it. Or-ing both in would mix them: the current
        // user's 1 << 16 and the local machine's 2 << 16 make 3 << 16, which is neither.
        const DWORD location = (c.flags & CERT_SYSTEM_STORE_LOCATION_MASK) ? 0 : CERT_SYSTEM_STORE_LOCAL_MACHINE;
        HCERTSTORE store = CertOpenStore(c.provider, 0, 0, location | c.flags, c.store);
        if (c.code == 0) {
            ASSERT_NE(nullptr, store) << c.name;
            opened_.push_back(store);
            EXPECT_TRUE(enumerated(store).empty()) << c.name;
        } else {
            EXPECT_EQ(nullptr, store) << c.name;
            EXPECT_EQ(c.code, GetLastError()) << c.name;
        }
    }
    // Only an open that may write makes an absent store.
    HKEY key = nullptr;
    // Must come before the writable open below. It shows that the read-only open of "Trust"
    // succeeded without creating the key.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\SystemCertificates\\Trust", 0, KEY_READ, &key));
    HCERTSTORE made = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Trust");
    ASSERT_NE(nullptr, made);
    opened_.push_back(made);
    // The writable open alone creates the key and its Certificates subkey, before any certificate
    // is added.
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\SystemCertificates\\Trust\\Certificates", 0,
                            KEY_READ, &key));
    RegCloseKey(key);
}

}  // namespace
