// The certificate store calls: the machine's system certificate stores (the "Root" store of
// trusted certificate authorities among them), kept in the registry where Windows keeps them:
// HKLM\SOFTWARE\Microsoft\SystemCertificates\<store>\Certificates\<SHA-1 thumbprint>, value
// "Blob". Failures return FALSE (or null) and set the last error, as the Windows calls do.
#pragma once

// The Windows tag names (_CERT_CONTEXT, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"

typedef void* HCERTSTORE;
typedef ULONG_PTR HCRYPTPROV_LEGACY;

struct _CERT_INFO;  // the decoded fields; not decoded here, so always null
typedef _CERT_INFO* PCERT_INFO;

// One certificate of a store. The context is counted: each one handed out is freed once.
typedef struct _CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    PCERT_INFO pCertInfo;
    HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

// Encodings.
#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

// Store providers and where a system store lives.
#define CERT_STORE_PROV_SYSTEM_W (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(10)))
#define CERT_STORE_PROV_SYSTEM CERT_STORE_PROV_SYSTEM_W
#define CERT_SYSTEM_STORE_LOCATION_SHIFT 16
#define CERT_SYSTEM_STORE_LOCATION_MASK 0x00FF0000
#define CERT_SYSTEM_STORE_CURRENT_USER 0x00010000
#define CERT_SYSTEM_STORE_LOCAL_MACHINE 0x00020000

// Opening flags.
#define CERT_STORE_CREATE_NEW_FLAG 0x00002000
#define CERT_STORE_OPEN_EXISTING_FLAG 0x00004000
#define CERT_STORE_READONLY_FLAG 0x00008000

// Closing flags.
#define CERT_CLOSE_STORE_FORCE_FLAG 0x00000001
#define CERT_CLOSE_STORE_CHECK_FLAG 0x00000002

// What adding a certificate that the store already holds does.
#define CERT_STORE_ADD_NEW 1
#define CERT_STORE_ADD_USE_EXISTING 2
#define CERT_STORE_ADD_REPLACE_EXISTING 3

// Properties of a certificate context.
#define CERT_SHA1_HASH_PROP_ID 3
#define CERT_HASH_PROP_ID CERT_SHA1_HASH_PROP_ID
#define CERT_CERT_PROP_ID 32

// Result codes of the certificate calls (HRESULT values, set as the last error).
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED static_cast<DWORD>(0x80070005L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<DWORD>(0x80070057L)
#endif
#define CRYPT_E_NOT_FOUND static_cast<DWORD>(0x80092004L)
#define CRYPT_E_EXISTS static_cast<DWORD>(0x80092005L)
#define CRYPT_E_ASN1_BADTAG static_cast<DWORD>(0x8009310BL)

// Opens a system store by name (`pvPara`, a wide text such as L"Root"; case-insensitive) with
// CERT_STORE_PROV_SYSTEM_W and CERT_SYSTEM_STORE_LOCAL_MACHINE in `dwFlags`; the store's
// certificates are read once, here. An absent store is created; with CERT_STORE_READONLY_FLAG it
// is opened empty instead, and with CERT_STORE_OPEN_EXISTING_FLAG the call fails with 2.
// Another provider or location fails with ERROR_NOT_SUPPORTED, a null name with E_INVALIDARG.
// A damaged "Blob" is skipped and named in the machine's debug output.
HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv,
                                DWORD dwFlags, const void* pvPara);

// Closes a store handle; the certificates handed out stay valid until freed. The flags are
// accepted and change nothing. An unknown handle fails with E_INVALIDARG.
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

// The certificate after `pPrevCertContext` (null: the first), in the order they were read and
// added; frees `pPrevCertContext`. Null with CRYPT_E_NOT_FOUND past the last one.
PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext);

// Adds a DER certificate (X509_ASN_ENCODING) to the store and to the registry behind it. When the
// store holds it already: CERT_STORE_ADD_NEW fails with CRYPT_E_EXISTS, CERT_STORE_ADD_USE_EXISTING
// keeps it, CERT_STORE_ADD_REPLACE_EXISTING writes it again. Bytes that are no certificate fail
// with CRYPT_E_ASN1_BADTAG, a read-only store with E_ACCESSDENIED, another disposition or
// encoding with E_INVALIDARG. `ppCertContext` (may be null) receives the stored certificate.
BOOL WINAPI CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                             DWORD cbCertEncoded, DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppCertContext);

// Removes the certificate from its store and from the registry, and frees the context (also on
// failure). CRYPT_E_NOT_FOUND when it was removed already, E_ACCESSDENIED for a read-only store.
BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext);

// The same context, counted once more (null for null).
PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext);

// Gives up one count of the context; always TRUE (a null context included).
BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);

// CERT_SHA1_HASH_PROP_ID: the 20 bytes of the certificate's SHA-1 thumbprint. With a null
// `pvData` only the size is reported; a short `*pcbData` fails with ERROR_MORE_DATA (the size
// set). Other properties fail with CRYPT_E_NOT_FOUND.
BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                              DWORD* pcbData);

// NOLINTEND(bugprone-reserved-identifier)
