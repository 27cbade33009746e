// The Windows Installer's product queries: the registered products by index, the products of an
// upgrade code, and the properties of one product. They answer result codes (no last error).
#pragma once

#include "platform/api/win_types.h"

// Result codes of the Windows Installer calls.
#ifndef ERROR_UNKNOWN_PRODUCT
#define ERROR_UNKNOWN_PRODUCT 1605L
#endif
#ifndef ERROR_UNKNOWN_PROPERTY
#define ERROR_UNKNOWN_PROPERTY 1608L
#endif
#ifndef ERROR_BAD_CONFIGURATION
#define ERROR_BAD_CONFIGURATION 1610L
#endif
#ifndef ERROR_FUNCTION_FAILED
#define ERROR_FUNCTION_FAILED 1627L
#endif

// Length of a product or upgrade code in braces ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"),
// without and with the terminator: the size of the product buffers.
#define MSI_GUID_LENGTH 38
#define MSI_GUID_BUFFER_SIZE 39

// Properties an advertised product answers too.
#define INSTALLPROPERTY_TRANSFORMS L"Transforms"
#define INSTALLPROPERTY_LANGUAGE L"Language"
#define INSTALLPROPERTY_PRODUCTNAME L"ProductName"
#define INSTALLPROPERTY_ASSIGNMENTTYPE L"AssignmentType"
#define INSTALLPROPERTY_INSTANCETYPE L"InstanceType"
#define INSTALLPROPERTY_AUTHORIZED_LUA_APP L"AuthorizedLUAApp"
#define INSTALLPROPERTY_PACKAGECODE L"PackageCode"
#define INSTALLPROPERTY_VERSION L"Version"
#define INSTALLPROPERTY_PRODUCTICON L"ProductIcon"
#define INSTALLPROPERTY_PACKAGENAME L"PackageName"
#define INSTALLPROPERTY_PRODUCTSTATE L"State"

// Properties only an installed product answers.
#define INSTALLPROPERTY_INSTALLEDPRODUCTNAME L"InstalledProductName"
#define INSTALLPROPERTY_VERSIONSTRING L"VersionString"
#define INSTALLPROPERTY_HELPLINK L"HelpLink"
#define INSTALLPROPERTY_HELPTELEPHONE L"HelpTelephone"
#define INSTALLPROPERTY_INSTALLLOCATION L"InstallLocation"
#define INSTALLPROPERTY_INSTALLSOURCE L"InstallSource"
#define INSTALLPROPERTY_INSTALLDATE L"InstallDate"
#define INSTALLPROPERTY_PUBLISHER L"Publisher"
#define INSTALLPROPERTY_LOCALPACKAGE L"LocalPackage"
#define INSTALLPROPERTY_URLINFOABOUT L"URLInfoAbout"
#define INSTALLPROPERTY_URLUPDATEINFO L"URLUpdateInfo"
#define INSTALLPROPERTY_VERSIONMINOR L"VersionMinor"
#define INSTALLPROPERTY_VERSIONMAJOR L"VersionMajor"
#define INSTALLPROPERTY_PRODUCTID L"ProductID"
#define INSTALLPROPERTY_REGCOMPANY L"RegCompany"
#define INSTALLPROPERTY_REGOWNER L"RegOwner"
#define INSTALLPROPERTY_UNINSTALLABLE L"Uninstallable"

// Product states as the "State" property gives them.
#define INSTALLSTATE_ADVERTISED 1
#define INSTALLSTATE_DEFAULT 5

// Copies the code of the product at `iProductIndex` (0, 1, 2, ... in the order of registration)
// into `lpProductBuf` (MSI_GUID_BUFFER_SIZE characters). Returns 0; ERROR_NO_MORE_ITEMS past the
// last product; ERROR_BAD_CONFIGURATION for a product whose registration is damaged (the next
// index goes on); ERROR_INVALID_PARAMETER for a null buffer; ERROR_FUNCTION_FAILED when the
// product database cannot be read. Advertised products are enumerated too.
UINT WINAPI MsiEnumProductsW(DWORD iProductIndex, LPWSTR lpProductBuf);

// As MsiEnumProductsW over the products registered with the upgrade code `lpUpgradeCode` (a code
// in braces, any case). ERROR_INVALID_PARAMETER for a malformed code, a null buffer or a
// non-zero `dwReserved`.
UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex, LPWSTR lpProductBuf);

// The value of the property `szAttribute` of the product `szProduct`. With a buffer of
// *pcchValueBuf characters: copies the value and its terminator and sets *pcchValueBuf to its
// length, or, when it does not fit, returns ERROR_MORE_DATA with *pcchValueBuf set to the length
// needed (terminator not counted). A null `lpValueBuf` asks for the length only (returns 0).
// A property the product lacks gives the empty value. Returns ERROR_UNKNOWN_PRODUCT for a product
// not registered, ERROR_UNKNOWN_PROPERTY for a name the Installer does not know and, for an
// advertised product, for every property only installed products have; ERROR_BAD_CONFIGURATION
// for a damaged registration; ERROR_INVALID_PARAMETER for a malformed product code, a null name,
// or a buffer without its size; ERROR_FUNCTION_FAILED when the product database cannot be read.
UINT WINAPI MsiGetProductInfoW(LPCWSTR szProduct, LPCWSTR szAttribute, LPWSTR lpValueBuf, LPDWORD pcchValueBuf);
