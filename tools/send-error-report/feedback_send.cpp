#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "platform/machine/machine.h"
#include "send-error-report/feedback_service.h"
#include "tools/send-error-report/feedback_request.h"

namespace {

struct ServiceTarget {
    std::string url;
    std::string caPem;  // empty: the system's store alone
};

#ifdef ZOLVANE_SENDER_FOR_TESTS
// Tests run their own service on this machine's loopback address. Only the test build of the
// sender reads these variables, and the address may be replaced only by one there.
const char* const kTestUrlVariable = "ZOLVANE_FEEDBACK_URL_FOR_TESTS";
const char* const kTestCaFileVariable = "ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS";
const std::string kLoopbackPrefix = "https://127.0.0.1:";

// "https://127.0.0.1:PORT" or "https://127.0.0.1:PORT/", nothing else (no user part, no path).
bool isLoopbackServiceUrl(const std::string& url) {
    if (url.compare(0, kLoopbackPrefix.size(), kLoopbackPrefix) != 0) return false;
    std::string rest = url.substr(kLoopbackPrefix.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    return !rest.empty() && rest.size() <= 5 && rest.find_first_not_of("0123456789") == std::string::npos;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream file(machine::hostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ServiceTarget serviceTarget() {
    const char* testUrl = std::getenv(kTestUrlVariable);
    if (testUrl != nullptr && isLoopbackServiceUrl(testUrl)) {
        const char* caFile = std::getenv(kTestCaFileVariable);
        return {testUrl, caFile != nullptr && *caFile != '\0' ? readWholeFile(caFile) : feedback::kBuiltinCaPem};
    }
    return {feedback::kServiceUrl, feedback::kBuiltinCaPem};
}
#else
ServiceTarget serviceTarget() { return {feedback::kServiceUrl, feedback::kBuiltinCaPem}; }
#endif

// The answer's body is of no interest; it must not reach standard output either.
size_t discardAnswer(char*, size_t size, size_t count, void*) { return size * count; }

// TLS-context callback: adds the certificate authority (a PEM text at `pem`) to the context's
// trust store. Returns CURLE_FAILED_INIT, which fails the transfer, when it cannot.
CURLcode addBuiltinCaCertificate(CURL*, void* tlsContext, void* pem) {
    const auto* text = static_cast<const std::string*>(pem);
    std::unique_ptr<BIO, decltype(&BIO_free)> buffer(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())),
                                                     &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        buffer ? PEM_read_bio_X509(buffer.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    if (!certificate) {
        std::cerr << "PEM_read_bio_X509 failed" << std::endl;
        return CURLE_FAILED_INIT;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(tlsContext));
    if (store == nullptr || X509_STORE_add_cert(store, certificate.get()) != 1) {
        std::cerr << "X509_STORE_add_cert failed" << std::endl;
        return CURLE_FAILED_INIT;
    }
    return CURLE_OK;
}

// Every option of the transfer; the first that the library refuses ends the setup.
CURLcode configure(CURL* curl, const std::string& postData, const ServiceTarget& target) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, postData.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData.size()));
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!target.caPem.empty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, &addBuiltinCaCertificate);
        set(CURLOPT_SSL_CTX_DATA, static_cast<const void*>(&target.caPem));
    }
    set(CURLOPT_CONNECTTIMEOUT, 30L);
    set(CURLOPT_TIMEOUT, 60L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, &discardAnswer);
    return code;
}

}  // namespace

int FeedbackRequest::send(const std::string& postData, std::ostream& output, std::ostream& diagnostics) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        diagnostics << "Unable to initialize CURL." << std::endl;
        return 1;
    }
    const ServiceTarget target = serviceTarget();
    CURLcode code = curl_easy_setopt(curl.get(), CURLOPT_URL, target.url.c_str());
    if (code == CURLE_OK) code = configure(curl.get(), postData, target);
    if (code == CURLE_OK) code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        diagnostics << "Curl failed: " << curl_easy_strerror(code) << std::endl;
        return 1;
    }
    long httpCode = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &httpCode);
    if (httpCode == 200)
        output << "Error report was sent successfully" << std::endl;
    else
        diagnostics << "Error occured while sending feedback. HTTP code returned: " << httpCode << std::endl;
    return 0;
}
