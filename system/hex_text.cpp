/*
 * Encodes by looking up each nibble in a digit table.
 */
#include "system/hex_text.h"

std::string hexText(const void* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    // Unsigned, so bytes from 0x80 up still shift to an index below 16.
    const auto* byte = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[byte[i] >> 4];
        text += kDigits[byte[i] & 0x0f];
    }
    return text;
}
