#include "system/atomic_file.h"

#include <boost/filesystem.hpp>

#include <cstdio>

#include "system/error.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/stdio_file.h"

namespace fs = boost::filesystem;

namespace {

error writeError(const char* key, const std::string& path, const std::string& reason) {
    return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << (messageFormat(key) % path % reason);
}

// A name beside `path` that nothing uses yet (the exclusive open proves it).
std::string temporaryNameBeside(const std::string& path) {
    return path + fs::unique_path(".%%%%-%%%%-%%%%.tmp").string();
}

void removeQuietly(const std::string& path) {
    boost::system::error_code ignored;
    fs::remove(hostPath(path).string(), ignored);
}

void writeAll(const std::string& temporary, const std::string& path, std::string_view data) {
    StdioFile file(temporary, "wbx");  // "x": fails for any existing name, links included
    try {
        if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.handle()) != data.size())
            throw writeError("err_filewrite2", path, "short write");
        file.close();
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
}

void replaceWith(const std::string& temporary, const std::string& path, bool executable) {
    fs::path host = hostPath(temporary).string();
    fs::perms mode = fs::owner_read | fs::owner_write | fs::group_read | fs::others_read;
    if (executable) mode |= fs::owner_exe | fs::group_exe | fs::others_exe;
    boost::system::error_code failure;
    fs::permissions(host, mode, failure);
    // rename() puts the new file in place of whatever the name held, a link included.
    if (!failure) fs::rename(host, hostPath(path).string(), failure);
    if (failure) throw writeError("err_filewrite2", path, failure.message());
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view data, bool executable) {
    const std::string temporary = temporaryNameBeside(path);
    writeAll(temporary, path, data);
    try {
        replaceWith(temporary, path, executable);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    LogLine debug(3);
    if (debug.reachesOutput()) debug << "DEBUG: wrote " << data.size() << " bytes to " << path;
}
