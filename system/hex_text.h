// Bytes as hexadecimal text, for digests and identifiers: the one encoder above platform/.
#pragma once

#include <cstddef>
#include <string>

// `size` bytes as two lower-case hexadecimal digits each, high nibble first.
std::string hexText(const void* bytes, std::size_t size);
