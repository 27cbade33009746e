/*
 * Answers questions about files on disk, changes them, and splits path text. The status queries
 * share statusOf, which keeps three outcomes apart: a status, a missing path, and an error that
 * hid the answer. Queries log the error and give false, while the operations that change the disk
 * throw. rename alone hands its paths to Windows directly; the name helpers at the end work on
 * text and never touch the disk.
 */
#include "system/file_ops.h"

#include <boost/filesystem.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include <limits>
#include <stdexcept>
#include <system_error>

#include "platform/api/windows.h"
#include "system/error.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/secret_masking.h"
#include "system/text.h"
#include "system/vexception.h"

namespace fs = boost::filesystem;

namespace {

// Windows error codes in a filesystem_error, so catchers read the system's own message.
class Win32Category : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "win32"; }
    // error_code carries an int, so the code is cast back to the DWORD that Windows message lookup
    // takes.
    std::string message(int code) const override { return cstr(win32MessageText(static_cast<DWORD>(code))); }
};

const boost::system::error_category& win32Category() {
    // An error_code keeps only a pointer to its category, so this one instance has to outlive
    // every code and exception that refers to it.
    static const Win32Category category;
    return category;
}

// The size check of file_size: the file record keeps sizes in 32 bits.
class SizeCastError : public boost::numeric::bad_numeric_cast {
public:
    const char* what() const noexcept override { return "bad cast"; }
};

fs::path host(const std::string& path) { return fs::path(hostPath(path).string()); }

// rfind starting at position 0 can match only there, which makes this a prefix test that does not
// scan the rest of the path.
bool isRemote(const std::string& path) { return path.rfind("http://", 0) == 0 || path.rfind("ftp://", 0) == 0; }

std::string::size_type lastSeparator(const std::string& path, bool backslashToo) {
    return backslashToo ? path.find_last_of("\\/") : path.find_last_of('/');
}

// Adding 1 skips the separator itself: "C:\a\b.txt" gives "b.txt". For "a/" the start equals the
// length, which substr accepts, so the result is empty.
std::string afterLastSeparator(const std::string& path, bool backslashToo) {
    auto position = lastSeparator(path, backslashToo);
    return position == std::string::npos ? path : path.substr(position + 1);
}

// "C:\a\b.txt" gives "C:\a". A separator at position 0, as in "/x", gives an empty string, the
// same as no separator.
std::string beforeLastSeparator(const std::string& path, bool backslashToo) {
    auto position = lastSeparator(path, backslashToo);
    return position == std::string::npos ? std::string() : path.substr(0, position);
}

// The status of a path, or the error that kept the file system from telling it.
fs::file_status statusOf(const std::string& path, boost::system::error_code& failure) {
    // Declared outside the try so that only the mapping is guarded; the status call below reports
    // through `failure` instead.
    fs::path mapped;
    try {
        mapped = host(path);
    } catch (const std::invalid_argument&) {
        // A path that names no place at all ("\\" with no server) is the system's bad path.
        failure.assign(ERROR_BAD_PATHNAME, win32Category());
        return fs::file_status(fs::status_error);
    }
    fs::file_status status = fs::status(mapped, failure);
    // A missing path is an answer, not a failure.
    if (status.type() == fs::file_not_found) failure.clear();
    // Callers test `failure` first. When it is clear, the type is reliable and file_not_found
    // means the path is missing.
    return status;
}

}  // namespace

namespace fileops {

bool exists(const std::string& path, bool* isDirectory) {
    // Set before the early returns, so a remote path or a failed look also leaves the caller with
    // false.
    if (isDirectory) *isDirectory = false;
    LogLine line(3);
    line << "fileops::exists: " << maskLocationPassword(path);  // a location may hold a password
    if (isRemote(path)) {
        line << " - no (not local)";
        return false;
    }
    boost::system::error_code failure;
    fs::file_status status = statusOf(path, failure);
    if (failure) {
        line << " -  " << failure.message();
        return false;
    }
    bool found = status.type() != fs::file_not_found && status.type() != fs::status_error;
    line << (found ? " - yes" : " - no");
    if (isDirectory) *isDirectory = status.type() == fs::directory_file;
    return found;
}

bool is_directory(const std::string& path) {
    boost::system::error_code failure;
    fs::file_status status = statusOf(path, failure);
    if (failure) {
        LogLine(3) << failure.message();
        return false;
    }
    return status.type() == fs::directory_file;
}

bool is_file(const std::string& path) {
    boost::system::error_code failure;
    fs::file_status status = statusOf(path, failure);
    if (failure) {
        LogLine(3) << failure.message();
        return false;
    }
    // Whatever exists and is no directory counts, devices included. Links are followed, so a link
    // to a directory is not a file here.
    return status.type() != fs::file_not_found && status.type() != fs::status_error &&
           status.type() != fs::directory_file;
}

bool create_directory(const std::string& path) {
    LogLine(3) << "fileops::create_directory(" << path << ")";
    boost::system::error_code failure;
    fs::file_status status = statusOf(path, failure);
    // A failed status does not stop here: the creation below is still tried, so that its own error
    // ends up in the exception.
    if (!failure && status.type() != fs::file_not_found) return false;
    // Gives false without an error when the directory appeared after the check above, so false
    // also covers losing that race.
    bool created = fs::create_directories(host(path), failure);
    if (failure)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_mkdir") % path % failure.message());
    return created;
}

void remove(const std::string& path) {
    LogLine(3) << "fileops::remove(" << path << ")";
    boost::system::error_code failure;
    // The result is ignored because boost returns false without setting `failure` when the path
    // was already missing.
    fs::remove(host(path), failure);
    if (failure)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_rmfile2") % path % failure.message());
}

void rename(const std::string& from, const std::string& to) {
    LogLine(3) << "fileops::rename(" << from << ", " << to << ")";
    if (MoveFileExW(wstr(from).c_str(), wstr(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return;
    // The code is read before the exception and its paths are built, since later calls may
    // overwrite the thread's last error.
    boost::system::error_code failure(static_cast<int>(GetLastError()), win32Category());
    throw fs::filesystem_error("fileops::rename", fs::path(from), fs::path(to), failure);
}

std::uint32_t file_size(const std::string& path) {
    boost::uintmax_t size = fs::file_size(host(path));
    // 4294967295 still passes and 4294967296 throws. Without this check the cast below would wrap,
    // and a file of exactly 4 GiB would report size 0.
    if (size > std::numeric_limits<std::uint32_t>::max()) throw SizeCastError();
    return static_cast<std::uint32_t>(size);
}

std::int64_t last_write_time(const std::string& path) {
    return static_cast<std::int64_t>(fs::last_write_time(host(path)));
}

std::string basename(const std::string& path) { return afterLastSeparator(path, true); }

std::string dirname(const std::string& path) { return beforeLastSeparator(path, true); }

std::string url_basename(const std::string& url) { return afterLastSeparator(url, false); }

std::string url_dirname(const std::string& url) { return beforeLastSeparator(url, false); }

}  // namespace fileops

std::string removeTrailingChar(const std::string& text, char c) {
    // `end` is one past the last character kept. With c = '\', "C:\dir\/" shrinks from 8 to 6 and
    // gives "C:\dir". Text made only of such characters becomes empty, and the end > 0 test keeps
    // the index from running below the start.
    auto end = text.size();
    while (end > 0 && (text[end - 1] == c || text[end - 1] == '/')) --end;
    return text.substr(0, end);
}
