#include "system/md5_stream.h"

#include <stdexcept>

#include "system/hex_text.h"

// OpenSSL's own MD5 functions, not the EVP interface: they need no provider set-up, and the
// release program links them in, so that a run that only digests loads no OpenSSL library.
// OpenSSL 3 marks them deprecated for new code; they stay supported.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>

struct Md5Stream::Context {
    MD5_CTX digest;
};

Md5Stream::Md5Stream() : context_(std::make_unique<Context>()) {
    if (MD5_Init(&context_->digest) != 1) throw std::runtime_error("MD5 digest is not available");
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (MD5_Update(&context_->digest, data, size) != 1) throw std::runtime_error("MD5 digest failed");
}

std::string Md5Stream::hex() const {
    // Finishing consumes a context: finish a copy so that the running digest can go on.
    MD5_CTX copy = context_->digest;
    unsigned char bytes[MD5_DIGEST_LENGTH];
    if (MD5_Final(bytes, &copy) != 1) throw std::runtime_error("MD5 digest failed");
    return hexText(bytes, sizeof bytes);
}
#pragma GCC diagnostic pop
