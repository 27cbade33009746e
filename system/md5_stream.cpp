#include "system/md5_stream.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "system/hex_text.h"

struct Md5Stream::Context {
    EVP_MD_CTX* digest = nullptr;
    ~Context() { EVP_MD_CTX_free(digest); }
};

namespace {

void startMd5(EVP_MD_CTX* digest) {
    if (EVP_DigestInit_ex(digest, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 digest is not available");
}

}  // namespace

Md5Stream::Md5Stream() : context_(std::make_unique<Context>()) {
    context_->digest = EVP_MD_CTX_new();
    if (!context_->digest) throw std::runtime_error("MD5 digest is not available");
    startMd5(context_->digest);
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(context_->digest, data, size) != 1) throw std::runtime_error("MD5 digest failed");
}

std::string Md5Stream::hex() const {
    // Finishing consumes a context: finish a copy so that the running digest can go on.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_->digest) != 1) throw std::runtime_error("MD5 digest failed");
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(copy.get(), bytes, &length) != 1) throw std::runtime_error("MD5 digest failed");
    return hexText(bytes, length);
}
