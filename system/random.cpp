#include "system/random.h"

#include <openssl/crypto.h>

#include <stdexcept>
#include <utility>

#include "platform/api/windows.h"

namespace {

// Bytes from the system's preferred generator. Its first use costs nothing to set up, where a
// library generator would be loaded and seeded for one generated password.
void fillRandom(void* buffer, size_t size) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw std::runtime_error("no random bytes available");
}

// A uniform draw below `bound` from the system's random generator: generated passwords must
// not be predictable from the clock.
unsigned uniformBelow(unsigned bound) {
    const unsigned limit = 0xFFFFFFFFu - 0xFFFFFFFFu % bound;  // draws at or above it would bias
    for (;;) {
        unsigned draw = 0;
        fillRandom(&draw, sizeof draw);
        if (draw < limit) return draw % bound;
    }
}

}  // namespace

std::string randomString(int length) {
    static const std::string alphabets[] = {"1234567890", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};
    if (length <= 0) return "";
    std::string text;
    for (int i = 0; i < length; ++i) {
        const std::string& alphabet = alphabets[i % 3];
        text += alphabet[uniformBelow(static_cast<unsigned>(alphabet.size()))];
    }
    for (int swap = 0; swap < length * 2; ++swap)
        std::swap(text[uniformBelow(static_cast<unsigned>(length))], text[uniformBelow(static_cast<unsigned>(length))]);
    return text;
}

std::string secureRandomText(int length, const std::string& alphabet) {
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[uniformBelow(static_cast<unsigned>(alphabet.size()))];
    return text;
}

std::string secureRandomUuid() {
    unsigned char bytes[16];
    fillRandom(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool secretsEqual(const std::string& first, const std::string& second) {
    return first.size() == second.size() && CRYPTO_memcmp(first.data(), second.data(), first.size()) == 0;
}
