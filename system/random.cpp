#include "system/random.h"

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/api/win_bcrypt.h"

namespace {

// Fills `bytes` from the system's cryptographic generator; raises when it gives nothing.
void fillWithRandomBytes(void* bytes, ULONG size) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), size, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw std::runtime_error("no random bytes available");
}

// Uniform draws from the system's random generator, fetched a batch at a time (each fetch is a
// call into the system): generated passwords must not be predictable from the clock.
class RandomDraws {
public:
    // A uniform draw below `bound`.
    unsigned below(unsigned bound) {
        const unsigned limit = 0xFFFFFFFFu - 0xFFFFFFFFu % bound;  // draws at or above it would bias
        for (;;) {
            const unsigned draw = next();
            if (draw < limit) return draw % bound;
        }
    }

private:
    unsigned next() {
        if (used_ == std::size(batch_)) {
            fillWithRandomBytes(batch_, sizeof batch_);
            used_ = 0;
        }
        return batch_[used_++];
    }

    unsigned batch_[32] = {};
    std::size_t used_ = std::size(batch_);
};

}  // namespace

std::string randomString(int length) {
    static const std::string alphabets[] = {"1234567890", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};
    if (length <= 0) return "";
    RandomDraws draws;
    std::string text;
    for (int i = 0; i < length; ++i) {
        const std::string& alphabet = alphabets[i % 3];
        text += alphabet[draws.below(static_cast<unsigned>(alphabet.size()))];
    }
    for (int swap = 0; swap < length * 2; ++swap) {
        const unsigned first = draws.below(static_cast<unsigned>(length));
        std::swap(text[first], text[draws.below(static_cast<unsigned>(length))]);
    }
    return text;
}

std::string secureRandomText(int length, const std::string& alphabet) {
    RandomDraws draws;
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[draws.below(static_cast<unsigned>(alphabet.size()))];
    return text;
}

std::string secureRandomUuid() {
    unsigned char bytes[16];
    fillWithRandomBytes(bytes, sizeof bytes);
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
    if (first.size() != second.size()) return false;
    // Every byte is looked at whatever the ones before it were; the volatile keeps the compiler
    // from ending the loop at the first difference.
    volatile unsigned char differences = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        differences = differences | static_cast<unsigned char>(first[i] ^ second[i]);
    return differences == 0;
}
