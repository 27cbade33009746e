// The certificate store calls over the registry side (cert_system_store.h). A store reads its
// certificates when it is opened and keeps them in memory, as a Windows system store does; adds
// and deletes go to the registry at once. Store handles and certificate contexts are looked up
// in this process's tables, so a handle that was never handed out is refused, not followed.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/api/win_crypt.h"
#include "platform/crypto/cert_blob.h"
#include "platform/crypto/cert_system_store.h"

namespace {

struct StoreObject;

// One certificate of an open store. Its context is handed out by address; while any count of it
// is held, the entry keeps its store alive (a store closed by all its handles included).
struct CertificateEntry {
    CERT_CONTEXT context{};
    std::vector<BYTE> encoded;
    std::wstring thumbprint;
    bool removed = false;
    int references = 0;
    std::shared_ptr<StoreObject> holder;
};

struct StoreObject {
    std::wstring name;
    bool readOnly = false;
    int handles = 0;
    // In the order read, then added; a removed entry stays (marked) so that an enumeration
    // that stands on it can go on past it.
    std::vector<std::shared_ptr<CertificateEntry>> certificates;
};

std::mutex tableMutex;
std::map<HCERTSTORE, std::shared_ptr<StoreObject>> openStores;
std::map<PCCERT_CONTEXT, std::shared_ptr<CertificateEntry>> liveContexts;

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

std::shared_ptr<StoreObject> openStoreOf(HCERTSTORE handle) {
    const auto found = openStores.find(handle);
    return found == openStores.end() ? nullptr : found->second;
}

std::shared_ptr<CertificateEntry> liveEntryOf(PCCERT_CONTEXT context) {
    const auto found = liveContexts.find(context);
    return found == liveContexts.end() ? nullptr : found->second;
}

std::shared_ptr<CertificateEntry> newEntry(const std::shared_ptr<StoreObject>& store, std::vector<BYTE> encoded,
                                           std::wstring thumbprint) {
    auto entry = std::make_shared<CertificateEntry>();
    entry->encoded = std::move(encoded);
    entry->thumbprint = std::move(thumbprint);
    entry->context.dwCertEncodingType = X509_ASN_ENCODING;
    entry->context.pbCertEncoded = entry->encoded.data();
    entry->context.cbCertEncoded = static_cast<DWORD>(entry->encoded.size());
    entry->context.hCertStore = store.get();
    store->certificates.push_back(entry);
    return entry;
}

// One more count of the entry's context, for the caller. Under tableMutex.
PCCERT_CONTEXT handOut(const std::shared_ptr<CertificateEntry>& entry, const std::shared_ptr<StoreObject>& store) {
    if (entry->references++ == 0) {
        entry->holder = store;
        liveContexts[&entry->context] = entry;
    }
    return &entry->context;
}

// Gives up one count; the last one lets the store go. Under tableMutex.
void release(PCCERT_CONTEXT context) {
    auto entry = liveEntryOf(context);
    if (!entry || --entry->references > 0) return;
    liveContexts.erase(context);
    // The store may go with this, and the entry with it: nothing touches either afterwards.
    auto store = std::move(entry->holder);
}

std::shared_ptr<CertificateEntry> presentEntry(const StoreObject& store, const std::wstring& thumbprint) {
    for (const auto& entry : store.certificates)
        if (!entry->removed && entry->thumbprint == thumbprint) return entry;
    return nullptr;
}

DWORD validateOpen(LPCSTR provider, DWORD flags, const void* name) {
    if (provider != CERT_STORE_PROV_SYSTEM_W) return ERROR_NOT_SUPPORTED;
    if ((flags & CERT_SYSTEM_STORE_LOCATION_MASK) != CERT_SYSTEM_STORE_LOCAL_MACHINE) return ERROR_NOT_SUPPORTED;
    if (!name || !certstore::isValidStoreName(static_cast<LPCWSTR>(name))) return E_INVALIDARG;
    return ERROR_SUCCESS;
}

// Makes sure the store's key is there as the flags want it; ERROR_SUCCESS or the failure.
LONG prepareStoreKey(const std::wstring& name, DWORD flags) {
    const LONG code = certstore::probeSystemStore(name);
    if (code != ERROR_FILE_NOT_FOUND) return code;
    if (flags & CERT_STORE_OPEN_EXISTING_FLAG) return code;
    if (flags & CERT_STORE_READONLY_FLAG) return ERROR_SUCCESS;  // nothing to read, nothing to make
    return certstore::createSystemStore(name);
}

}  // namespace

HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv,
                                DWORD dwFlags, const void* pvPara) {
    if (const DWORD invalid = validateOpen(lpszStoreProvider, dwFlags, pvPara)) {
        SetLastError(invalid);
        return nullptr;
    }
    auto store = std::make_shared<StoreObject>();
    store->name = static_cast<LPCWSTR>(pvPara);
    store->readOnly = (dwFlags & CERT_STORE_READONLY_FLAG) != 0;
    std::vector<certstore::StoredCertificate> stored;
    LONG code = prepareStoreKey(store->name, dwFlags);
    if (code == ERROR_SUCCESS) code = certstore::readSystemStore(store->name, stored);
    if (code != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    std::lock_guard lock(tableMutex);
    for (auto& certificate : stored) newEntry(store, std::move(certificate.encoded), std::move(certificate.thumbprint));
    store->handles = 1;
    openStores[store.get()] = store;
    return store.get();
}

BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
    std::shared_ptr<StoreObject> store;  // may be the last owner: goes after the lock
    std::lock_guard lock(tableMutex);
    store = openStoreOf(hCertStore);
    if (!store) return fail(E_INVALIDARG);
    if (--store->handles == 0) openStores.erase(hCertStore);
    return TRUE;
}

PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext) {
    std::lock_guard lock(tableMutex);
    const auto store = openStoreOf(hCertStore);
    if (!store) {
        fail(E_INVALIDARG);
        return nullptr;
    }
    auto next = store->certificates.begin();
    if (pPrevCertContext) {
        next = std::find_if(store->certificates.begin(), store->certificates.end(),
                            [&](const auto& entry) { return &entry->context == pPrevCertContext; });
        if (next == store->certificates.end() || !liveEntryOf(pPrevCertContext)) {
            fail(E_INVALIDARG);
            return nullptr;
        }
        ++next;
    }
    next = std::find_if(next, store->certificates.end(), [](const auto& entry) { return !entry->removed; });
    PCCERT_CONTEXT found = next == store->certificates.end() ? nullptr : handOut(*next, store);
    if (pPrevCertContext) release(pPrevCertContext);
    if (!found) SetLastError(CRYPT_E_NOT_FOUND);
    return found;
}

BOOL WINAPI CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                             DWORD cbCertEncoded, DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppCertContext) {
    if (ppCertContext) *ppCertContext = nullptr;
    if (!(dwCertEncodingType & X509_ASN_ENCODING) || dwAddDisposition < CERT_STORE_ADD_NEW ||
        dwAddDisposition > CERT_STORE_ADD_REPLACE_EXISTING)
        return fail(E_INVALIDARG);
    if (!certstore::isCertificate(pbCertEncoded, cbCertEncoded)) return fail(CRYPT_E_ASN1_BADTAG);
    std::vector<BYTE> encoded(pbCertEncoded, pbCertEncoded + cbCertEncoded);
    std::wstring thumbprint;
    try {
        thumbprint = certstore::thumbprintName(certstore::thumbprintOf(encoded));
    } catch (const std::runtime_error&) {
        return fail(ERROR_INVALID_FUNCTION);  // no digest: the host's cryptography failed
    }

    std::lock_guard lock(tableMutex);
    const auto store = openStoreOf(hCertStore);
    if (!store) return fail(E_INVALIDARG);
    if (store->readOnly) return fail(E_ACCESSDENIED);
    auto entry = presentEntry(*store, thumbprint);
    if (entry && dwAddDisposition == CERT_STORE_ADD_NEW) return fail(CRYPT_E_EXISTS);
    if (!entry || dwAddDisposition == CERT_STORE_ADD_REPLACE_EXISTING) {
        const LONG code = certstore::writeStoredCertificate(store->name, {thumbprint, encoded});
        if (code != ERROR_SUCCESS) return fail(static_cast<DWORD>(code));
        if (entry) entry->removed = true;
        entry = newEntry(store, std::move(encoded), std::move(thumbprint));
    }
    if (ppCertContext) *ppCertContext = handOut(entry, store);
    return TRUE;
}

BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext) {
    std::lock_guard lock(tableMutex);
    const auto entry = liveEntryOf(pCertContext);
    if (!entry) return fail(E_INVALIDARG);
    const auto store = entry->holder;
    LONG code = ERROR_SUCCESS;
    if (store->readOnly)
        code = static_cast<LONG>(E_ACCESSDENIED);
    else if (entry->removed)
        code = static_cast<LONG>(CRYPT_E_NOT_FOUND);
    else
        code = certstore::deleteStoredCertificate(store->name, entry->thumbprint);
    if (code == ERROR_SUCCESS) entry->removed = true;
    release(pCertContext);
    return code == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(code));
}

PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
    if (!pCertContext) return nullptr;
    std::lock_guard lock(tableMutex);
    const auto entry = liveEntryOf(pCertContext);
    if (!entry) return nullptr;
    return handOut(entry, entry->holder);
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
    if (!pCertContext) return TRUE;
    std::lock_guard lock(tableMutex);
    release(pCertContext);
    return TRUE;
}

BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                              DWORD* pcbData) {
    if (!pcbData) return fail(E_INVALIDARG);
    std::vector<BYTE> encoded;
    {
        std::lock_guard lock(tableMutex);
        const auto entry = liveEntryOf(pCertContext);
        if (!entry) return fail(E_INVALIDARG);
        encoded = entry->encoded;
    }
    if (dwPropId != CERT_SHA1_HASH_PROP_ID) return fail(CRYPT_E_NOT_FOUND);
    certstore::Thumbprint thumbprint{};
    try {
        thumbprint = certstore::thumbprintOf(encoded);
    } catch (const std::runtime_error&) {
        return fail(ERROR_INVALID_FUNCTION);
    }
    const DWORD offered = *pcbData;
    *pcbData = static_cast<DWORD>(thumbprint.size());
    if (!pvData) return TRUE;
    if (offered < thumbprint.size()) return fail(ERROR_MORE_DATA);
    std::copy(thumbprint.begin(), thumbprint.end(), static_cast<BYTE*>(pvData));
    return TRUE;
}
