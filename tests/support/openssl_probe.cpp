// Calls OpenSSL through the entry points that load it on demand, for the OpenSSL test. Prints
// "name value" lines: whether libcrypto was mapped before the first call, the MD5 digest of
// "abc", whether 16 random bytes came, whether a TLS client context was made, and whether
// libssl and libcrypto are mapped after the calls.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

}  // namespace

int main() {
    std::cout << "crypto_at_start " << mapped("/libcrypto.so") << "\n";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    std::string hex;
    if (EVP_Digest("abc", 3, digest, &size, EVP_md5(), nullptr) == 1) {
        char pair[3];
        for (unsigned int i = 0; i < size; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            hex += pair;
        }
    }
    std::cout << "md5 " << (hex.empty() ? "none" : hex) << "\n";
    unsigned char bytes[16];
    std::cout << "random " << (RAND_bytes(bytes, sizeof bytes) == 1) << "\n";
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    std::cout << "tls_context " << (context != nullptr) << "\n";
    SSL_CTX_free(context);
    std::cout << "ssl_after " << mapped("/libssl.so") << "\ncrypto_after " << mapped("/libcrypto.so") << "\n";
    return 0;
}
