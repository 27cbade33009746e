/*
 * Writes and reads the multi-byte forms of UTF-8, while the inline functions of the header deal
 * with ASCII and call in here for the rest. The decoder takes the payload bits and the number of
 * following bytes from the lead byte, then checks each following byte before adding its six bits.
 * The encoder does not check its input, so callers must pass scalar values only.
 */
#include "platform/machine/utf8.h"

namespace platform {

void appendUtf8Sequence(std::string& out, char32_t c) {
    if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the lead, the low six bits 0x29 into the
        // second byte.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// The allowed range of the second byte, which rules out overlong forms, surrogates and values
// beyond U+10FFFF (the well-formed table of the Unicode standard).
bool secondByteAllowed(unsigned char lead, unsigned char second) {
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
    return second >= 0x80 && second <= 0xBF;
}

}  // namespace

Utf8Decoded decodeUtf8Sequence(const char* text, size_t size, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    Utf8Decoded result;
    size_t needed;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3, value = lead & 0x07;
    } else {
        return result;  // a continuation byte or a lead that never starts a valid sequence
    }
    for (size_t i = 1; i <= needed; ++i) {
        if (at + i >= size) return {0, i, false};
        unsigned char next = byte(at + i);
        bool allowed = i == 1 ? secondByteAllowed(lead, next) : (next >= 0x80 && next <= 0xBF);
        // Only the bytes before the bad one are used up: E2 82 41 gives length 2, and the caller
        // reads 41 as "A" next.
        if (!allowed) return {0, i, false};
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return {value, needed + 1, true};
}

}  // namespace platform
