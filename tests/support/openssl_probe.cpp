// Calls OpenSSL through the entry points that load it on demand, for the OpenSSL test. Prints
// "name value" lines: whether libcrypto was mapped before the first call, the MD5 and SHA-256
// digests of "abc" taken by the digest functions linked in, whether libcrypto was mapped after
// them, the MD5 digest of "abc" through the loaded library, whether 16 random bytes came,
// whether a TLS client context was made, whether libssl and libcrypto are mapped after the
// calls, and whether the loaded libcrypto answers its own MD5 functions rather than ours.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <fstream>
#include <iostream>
#include <string>

#include "system/hex_text.h"

namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// The digest of `text` through the linked-in functions of one algorithm; "none" when one fails.
template <typename Context, std::size_t kSize>
std::string linkedDigest(const std::string& text, int (*init)(Context*), int (*update)(Context*, const void*, size_t),
                         int (*finish)(unsigned char*, Context*)) {
    unsigned char digest[kSize];
    Context context;
    if (init(&context) != 1 || update(&context, text.data(), text.size()) != 1 || finish(digest, &context) != 1)
        return "none";
    return hexText(digest, sizeof digest);
}

std::string linkedMd5(const std::string& text) {
    return linkedDigest<MD5_CTX, MD5_DIGEST_LENGTH>(text, MD5_Init, MD5_Update, MD5_Final);
}

std::string linkedSha256(const std::string& text) {
    return linkedDigest<SHA256_CTX, SHA256_DIGEST_LENGTH>(text, SHA256_Init, SHA256_Update, SHA256_Final);
}

}  // namespace

int main() {
    std::cout << "crypto_at_start " << mapped("/libcrypto.so") << "\n";
    std::cout << "linked_md5 " << linkedMd5("abc") << "\nlinked_sha256 " << linkedSha256("abc") << "\n";
    std::cout << "crypto_after_digests " << mapped("/libcrypto.so") << "\n";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    std::string hex = "none";
    if (EVP_Digest("abc", 3, digest, &size, EVP_md5(), nullptr) == 1) hex = hexText(digest, size);
    std::cout << "md5 " << hex << "\n";
    unsigned char bytes[16];
    std::cout << "random " << (RAND_bytes(bytes, sizeof bytes) == 1) << "\n";
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    std::cout << "tls_context " << (context != nullptr) << "\n";
    SSL_CTX_free(context);
    std::cout << "ssl_after " << mapped("/libssl.so") << "\ncrypto_after " << mapped("/libcrypto.so") << "\n";
    void* loadedMd5 = dlsym(RTLD_DEFAULT, "MD5_Init");
    std::cout << "crypto_keeps_its_md5 " << (loadedMd5 && loadedMd5 != reinterpret_cast<void*>(&MD5_Init)) << "\n";
    return 0;
}
#pragma GCC diagnostic pop
