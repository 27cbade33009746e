// MD5 digests of package files: the 16-byte value a package keeps, and the digest of a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An MD5 value as 16 raw bytes; all zero means that no MD5 is known. Known to the package model
// as `DependencyFile::md5rep_t`.
class Md5Digest {
public:
    static constexpr std::size_t kSize = 16;

    // All zero: no MD5 known.
    Md5Digest() = default;
    // Parses `text` as `parse` does.
    explicit Md5Digest(std::string_view text) { parse(text); }

    // Sets the bytes from `text`: empty gives all zero; otherwise the first 32 characters are
    // read as hexadecimal digits in either case (a 64-character text keeps only its first 32).
    // Raises error (3,1,1,3) "MD5 string size is not 32- " + length + " " + text for another
    // length, or "MD5 string contains non-hex symbol: " + c + " (" + code + ")"; on failure the
    // value is unchanged.
    void parse(std::string_view text);

    // 32 lower-case hexadecimal digits, high nibble first.
    std::string toString() const;

    // True when all 16 bytes are zero.
    bool isZero() const;

    const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

    bool operator==(const Md5Digest& other) const = default;

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// The MD5 of the content of the file at `path` (a Windows or host path) as 32 lower-case
// hexadecimal digits; no value when the file cannot be opened. A read failure part way gives
// the digest of what was read. Never throws.
std::optional<std::string> getFileMd5(const std::string& path);
