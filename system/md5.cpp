#include "system/md5.h"

#include <filesystem>
#include <fstream>

#include "system/host_path.h"
#include "system/log.h"
#include "system/md5_stream.h"

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

std::unique_ptr<std::istream> openFileToDigest(const std::string& path) {
    std::filesystem::path host = hostPath(path);
    std::error_code ignored;
    // A directory opens as a stream on this host but has no content to digest.
    if (std::filesystem::is_directory(host, ignored)) return nullptr;
    auto file = std::make_unique<std::ifstream>(host, std::ios::binary);
    if (!*file) return nullptr;
    return file;
}

void digestRest(std::istream& file, Md5Stream& digest) {
    std::string buffer(kReadSize, '\0');
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
        digest.update(buffer.data(), static_cast<std::size_t>(file.gcount()));
}

std::string getFileMd5String(const std::string& path) {
    try {
        std::unique_ptr<std::istream> file = openFileToDigest(path);
        if (!file) return std::string();
        Md5Stream digest;
        digestRest(*file, digest);
        return digest.hex();
    } catch (const std::exception& failure) {
        // The contract is "empty when unreadable": a digest we cannot make counts as such.
        logMd5Failure(path, failure);
        return std::string();
    }
}

void logMd5Failure(const std::string& path, const std::exception& failure) {
    LogLine(2) << "MD5 of " << path << " failed: " << failure.what();
}

std::string md5Hex(const std::string& data) {
    Md5Stream digest;
    digest.update(data.data(), data.size());
    return digest.hex();
}
