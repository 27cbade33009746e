/*
 * Reads and writes the machine's certificate stores in the registry, one key per certificate under
 * HKEY_LOCAL_MACHINE. Each call builds its path from the store name, opens what it needs in an
 * OpenedKey and returns a Win32 code, so nothing is kept between calls. Reading walks the subkeys,
 * fetches each Blob and unpacks the certificate from it; writing packs the certificate with its
 * hash into a new Blob. Trouble with a single Blob's content skips that certificate, while a
 * registry error ends the whole read.
 */
#include "platform/crypto/cert_system_store.h"

#include "platform/api/win_base.h"
#include "platform/api/win_registry.h"
#include "platform/crypto/cert_blob.h"
#include "platform/machine/wide_text.h"

namespace certstore {

namespace {

const wchar_t kBlobValue[] = L"Blob";
// The stores are the same for 32-bit and 64-bit processes: never the Wow6432Node copy.
constexpr REGSAM kNativeView = KEY_WOW64_64KEY;

// "Root" gives SOFTWARE\Microsoft\SystemCertificates\Root, relative to HKEY_LOCAL_MACHINE.
std::wstring storeKey(const std::wstring& storeName) {
    return L"SOFTWARE\\Microsoft\\SystemCertificates\\" + storeName;
}

std::wstring certificatesKey(const std::wstring& storeName) { return storeKey(storeName) + L"\\Certificates"; }

// Closes the key it was given when it goes.
class OpenedKey {
public:
    OpenedKey() = default;
    ~OpenedKey() {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    // Good for one open call per object: a second would overwrite the first handle without closing
    // it.
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

void noteSkipped(const std::wstring& storeName, const std::wstring& thumbprint, const std::wstring& reason) {
    OutputDebugStringW((L"CertOpenStore: skipped the certificate " + thumbprint + L" of the system store '" +
                        storeName + L"': " + reason + L"\n")
                           .c_str());
}

// The Blob of the certificate key `thumbprint` under `certificates`, or why there is none.
LONG readBlob(HKEY certificates, const std::wstring& thumbprint, std::vector<BYTE>& blob, std::wstring& problem) {
    OpenedKey key;
    LONG code = RegOpenKeyExW(certificates, thumbprint.c_str(), 0, KEY_QUERY_VALUE | kNativeView, key.receive());
    if (code != ERROR_SUCCESS) return code;
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer this only fetches type and size, so the type is checked before anything is
    // allocated.
    code = RegQueryValueExW(key.get(), kBlobValue, nullptr, &type, nullptr, &size);
    if (code == ERROR_FILE_NOT_FOUND) {
        // Reported through `problem` with a success code, because ERROR_FILE_NOT_FOUND as a result
        // tells the caller that the key itself is gone.
        problem = L"it has no Blob";
        return ERROR_SUCCESS;
    }
    if (code != ERROR_SUCCESS) return code;
    if (type != REG_BINARY) {
        problem = L"its Blob is not binary";
        return ERROR_SUCCESS;
    }
    blob.resize(size);
    code = RegQueryValueExW(key.get(), kBlobValue, nullptr, nullptr, blob.data(), &size);
    // The second query sets `size` again; a Blob that shrank in between must not keep trailing
    // zero bytes.
    blob.resize(size);
    return code;
}

}  // namespace

// The other functions join the name into a path as given, so this check has to come before them:
// "a\b" would reach a key two levels down.
bool isValidStoreName(const std::wstring& storeName) {
    return !storeName.empty() && storeName.find(L'\\') == std::wstring::npos;
}

// Looks at the store's own key, not at Certificates below it, so a store without that subkey still
// counts as present.
LONG probeSystemStore(const std::wstring& storeName) {
    OpenedKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, storeKey(storeName).c_str(), 0, KEY_READ | kNativeView, key.receive());
}

LONG createSystemStore(const std::wstring& storeName) {
    OpenedKey key;
    // Creates the missing keys along the path and opens those already there; the null disposition
    // means the caller isn't told which happened.
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, certificatesKey(storeName).c_str(), 0, nullptr, 0,
                           KEY_READ | kNativeView, nullptr, key.receive(), nullptr);
}

LONG readSystemStore(const std::wstring& storeName, std::vector<StoredCertificate>& certificates) {
    OpenedKey key;
    LONG code =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, certificatesKey(storeName).c_str(), 0, KEY_READ | kNativeView, key.receive());
    if (code == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (code != ERROR_SUCCESS) return code;
    for (DWORD index = 0;; ++index) {
        wchar_t name[ZO_REG_MAX_KEY_NAME + 1] = {};
        // Set anew on each turn: the call replaces it with the length of the name it returned,
        // which would be too small a limit for a longer name next.
        DWORD nameSize = ZO_REG_MAX_KEY_NAME + 1;
        code = RegEnumKeyExW(key.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (code == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (code != ERROR_SUCCESS) return code;
        std::vector<BYTE> blob;
        std::wstring problem;
        code = readBlob(key.get(), name, blob, problem);
        if (code == ERROR_FILE_NOT_FOUND) continue;  // removed by another process meanwhile
        if (code != ERROR_SUCCESS) return code;
        if (!problem.empty()) {
            noteSkipped(storeName, name, problem);
            continue;
        }
        try {
            std::vector<BYTE> encoded = certificateOfBlob(blob);
            // The thumbprint is computed from the certificate, not taken from the key's name.
            // Braced values are evaluated left to right, so the hash is done before `encoded` is
            // moved away.
            certificates.push_back({thumbprintName(thumbprintOf(encoded)), std::move(encoded)});
        } catch (const DamagedBlob& damage) {
            noteSkipped(storeName, name, L"its Blob is damaged: " + platform::fromUtf8(damage.what()));
        }
    }
}

LONG writeStoredCertificate(const std::wstring& storeName, const StoredCertificate& certificate) {
    OpenedKey key;
    const std::wstring path = certificatesKey(storeName) + L"\\" + certificate.thumbprint;
    // Missing parent keys are created too, so the store needn't exist beforehand.
    LONG code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | kNativeView, nullptr,
                                key.receive(), nullptr);
    if (code != ERROR_SUCCESS) return code;
    const std::vector<BYTE> blob = blobOf(certificate.encoded, thumbprintOf(certificate.encoded));
    return RegSetValueExW(key.get(), kBlobValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
}

LONG deleteStoredCertificate(const std::wstring& storeName, const std::wstring& thumbprint) {
    OpenedKey certificates;
    LONG code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, certificatesKey(storeName).c_str(), 0, KEY_ALL_ACCESS | kNativeView,
                              certificates.receive());
    if (code == ERROR_SUCCESS) code = RegDeleteTreeW(certificates.get(), thumbprint.c_str());
    // Covers both a missing store and a missing certificate key.
    return code == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : code;
}

}  // namespace certstore
