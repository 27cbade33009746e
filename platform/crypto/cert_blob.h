// The form a system store keeps a certificate in, as its registry value "Blob": a sequence of
// property elements (DWORD property id, DWORD 1, DWORD length, the bytes), little-endian, with
// the SHA-1 thumbprint (property 3) and the DER certificate (property 32).
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/win_types.h"

namespace certstore {

using Thumbprint = std::array<BYTE, 20>;

// A Blob that holds no usable certificate; the text says what is wrong with it.
class DamagedBlob : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the bytes are exactly one DER-encoded X.509 certificate, nothing before or after.
bool isCertificate(const BYTE* data, std::size_t size);

// The SHA-1 digest of the encoded certificate. Raises std::runtime_error when the digest fails.
Thumbprint thumbprintOf(const std::vector<BYTE>& encoded);

// The thumbprint as upper-case hexadecimal digits: the name of the certificate's registry key.
std::wstring thumbprintName(const Thumbprint& thumbprint);

// The Blob of a certificate: its thumbprint element, then its certificate element.
std::vector<BYTE> blobOf(const std::vector<BYTE>& encoded, const Thumbprint& thumbprint);

// The certificate a Blob holds. Raises DamagedBlob for a cut-off element, a Blob without a
// certificate element, an element that is no certificate, or a thumbprint element that does
// not match the certificate.
std::vector<BYTE> certificateOfBlob(const std::vector<BYTE>& blob);

}  // namespace certstore
