#include "system/atomic_file.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "system/error.h"
#include "system/file_system_ops.h"
#include "system/handle_owners.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/security_descriptor.h"
#include "system/stdio_file.h"
#include "system/text.h"
#include "system/vexception.h"
#include "system/vsid.h"

namespace fs = boost::filesystem;

namespace {

error writeError(const char* key, const std::string& path, const std::string& reason) {
    return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << (messageFormat(key) % path % reason);
}

constexpr const char* kTemporarySuffix = ".%%%%-%%%%-%%%%.tmp";

// A name beside `path` that nothing uses yet (the exclusive open proves it).
std::string temporaryNameBeside(const std::string& path) { return path + fs::unique_path(kTemporarySuffix).string(); }

// Whether `name` is `base` (in any case, as Windows names go) followed by a temporary suffix.
bool isTemporaryNameOf(const std::string& name, const std::string& base) {
    const std::string suffix = kTemporarySuffix;
    if (name.size() != base.size() + suffix.size()) return false;
    for (std::size_t at = 0; at < base.size(); ++at)
        if (std::tolower(static_cast<unsigned char>(name[at])) != std::tolower(static_cast<unsigned char>(base[at])))
            return false;
    for (std::size_t at = 0; at < suffix.size(); ++at) {
        const char c = name[base.size() + at];
        if (suffix[at] == '%' ? !std::isxdigit(static_cast<unsigned char>(c)) : c != suffix[at]) return false;
    }
    return true;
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

// DeleteFileW, so that the access list stored for the file goes with it; a failure is logged.
void deleteTemporary(const std::string& temporary) {
    if (!DeleteFileW(wstr(temporary).c_str()))
        LogLine(2) << "Unable to remove " << temporary << ": " << cstr(win32MessageText(GetLastError()));
}

// Writes all of `data` to the open file; false with the last error set when a write fails.
bool writeWhole(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20)), written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr)) return false;
        data.remove_prefix(written);
    }
    return true;
}

// Makes the temporary file for Administrators and LocalSystem only and writes `data` into it.
void writePrivately(const std::string& temporary, const std::string& path, std::string_view data) {
    VSID admins = VSID::admins(), system = VSID::system();
    ExplicitAccessList grants;
    grants.grant(admins.get(), GENERIC_ALL, false).grant(system.get(), GENERIC_ALL, false);
    SecurityDescriptor descriptor(grants, false);
    descriptor.protectDacl();
    KernelHandle file(CreateFileW(wstr(temporary).c_str(), GENERIC_WRITE, 0, descriptor.attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw writeError("err_filewrite1", temporary, cstr(win32MessageText(GetLastError())));
    if (!writeWhole(file.get(), data)) {
        const std::string reason = cstr(win32MessageText(GetLastError()));
        file.reset(nullptr);
        deleteTemporary(temporary);
        throw writeError("err_filewrite2", path, reason);
    }
}

}  // namespace

void writePrivateFileAtomically(const std::string& path, std::string_view data) {
    if (isLinkOrJunction(wstr(path))) throw writeError("err_filewrite2", path, "a link stands in its place");
    const std::string temporary = temporaryNameBeside(path);
    writePrivately(temporary, path, data);
    // MoveFileExW carries the access list along and replaces the name, never what a link points to.
    if (!MoveFileExW(wstr(temporary).c_str(), wstr(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const std::string reason = cstr(win32MessageText(GetLastError()));
        deleteTemporary(temporary);
        throw writeError("err_filewrite2", path, reason);
    }
    LogLine debug(3);
    if (debug.reachesOutput()) debug << "DEBUG: wrote " << data.size() << " bytes for administrators to " << path;
}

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

void removeInterruptedWrites(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    const std::string directory = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    const fs::path host = hostPath(path).string();
    const std::string base = host.filename().string();
    boost::system::error_code failure;
    for (fs::directory_iterator entry(host.parent_path(), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        if (!isTemporaryNameOf(name, base)) continue;
        LogLine(2) << "Removing " << directory + name << ", an interrupted write of " << path;
        deleteTemporary(directory + name);
    }
}
