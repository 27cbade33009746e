// File and path operations on narrow (UTF-8) paths through boost.filesystem. Each Windows path
// is mapped to its host path first; file-system failures become `error` with a message key.
// Every change these operations make is logged at level 3.
#pragma once

#include <cstdint>
#include <string>

namespace fileops {

// True when the path names anything on disk. "http://" and "ftp://" paths are not local and
// give false without touching the file system. Never throws: a file-system error gives false.
// With `isDirectory`, it is set to whether the path names a directory (false when it names
// nothing), from the same look at the disk.
bool exists(const std::string& path, bool* isDirectory = nullptr);

// True when the path names a directory. Never throws: a file-system error gives false.
bool is_directory(const std::string& path);

// True when the path exists and is not a directory. Never throws.
bool is_file(const std::string& path);

// Creates the directory with every missing parent. Returns false when the path already exists,
// else whether something was created. Raises error (4,1,1,2) "err_mkdir" on failure.
bool create_directory(const std::string& path);

// Removes the file or empty directory when it exists; a missing path is left alone.
// Raises error (4,1,1,2) "err_rmfile2" on failure (a directory that is not empty, say).
void remove(const std::string& path);

// Renames `from` to `to`, replacing an existing target and copying across volumes.
// Raises boost::filesystem::filesystem_error carrying the Windows error code on failure.
void rename(const std::string& from, const std::string& to);

// The size of the file in bytes. Raises the numeric-conversion error "bad cast"
// (boost::numeric::bad_numeric_cast) for 4 GiB or more, filesystem_error when it is unreadable.
std::uint32_t file_size(const std::string& path);

// The last modification time in seconds since 1970. Raises filesystem_error when unreadable.
std::int64_t last_write_time(const std::string& path);

// The text after the last "\" or "/"; the whole text when there is none.
std::string basename(const std::string& path);

// The text before the last "\" or "/"; empty when there is none.
std::string dirname(const std::string& path);

// basename and dirname of a URL, where "/" is the only separator.
std::string url_basename(const std::string& url);
std::string url_dirname(const std::string& url);

}  // namespace fileops

// `text` without every trailing `c` and every trailing "/".
std::string removeTrailingChar(const std::string& text, char c);
