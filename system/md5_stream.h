// An MD5 digest (RFC 1321) fed piece by piece, for bytes that pass by once (a download being
// written) and need no second read to be checked.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class Md5Stream {
public:
    // An empty digest. Raises std::runtime_error when the MD5 digest is not available.
    Md5Stream();
    ~Md5Stream();

    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    // Adds `size` bytes at `data` to the digest. Raises std::runtime_error on a digest failure.
    void update(const void* data, std::size_t size);
    // The MD5 of the bytes added since the start (or restart) as 32 lower-case hexadecimal
    // digits; the digest itself is left unchanged, so more bytes may follow.
    std::string hex() const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};
