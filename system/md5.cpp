#include "system/md5.h"

#include <filesystem>
#include <cstdint>
#include <fstream>

#include "system/host_path.h"
#include "system/log.h"
#include "system/md5_stream.h"

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// The file opened for its digest; none when it has no content to digest.
std::optional<std::ifstream> openToDigest(const std::string& path) {
    std::filesystem::path host = hostPath(path);
    std::error_code ignored;
    // A directory opens as a stream on this host but has no content to digest.
    if (std::filesystem::is_directory(host, ignored)) return std::nullopt;
    std::ifstream file(host, std::ios::binary);
    if (!file) return std::nullopt;
    return file;
}

// Hands the rest of `file` to `take` a piece at a time; a read failure ends it as the end does.
template <typename Take>
void readPieces(std::ifstream& file, const Take& take) {
    std::string buffer(kReadSize, '\0');
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
        take(buffer.data(), static_cast<std::size_t>(file.gcount()));
}

}  // namespace

std::string getFileMd5String(const std::string& path) {
    try {
        std::optional<std::ifstream> file = openToDigest(path);
        if (!file) return std::string();
        Md5Stream digest;
        readPieces(*file, [&](const char* piece, std::size_t size) { digest.update(piece, size); });
        return digest.hex();
    } catch (const std::exception& failure) {
        // The contract is "empty when unreadable": a digest we cannot make counts as such.
        logMd5Failure(path, failure);
        return std::string();
    }
}

std::optional<std::string> readFileToDigest(const std::string& path) {
    std::optional<std::ifstream> file = openToDigest(path);
    if (!file) return std::nullopt;
    std::string content;
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(hostPath(path), unknown);
    if (!unknown) content.reserve(static_cast<std::size_t>(size));
    readPieces(*file, [&](const char* piece, std::size_t length) { content.append(piece, length); });
    return content;
}

void logMd5Failure(const std::string& path, const std::exception& failure) {
    LogLine(2) << "MD5 of " << path << " failed: " << failure.what();
}

std::string md5Hex(const std::string& data) {
    Md5Stream digest;
    digest.update(data.data(), data.size());
    return digest.hex();
}
