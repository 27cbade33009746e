#include "system/md5.h"

#include <filesystem>
#include <fstream>

#include "system/host_path.h"
#include "system/log.h"
#include "system/md5_stream.h"

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

std::string getFileMd5String(const std::string& path) {
    try {
        std::filesystem::path host = hostPath(path);
        std::error_code ignored;
        // A directory opens as a stream on this host but has no content to digest.
        if (std::filesystem::is_directory(host, ignored)) return std::string();
        std::ifstream file(host, std::ios::binary);
        if (!file) return std::string();
        Md5Stream digest;
        std::string buffer(kReadSize, '\0');
        while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
            digest.update(buffer.data(), static_cast<std::size_t>(file.gcount()));
        return digest.hex();
    } catch (const std::exception& failure) {
        // The contract is "empty when unreadable": a digest we cannot make counts as such.
        LogLine(2) << "MD5 of " << path << " failed: " << failure.what();
        return std::string();
    }
}

std::string md5Hex(const std::string& data) {
    Md5Stream digest;
    digest.update(data.data(), data.size());
    return digest.hex();
}
