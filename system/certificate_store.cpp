/*
 * Copies each certificate's encoded bytes out of the store, so the result stays valid after the
 * store handle is closed.
 */
#include "system/certificate_store.h"

#include "platform/api/windows.h"
#include "system/exception_frame.h"
#include "system/handle_owners.h"
#include "system/vexception.h"

std::vector<std::vector<unsigned char>> localMachineCertificates(const std::wstring& storeName) {
    const std::wstring context = L"CertOpenStore(" + storeName + L")";
    // Read-only: a store the machine lacks is read as empty, never made by a reader.
    const CertStoreHandle store(CertOpenStore(
        CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, storeName.c_str()));
    if (!store) throwOsError(context, GetLastError(), frameOf("localMachineCertificates", __LINE__));
    std::vector<std::vector<unsigned char>> certificates;
    PCCERT_CONTEXT certificate = nullptr;
    // Each call frees the context passed to it, so the bytes are copied before the next step and
    // nothing is freed here.
    while ((certificate = CertEnumCertificatesInStore(store.get(), certificate)) != nullptr)
        certificates.emplace_back(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
    // A null context means either the end or a failure, and only the last error tells them apart,
    // so it is read at once.
    const DWORD code = GetLastError();
    if (code != static_cast<DWORD>(CRYPT_E_NOT_FOUND))  // an HRESULT in the Windows headers
        throwOsError(L"CertEnumCertificatesInStore(" + storeName + L")", code,
                     frameOf("localMachineCertificates", __LINE__));
    return certificates;
}
