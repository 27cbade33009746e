/*
 * Spells numbers and raw bytes as hexadecimal text, the byte form passing each byte through the
 * digit form.
 */
#include "platform/machine/hex_text.h"

namespace platform {

void appendHexDigits(std::string& out, std::uint64_t number, int digits, HexLetters letters) {
    const char* const alphabet = letters == HexLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // With `digits` 2 the shifts are 4, then 0, so 0x3A gives "3a"; higher digits are dropped.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += alphabet[(number >> shift) & 0xF];
}

std::string hexOfBytes(const void* bytes, std::size_t size, HexLetters letters) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) appendHexDigits(text, byte[i], 2, letters);
    return text;
}

}  // namespace platform
