#include "installer/net/tls_trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <exception>
#include <vector>

#include "installer/net/curl_library.h"
#include "system/certificate_store.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/vexception.h"

namespace {

const wchar_t kTrustedRootStore[] = L"Root";

using EncodedCertificate = std::vector<unsigned char>;

// Adds one DER certificate to `trusted`; one it holds already counts as added.
void trustCertificate(X509_STORE* trusted, const EncodedCertificate& encoded) {
    const unsigned char* next = encoded.data();
    X509* certificate = d2i_X509(nullptr, &next, static_cast<long>(encoded.size()));
    const bool added = certificate && X509_STORE_add_cert(trusted, certificate) == 1;
    X509_free(certificate);
    if (!added) {
        const unsigned long reason = ERR_peek_last_error();
        const char* text = ERR_reason_error_string(reason);  // null for no reason OpenSSL knows
        if (ERR_GET_REASON(reason) != X509_R_CERT_ALREADY_IN_HASH_TABLE)
            LogLine(2) << "TLS: a certificate of the machine's Root store is not trusted: "
                       << (text ? text : "it does not decode");
        ERR_clear_error();
    }
}

std::vector<EncodedCertificate> machineRoots() {
    try {
        return localMachineCertificates(kTrustedRootStore);
    } catch (const vexception& failure) {
        LogLine(1) << "TLS: the machine's Root certificate store cannot be read, only the CA bundle is trusted: "
                   << failure.narrowText();
    }
    return {};
}

// Called by libcurl for each new TLS connection, before its handshake. Nothing may cross back
// into libcurl: a failure here leaves the connection with the CA bundle alone.
extern "C" CURLcode addMachineRoots(CURL*, void* sslContext, void*) {
    try {
        X509_STORE* trusted = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        const std::vector<EncodedCertificate> roots = machineRoots();
        for (const EncodedCertificate& root : roots) trustCertificate(trusted, root);
        LogLine(3) << "TLS: " << roots.size() << " certificate(s) of the machine's Root store trusted";
    } catch (const std::exception& failure) {
        LogLine(1) << "TLS: the machine's Root certificates could not be added: " << failure.what();
    }
    return CURLE_OK;
}

}  // namespace

bool setTlsTrust(CURL* handle, const std::string& caFile) {
    // Mapped like every other file the program opens.
    const std::string mappedCaFile = caFile.empty() ? std::string() : hostPath(caFile).string();
    bool ok = curlCalls().curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addMachineRoots) == CURLE_OK;
    if (ok && !mappedCaFile.empty())
        ok = curlCalls().curl_easy_setopt(handle, CURLOPT_CAINFO, mappedCaFile.c_str()) == CURLE_OK;
    return ok;
}
