// zolvane-machine certificates: the machine's system certificate stores, through the certificate
// store calls. The programs of the machine trust the certificate authorities of its Root store.
//   certificates add-root FILE          adds every certificate of FILE (PEM, or one DER
//                                       certificate) to the Root store; prints each thumbprint
//   certificates remove-root THUMBPRINT removes the certificate with that SHA-1 thumbprint
//   certificates list [--store NAME]    "THUMBPRINT<TAB>SUBJECT" per certificate (store Root)
// Exit 0 success, 1 failure (with the Win32 code on standard error), 2 usage.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/hex_text.h"
#include "platform/machine/wide_text.h"
#include "system/handle_owners.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

// The store that add-root and remove-root work on; both refuse --store, so only list can look
// elsewhere.
const wchar_t kRootStore[] = L"Root";

using Bytes = std::vector<unsigned char>;
using X509Owner = std::unique_ptr<X509, decltype(&X509_free)>;

// A failed certificate call, reported with its code (exit 1); the HRESULT codes in hexadecimal.
struct CertificateFailure : std::runtime_error {
    CertificateFailure(const std::string& what, DWORD code) : std::runtime_error(describe(what, code)) {}

    // Static because the constructor calls it to build the base class's message, before the object
    // itself exists.
    static std::string describe(const std::string& what, DWORD code) {
        std::string number = std::to_string(code);
        // The top bit marks an HRESULT. Code 5 reads "error 5", while CRYPT_E_NOT_FOUND reads
        // "error 0x80092004".
        if (code & 0x80000000u) {
            number = "0x";
            platform::appendHexDigits(number, code, 8, platform::HexLetters::upper);
        }
        return what + ": error " + number;
    }
};

Bytes readFileBytes(const std::string& path) {
    // Binary mode matters for DER: text mode would alter line-end bytes and spoil the encoding.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The DER certificates of a PEM file (every CERTIFICATE block) or of a DER file (the whole file).
std::vector<Bytes> certificatesOfFile(const std::string& path) {
    const Bytes content = readFileBytes(path);
    const std::string text(content.begin(), content.end());
    // Without the PEM marker the bytes are returned undecoded as one certificate; whether they
    // really are one is found out when they are added to the store.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return {content};
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())),
                                                 &BIO_free);
    std::vector<Bytes> certificates;
    // Each call reads on from where the last one stopped and skips blocks of other kinds, such as
    // keys. A null result ends the loop.
    while (X509Owner certificate{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), &X509_free}) {
        unsigned char* der = nullptr;
        // With `der` null, OpenSSL allocates the output buffer; it is copied into the list and
        // then released with OPENSSL_free.
        const int length = i2d_X509(certificate.get(), &der);
        if (length <= 0) throw std::runtime_error("cannot encode a certificate of " + path);
        certificates.emplace_back(der, der + length);
        OPENSSL_free(der);
    }
    // Reached when the marker was there but not one block could be decoded.
    if (certificates.empty()) throw std::runtime_error(path + " holds no readable certificate");
    return certificates;
}

// The caller's flags decide how the store is opened: 0 creates a missing one,
// CERT_STORE_OPEN_EXISTING_FLAG fails instead, and CERT_STORE_READONLY_FLAG rules out changes.
CertStoreHandle openStore(const std::wstring& name, DWORD flags) {
    CertStoreHandle store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE | flags, name.c_str()));
    if (!store) throw CertificateFailure("cannot open the store " + platform::toUtf8(name), GetLastError());
    return store;
}

std::string thumbprintOf(PCCERT_CONTEXT certificate) {
    // SHA-1 gives 20 bytes, so the text has 40 digits. removeRoot compares against it, so both
    // must keep to upper case.
    BYTE digest[20] = {};
    DWORD size = sizeof(digest);
    if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, digest, &size))
        throw CertificateFailure("cannot read a thumbprint", GetLastError());
    return platform::hexOfBytes(digest, size, platform::HexLetters::upper);
}

// The subject as "CN=...,O=..." in UTF-8; empty when the certificate does not decode.
std::string subjectOf(PCCERT_CONTEXT certificate) {
    // d2i_X509 moves the pointer it is given, so it gets a copy and the context's own pointer
    // stays put.
    const unsigned char* next = certificate->pbCertEncoded;
    X509Owner decoded(d2i_X509(nullptr, &next, static_cast<long>(certificate->cbCertEncoded)), &X509_free);
    if (!decoded) return std::string();
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    // Clearing ESC_MSB keeps letters outside ASCII as UTF-8 bytes; otherwise "é" would be printed
    // as "\C3\A9".
    X509_NAME_print_ex(out.get(), X509_get_subject_name(decoded.get()), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* text = nullptr;
    // The text belongs to the memory BIO and has no NUL at its end, so it is copied by length
    // while `out` is alive.
    const long length = BIO_get_mem_data(out.get(), &text);
    return std::string(text, static_cast<std::size_t>(length));
}

int addRoots(const std::string& file) {
    // The file is read and split before the store is opened, so an unreadable file leaves the
    // store untouched.
    const std::vector<Bytes> certificates = certificatesOfFile(file);
    const CertStoreHandle store = openStore(kRootStore, 0);
    for (const Bytes& encoded : certificates) {
        CertContextHandle added;
        // CERT_STORE_ADD_USE_EXISTING makes a repeated add succeed: the certificate already stored
        // is kept and its thumbprint is printed again. If a later certificate fails, those added
        // before it remain.
        if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, encoded.data(),
                                              static_cast<DWORD>(encoded.size()), CERT_STORE_ADD_USE_EXISTING,
                                              added.receive()))
            throw CertificateFailure("cannot add a certificate of " + file, GetLastError());
        std::cout << thumbprintOf(added.get()) << "\n";
    }
    return kSuccess;
}

int removeRoot(const std::string& thumbprint) {
    // Only the case is evened out: "ab12..." matches "AB12...", but a thumbprint written with
    // spaces or colons does not match.
    const std::string wanted = platform::toUtf8(platform::upperCased(platform::fromUtf8(thumbprint)));
    const CertStoreHandle store = openStore(kRootStore, CERT_STORE_OPEN_EXISTING_FLAG);
    PCCERT_CONTEXT certificate = nullptr;
    // Each call frees the context passed in, so `continue` needs no release of its own.
    while ((certificate = CertEnumCertificatesInStore(store.get(), certificate)) != nullptr) {
        if (thumbprintOf(certificate) != wanted) continue;
        // The call frees the context, whether it succeeds or not.
        if (!CertDeleteCertificateFromStore(certificate))
            throw CertificateFailure("cannot remove " + wanted, GetLastError());
        // Must return here, because the context is already freed and cannot be handed back to the
        // enumeration.
        return kSuccess;
    }
    // The enumeration ran to its end, so no context is left to free.
    throw CertificateFailure("no certificate " + wanted + " in the Root store", CRYPT_E_NOT_FOUND);
}

int listStore(const std::wstring& name) {
    const CertStoreHandle store = openStore(name, CERT_STORE_READONLY_FLAG);
    PCCERT_CONTEXT certificate = nullptr;
    // A certificate that does not decode is still listed, with nothing after the tab.
    while ((certificate = CertEnumCertificatesInStore(store.get(), certificate)) != nullptr)
        std::cout << thumbprintOf(certificate) << "\t" << subjectOf(certificate) << "\n";
    return kSuccess;
}

int runCertificates(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root", "store"});
    const auto& words = parsed.positional;
    const std::string command = words.empty() ? std::string() : words[0];
    // "list" takes no further word, while the other two need exactly one and no --store.
    const bool wellFormed = command == "list" ? words.size() == 1
                                              : (command == "add-root" || command == "remove-root") &&
                                                    words.size() == 2 && !parsed.has("store");
    if (!wellFormed) throw UsageError("give: add-root FILE, remove-root THUMBPRINT or list [--store NAME]");
    const std::string store = parsed.get("store", "Root");
    // The default covers a missing --store, so an empty name here was given explicitly.
    if (store.empty()) throw UsageError("--store needs a name");
    machineOption(parsed);
    if (command == "add-root") return addRoots(words[1]);
    if (command == "remove-root") return removeRoot(words[1]);
    // Only "list" is left, since wellFormed has turned away every other word.
    return listStore(platform::fromUtf8(store));
}

// Connects the word "certificates" with runCertificates; the usage line should change together
// with wellFormed.
const CommandRegistration registration({
    "certificates",
    "certificates add-root FILE | remove-root THUMBPRINT | list [--store NAME]  [--root DIR]",
    "the machine's trusted root certificates (PEM or DER files), and the certificates of a system store",
    runCertificates,
});

}  // namespace

}  // namespace zmachine
