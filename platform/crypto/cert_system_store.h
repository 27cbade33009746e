// The registry side of the machine's system certificate stores: each certificate is the key
// HKLM\SOFTWARE\Microsoft\SystemCertificates\<store>\Certificates\<thumbprint> with its "Blob".
// The key is shared by 32-bit and 64-bit processes, as on Windows. Functions return Win32 codes.
#pragma once

#include <string>
#include <vector>

#include "platform/api/win_types.h"

namespace certstore {

struct StoredCertificate {
    std::wstring thumbprint;  // upper-case hexadecimal SHA-1 of `encoded`
    std::vector<BYTE> encoded;
};

// True for a name that stays one key below SystemCertificates: not empty, no "\".
bool isValidStoreName(const std::wstring& storeName);

// Whether the store's key exists: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or the registry's code.
LONG probeSystemStore(const std::wstring& storeName);

// Creates the store's key and its Certificates key when missing.
LONG createSystemStore(const std::wstring& storeName);

// Appends the store's certificates in key order. A Blob that is missing, of another type or
// damaged is skipped, with a line naming it in the machine's debug output. An absent store
// holds no certificate.
LONG readSystemStore(const std::wstring& storeName, std::vector<StoredCertificate>& certificates);

// Writes (or writes again) the certificate's key and Blob.
LONG writeStoredCertificate(const std::wstring& storeName, const StoredCertificate& certificate);

// Removes the certificate's key; one that is gone already counts as removed.
LONG deleteStoredCertificate(const std::wstring& storeName, const std::wstring& thumbprint);

}  // namespace certstore
