// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits.
#pragma once

#include <exception>
#include <optional>
#include <string>

// The MD5 of the content of the file at `path` (a Windows or host path). Empty when the file
// cannot be opened; a read failure part way gives the digest of what was read. Never throws.
std::string getFileMd5String(const std::string& path);

// The content of the file at `path` read whole now, for a digest made later of the file as it
// was: none where getFileMd5String finds no file to digest (none, a directory, one that cannot
// be opened); a read failure part way gives what was read. Raises std::exception where
// getFileMd5String fails (it then logs with logMd5Failure and answers empty).
std::optional<std::string> readFileToDigest(const std::string& path);

// Logs at level 2 that the MD5 of `path` could not be made, and why.
void logMd5Failure(const std::string& path, const std::exception& failure);

// The MD5 of the bytes of `data`.
std::string md5Hex(const std::string& data);
