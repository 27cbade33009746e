#include "system/md5.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/machine.h"
#include "system/log.h"

namespace {

constexpr std::size_t kReadSize = 512;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newMd5Context() {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest is not available");
    return context;
}

std::string finishAsHex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        throw std::runtime_error("MD5 digest failed");
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace

std::string getFileMd5String(const std::string& path) {
    try {
        std::filesystem::path host = machine::hostPath(path);
        std::error_code ignored;
        // A directory opens as a stream on this host but has no content to digest.
        if (std::filesystem::is_directory(host, ignored)) return std::string();
        std::ifstream file(host, std::ios::binary);
        if (!file) return std::string();
        DigestContext context = newMd5Context();
        char buffer[kReadSize];
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
            EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(file.gcount()));
        return finishAsHex(context.get());
    } catch (const std::exception& failure) {
        // The contract is "empty when unreadable": a digest we cannot make counts as such.
        LogLine(2) << "MD5 of " << path << " failed: " << failure.what();
        return std::string();
    }
}

std::string md5Hex(const std::string& data) {
    DigestContext context = newMd5Context();
    EVP_DigestUpdate(context.get(), data.data(), data.size());
    return finishAsHex(context.get());
}
