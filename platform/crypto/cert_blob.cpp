/*
 * Packs a DER certificate and its digest into Blob bytes and takes them apart again, with OpenSSL
 * doing the X.509 decoding and the hashing. blobOf writes the elements through appendElement;
 * certificateOfBlob walks them back with dwordAt, then decodes the certificate and hashes it
 * afresh to compare with the stored digest. No state is kept between calls.
 */
#include "platform/crypto/cert_blob.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/api/win_crypt.h"
#include "platform/machine/hex_text.h"
#include "platform/machine/wide_text.h"

namespace certstore {

namespace {

constexpr std::size_t kElementHeader = 3 * sizeof(DWORD);

void appendDword(std::vector<BYTE>& out, DWORD value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

// Goes from the highest byte down, so 14 00 00 00 gives 20. The caller must make sure that four
// bytes are there from `at`.
DWORD dwordAt(const std::vector<BYTE>& bytes, std::size_t at) {
    DWORD value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

void appendElement(std::vector<BYTE>& out, DWORD propertyId, const BYTE* data, std::size_t size) {
    appendDword(out, propertyId);
    appendDword(out, 1);
    appendDword(out, static_cast<DWORD>(size));
    out.insert(out.end(), data, data + size);
}

}  // namespace

bool isCertificate(const BYTE* data, std::size_t size) {
    // d2i_X509 takes its length as a long, so a larger size is refused before the cast.
    if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<long>::max())) return false;
    const unsigned char* next = data;
    X509* certificate = d2i_X509(nullptr, &next, static_cast<long>(size));
    if (!certificate) return false;
    X509_free(certificate);
    // Decoding moved `next` past the certificate; trailing bytes leave it short of the end.
    return next == data + size;
}

Thumbprint thumbprintOf(const std::vector<BYTE>& encoded) {
    Thumbprint digest{};
    unsigned int length = 0;
    if (EVP_Digest(encoded.data(), encoded.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("the SHA-1 digest of a certificate failed");
    return digest;
}

std::wstring thumbprintName(const Thumbprint& thumbprint) {
    return platform::fromUtf8(platform::hexOfBytes(thumbprint.data(), thumbprint.size(), platform::HexLetters::upper));
}

std::vector<BYTE> blobOf(const std::vector<BYTE>& encoded, const Thumbprint& thumbprint) {
    std::vector<BYTE> blob;
    // A 1000-byte certificate takes 2 * 12 + 20 + 1000 = 1044 bytes.
    blob.reserve(2 * kElementHeader + thumbprint.size() + encoded.size());
    appendElement(blob, CERT_SHA1_HASH_PROP_ID, thumbprint.data(), thumbprint.size());
    appendElement(blob, CERT_CERT_PROP_ID, encoded.data(), encoded.size());
    return blob;
}

std::vector<BYTE> certificateOfBlob(const std::vector<BYTE>& blob) {
    std::optional<std::vector<BYTE>> certificate;
    std::optional<std::vector<BYTE>> thumbprint;
    std::size_t at = 0;
    while (at < blob.size()) {
        if (blob.size() - at < kElementHeader) throw DamagedBlob("a property element is cut off");
        const DWORD propertyId = dwordAt(blob, at);
        const std::size_t length = dwordAt(blob, at + 2 * sizeof(DWORD));
        at += kElementHeader;
        // Compared with what is left, so the sum cannot wrap: in a 30-byte Blob the first value
        // has 18 bytes, and a length of 20 is refused.
        if (length > blob.size() - at) throw DamagedBlob("property " + std::to_string(propertyId) + " is cut off");
        std::vector<BYTE> value(blob.begin() + static_cast<std::ptrdiff_t>(at),
                                blob.begin() + static_cast<std::ptrdiff_t>(at + length));
        // Other properties are skipped, and of a repeated one the last counts.
        if (propertyId == CERT_CERT_PROP_ID) certificate = std::move(value);
        if (propertyId == CERT_SHA1_HASH_PROP_ID) thumbprint = std::move(value);
        at += length;
    }
    if (!certificate) throw DamagedBlob("it holds no certificate");
    if (!isCertificate(certificate->data(), certificate->size())) throw DamagedBlob("its certificate does not decode");
    // A Blob without a thumbprint element is accepted; one of the wrong length fails the
    // comparison.
    if (thumbprint) {
        const Thumbprint actual = thumbprintOf(*certificate);
        if (!std::equal(thumbprint->begin(), thumbprint->end(), actual.begin(), actual.end()))
            throw DamagedBlob("its thumbprint does not match its certificate");
    }
    return *certificate;
}

}  // namespace certstore
