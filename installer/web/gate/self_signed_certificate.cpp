#include "installer/web/gate/self_signed_certificate.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "installer/home/installer_home.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/file_system_ops.h"
#include "system/host_name.h"
#include "system/ip_addresses.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

constexpr long kValiditySeconds = 31536000;

error certificateError(const std::string& text) {
    return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << text;
}

void addNameEntry(X509_NAME* name, const char* field, const char* value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
}

bool isHostLabel(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-';
           });
}

// The names this machine is reached by, in the configuration syntax of OpenSSL: browsers match
// the address typed against these alone, not against the common name.
std::string alternativeNames() {
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    const std::string computer = getComputerName();
    if (isHostLabel(computer)) names += ",DNS:" + computer;
    try {
        for (const std::string& address : IP::getAddresses()) names += ",IP:" + address;
    } catch (const vexception& failure) {
        LogLine(2) << "The certificate names no address of this machine: " << cstr(failure.text());
    }
    return names;
}

void addAlternativeNames(X509* certificate) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternativeNames().c_str());
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    if (!added) throw certificateError("Error certificate creation: unable to add the subject alternative names");
}

}  // namespace

SelfSignedCertificate::SelfSignedCertificate() : path_(getInstallerHomeDir() + "\\zolvane.pem") {}

SelfSignedCertificate::~SelfSignedCertificate() {
    EVP_PKEY_free(key_);
    X509_free(certificate_);
}

std::string SelfSignedCertificate::getPath() {
    refuseLink();
    if (!fileops::exists(path_)) generate();
    return path_;
}

// A link at the file's place would hand the web interface someone else's key, or take ours
// somewhere else: it is neither used nor replaced.
void SelfSignedCertificate::refuseLink() const {
    if (isLinkOrJunction(wstr(path_)))
        throw certificateError("The certificate file " + path_ + " is a link; it is neither used nor replaced");
}

long SelfSignedCertificate::makeSerial() {
    unsigned int draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1)
        throw certificateError("no random bytes");
    return static_cast<long>(draw % 2048) + 1;
}

void SelfSignedCertificate::generateKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    if (!context) throw certificateError("Error certificate creation: unable to create EVP_PKEY structure");
    bool made = EVP_PKEY_keygen_init(context) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(context, keyBits_) > 0 &&
                EVP_PKEY_keygen(context, &key_) > 0;
    EVP_PKEY_CTX_free(context);
    if (!made)
        throw certificateError("Error certificate creation: unable to generate" + std::to_string(keyBits_) +
                               "-bits RSA key");
}

void SelfSignedCertificate::createCertificate() {
    certificate_ = X509_new();
    if (!certificate_) throw certificateError("Error certificate creation: unable to create X509 structure.");
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), makeSerial());
    X509_gmtime_adj(X509_getm_notBefore(certificate_), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), kValiditySeconds);
    X509_set_pubkey(certificate_, key_);
    X509_NAME* name = X509_get_subject_name(certificate_);
    addNameEntry(name, "C", "CH");
    addNameEntry(name, "ST", "Schaffhausen");
    addNameEntry(name, "L", "Schaffhausen");
    addNameEntry(name, "O", "Vondrelis");
    addNameEntry(name, "OU", "Quorl");
    addNameEntry(name, "CN", "Quorl Installer");
    addNameEntry(name, "emailAddress", "info@example.com");
    X509_set_issuer_name(certificate_, name);
    addAlternativeNames(certificate_);
    // SHA-256 rather than SHA-1: current TLS libraries and browsers refuse SHA-1 signatures.
    if (X509_sign(certificate_, key_, EVP_sha256()) == 0)
        throw certificateError("Error certificate creation: unable to sign certificate");
}

void SelfSignedCertificate::generate() {
    LogLine(2) << "Generate self-signed certificate for access to web interface to " << path_;
    refuseLink();
    LogLine(2) << "Generating private key ";
    generateKey();
    LogLine(2) << "Generating x509 certificate ";
    createCertificate();
    std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
    if (!text) throw certificateError("Error certificate creation: unable to create a memory buffer");
    LogLine(2) << "Writing private key to " << path_;
    if (!PEM_write_bio_PrivateKey(text.get(), key_, nullptr, nullptr, 0, nullptr, nullptr))
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << messageFormat("err_filewrite2") % path_ % "private key";
    LogLine(2) << "Writing certificate to " << path_;
    if (!PEM_write_bio_X509(text.get(), certificate_))
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << messageFormat("err_filewrite2") % path_ % "x509 certificate";
    char* pem = nullptr;
    long length = BIO_get_mem_data(text.get(), &pem);
    // The key is not encrypted: only Administrators and LocalSystem may read the file, from the
    // moment it exists, and readers see either no file or the whole of it.
    writePrivateFileAtomically(path_, std::string_view(pem, static_cast<size_t>(length)));
    OPENSSL_cleanse(pem, static_cast<size_t>(length));
}
