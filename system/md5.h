// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits.
#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

class Md5Stream;

// The MD5 of the content of the file at `path` (a Windows or host path). Empty when the file
// cannot be opened; a read failure part way gives the digest of what was read. Never throws.
std::string getFileMd5String(const std::string& path);

// The file at `path` opened now, for a digest made later (digestRest) of the file as it was
// opened, whatever file takes its name meanwhile: none where getFileMd5String finds no file to
// digest (none, a directory, one that cannot be opened).
std::unique_ptr<std::istream> openFileToDigest(const std::string& path);

// Adds the rest of `file` to `digest`, a piece at a time; a read failure part way ends it as the
// end does. Raises std::runtime_error on a digest failure.
void digestRest(std::istream& file, Md5Stream& digest);

// Logs at level 2 that the MD5 of `path` could not be made, and why.
void logMd5Failure(const std::string& path, const std::exception& failure);

// The MD5 of the bytes of `data`.
std::string md5Hex(const std::string& data);
