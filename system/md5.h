// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits.
#pragma once

#include <string>

// The MD5 of the content of the file at `path` (a Windows or host path). Empty when the file
// cannot be opened; a read failure part way gives the digest of what was read. Never throws.
std::string getFileMd5String(const std::string& path);

// The MD5 of the bytes of `data`.
std::string md5Hex(const std::string& data);
