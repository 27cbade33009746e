// Hexadecimal digits for the machine's own texts: store files, object names, identifiers. The
// one encoder below the system library, which has its own (system/hex_text.h) above the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class HexLetters { lower, upper };

// Appends the low `digits` hexadecimal digits of `number`, high first, leading zeros kept.
void appendHexDigits(std::string& out, std::uint64_t number, int digits, HexLetters letters = HexLetters::lower);

// `size` bytes as two hexadecimal digits each, high nibble first.
std::string hexOfBytes(const void* bytes, std::size_t size, HexLetters letters = HexLetters::lower);

}  // namespace platform
