/*
 * Converts MD5 values between hexadecimal text and 16 raw bytes, with each digit checked on the
 * way in, and turns the empty result of a file digest into no value.
 */
#include "packages/md5_digest.h"

#include "system/error.h"
#include "system/hex_text.h"
#include "system/md5.h"

namespace {

constexpr std::size_t kDigitCount = 32;
constexpr std::size_t kDoubleDigitCount = 64;

// Digits give 0 to 15, so -1 is free to mark any other character.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

int checkedHexValue(char digit) {
    int value = hexValue(digit);
    // The code goes through unsigned char so that a byte such as 0xE9 prints as 233 even where
    // char is signed.
    if (value < 0)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "MD5 string contains non-hex symbol: " << digit << " ("
            << static_cast<unsigned>(static_cast<unsigned char>(digit)) << ")";
    return value;
}

}  // namespace

void Md5Digest::parse(std::string_view text) {
    // Handled before the length check, which would reject a length of 0.
    if (text.empty()) {
        bytes_.fill(0);
        return;
    }
    if (text.size() != kDigitCount && text.size() != kDoubleDigitCount)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "MD5 string size is not 32- " << text.size() << " " << std::string(text);
    // Filled apart from bytes_, so a bad digit that throws midway leaves the old value whole.
    std::array<std::uint8_t, kSize> parsed{};
    // The first digit is the high nibble: "a7" gives 10 << 4 | 7 = 167. Indexes stop at 31, so the
    // second half of a 64-character text is not even checked for hex digits.
    for (std::size_t i = 0; i < kSize; ++i)
        parsed[i] = static_cast<std::uint8_t>(checkedHexValue(text[2 * i]) << 4 | checkedHexValue(text[2 * i + 1]));
    bytes_ = parsed;
}

std::string Md5Digest::toString() const { return hexText(bytes_.data(), bytes_.size()); }

bool Md5Digest::isZero() const {
    for (std::uint8_t byte : bytes_)
        if (byte != 0) return false;
    return true;
}

std::optional<std::string> getFileMd5(const std::string& path) {
    // The digest of an openable file is never empty, so empty means "could not be opened".
    std::string digest = getFileMd5String(path);
    if (digest.empty()) return std::nullopt;
    return digest;
}
