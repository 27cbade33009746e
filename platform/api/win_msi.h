// The Windows Installer: installing, changing and removing packages with their user-interface
// messages, and the queries of registered products and their features. The calls answer result
// codes (no last error).
#pragma once

#include "platform/api/win_system.h"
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
#ifndef ERROR_INSTALL_USEREXIT
#define ERROR_INSTALL_USEREXIT 1602L
#endif
#ifndef ERROR_INSTALL_FAILURE
#define ERROR_INSTALL_FAILURE 1603L
#endif
#ifndef ERROR_UNKNOWN_FEATURE
#define ERROR_UNKNOWN_FEATURE 1606L
#endif
#ifndef ERROR_INSTALL_ALREADY_RUNNING
#define ERROR_INSTALL_ALREADY_RUNNING 1618L
#endif
#ifndef ERROR_INSTALL_PACKAGE_OPEN_FAILED
#define ERROR_INSTALL_PACKAGE_OPEN_FAILED 1619L
#endif
#ifndef ERROR_INSTALL_PACKAGE_INVALID
#define ERROR_INSTALL_PACKAGE_INVALID 1620L
#endif
#ifndef ERROR_INSTALL_SOURCE_ABSENT
#define ERROR_INSTALL_SOURCE_ABSENT 1612L
#endif
#ifndef ERROR_PRODUCT_VERSION
#define ERROR_PRODUCT_VERSION 1638L
#endif
#ifndef ERROR_INVALID_COMMAND_LINE
#define ERROR_INVALID_COMMAND_LINE 1639L
#endif
#ifndef ERROR_SUCCESS_REBOOT_INITIATED
#define ERROR_SUCCESS_REBOOT_INITIATED 1641L
#endif
#ifndef ERROR_SUCCESS_REBOOT_REQUIRED
#define ERROR_SUCCESS_REBOOT_REQUIRED 3010L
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

// States of products and features ("State" property, MsiQueryFeatureStateW, and the state asked
// of MsiConfigureProductExW).
typedef enum tagINSTALLSTATE {
    INSTALLSTATE_NOTUSED = -7,
    INSTALLSTATE_BADCONFIG = -6,
    INSTALLSTATE_INCOMPLETE = -5,
    INSTALLSTATE_SOURCEABSENT = -4,
    INSTALLSTATE_MOREDATA = -3,
    INSTALLSTATE_INVALIDARG = -2,
    INSTALLSTATE_UNKNOWN = -1,
    INSTALLSTATE_BROKEN = 0,
    INSTALLSTATE_ADVERTISED = 1,
    INSTALLSTATE_REMOVED = 1,
    INSTALLSTATE_ABSENT = 2,
    INSTALLSTATE_LOCAL = 3,
    INSTALLSTATE_SOURCE = 4,
    INSTALLSTATE_DEFAULT = 5,
} INSTALLSTATE;

// Install levels of MsiConfigureProductExW.
#define INSTALLLEVEL_DEFAULT 0
#define INSTALLLEVEL_MINIMUM 1
#define INSTALLLEVEL_MAXIMUM 0xFFFF

// How much of its own user interface the Installer shows.
typedef enum tagINSTALLUILEVEL {
    INSTALLUILEVEL_NOCHANGE = 0,
    INSTALLUILEVEL_DEFAULT = 1,
    INSTALLUILEVEL_NONE = 2,
    INSTALLUILEVEL_BASIC = 3,
    INSTALLUILEVEL_REDUCED = 4,
    INSTALLUILEVEL_FULL = 5,
    INSTALLUILEVEL_HIDECANCEL = 0x20,
    INSTALLUILEVEL_PROGRESSONLY = 0x40,
    INSTALLUILEVEL_ENDDIALOG = 0x80,
    INSTALLUILEVEL_SOURCERESONLY = 0x100,
} INSTALLUILEVEL;

// Message types handed to an external user-interface handler: the top byte of the type; the
// low bits of an error or warning carry its buttons and icon.
typedef enum tagINSTALLMESSAGE {
    INSTALLMESSAGE_FATALEXIT = 0x00000000,
    INSTALLMESSAGE_ERROR = 0x01000000,
    INSTALLMESSAGE_WARNING = 0x02000000,
    INSTALLMESSAGE_USER = 0x03000000,
    INSTALLMESSAGE_INFO = 0x04000000,
    INSTALLMESSAGE_FILESINUSE = 0x05000000,
    INSTALLMESSAGE_RESOLVESOURCE = 0x06000000,
    INSTALLMESSAGE_OUTOFDISKSPACE = 0x07000000,
    INSTALLMESSAGE_ACTIONSTART = 0x08000000,
    INSTALLMESSAGE_ACTIONDATA = 0x09000000,
    INSTALLMESSAGE_PROGRESS = 0x0A000000,
    INSTALLMESSAGE_COMMONDATA = 0x0B000000,
    INSTALLMESSAGE_INITIALIZE = 0x0C000000,
    INSTALLMESSAGE_TERMINATE = 0x0D000000,
    INSTALLMESSAGE_SHOWDIALOG = 0x0E000000,
    INSTALLMESSAGE_RMFILESINUSE = 0x19000000,
    INSTALLMESSAGE_INSTALLSTART = 0x1A000000,
    INSTALLMESSAGE_INSTALLEND = 0x1B000000,
} INSTALLMESSAGE;

// The filter bits of MsiSetExternalUIW: bit (type >> 24) lets messages of that type through;
// the verbose bit lets the detailed log lines through as info messages.
typedef enum tagINSTALLLOGMODE {
    INSTALLLOGMODE_FATALEXIT = 1 << (INSTALLMESSAGE_FATALEXIT >> 24),
    INSTALLLOGMODE_ERROR = 1 << (INSTALLMESSAGE_ERROR >> 24),
    INSTALLLOGMODE_WARNING = 1 << (INSTALLMESSAGE_WARNING >> 24),
    INSTALLLOGMODE_USER = 1 << (INSTALLMESSAGE_USER >> 24),
    INSTALLLOGMODE_INFO = 1 << (INSTALLMESSAGE_INFO >> 24),
    INSTALLLOGMODE_FILESINUSE = 1 << (INSTALLMESSAGE_FILESINUSE >> 24),
    INSTALLLOGMODE_RESOLVESOURCE = 1 << (INSTALLMESSAGE_RESOLVESOURCE >> 24),
    INSTALLLOGMODE_OUTOFDISKSPACE = 1 << (INSTALLMESSAGE_OUTOFDISKSPACE >> 24),
    INSTALLLOGMODE_ACTIONSTART = 1 << (INSTALLMESSAGE_ACTIONSTART >> 24),
    INSTALLLOGMODE_ACTIONDATA = 1 << (INSTALLMESSAGE_ACTIONDATA >> 24),
    INSTALLLOGMODE_PROGRESS = 1 << (INSTALLMESSAGE_PROGRESS >> 24),
    INSTALLLOGMODE_COMMONDATA = 1 << (INSTALLMESSAGE_COMMONDATA >> 24),
    INSTALLLOGMODE_INITIALIZE = 1 << (INSTALLMESSAGE_INITIALIZE >> 24),
    INSTALLLOGMODE_TERMINATE = 1 << (INSTALLMESSAGE_TERMINATE >> 24),
    INSTALLLOGMODE_SHOWDIALOG = 1 << (INSTALLMESSAGE_SHOWDIALOG >> 24),
    INSTALLLOGMODE_VERBOSE = 1 << (INSTALLMESSAGE_INITIALIZE >> 24),
    INSTALLLOGMODE_RMFILESINUSE = 1 << (INSTALLMESSAGE_RMFILESINUSE >> 24),
    INSTALLLOGMODE_INSTALLSTART = 1 << (INSTALLMESSAGE_INSTALLSTART >> 24),
    INSTALLLOGMODE_INSTALLEND = 1 << (INSTALLMESSAGE_INSTALLEND >> 24),
} INSTALLLOGMODE;

// Answers of a handler: 0 leaves the message to the Installer; IDCANCEL or IDABORT cancels.
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif

// The receiver of the Installer's messages: the context given to MsiSetExternalUIW, the message
// type (with its button and icon bits) and the text. Returns the answer.
typedef INT(WINAPI* INSTALLUI_HANDLERW)(LPVOID pvContext, UINT iMessageType, LPCWSTR szMessage);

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

// Sets the Installer's own user-interface level for the installations this process starts and
// returns the previous level (INSTALLUILEVEL_NOCHANGE keeps it; the emulation never shows a
// window, so every level is as silent as INSTALLUILEVEL_NONE). `phWnd` is ignored.
INSTALLUILEVEL WINAPI MsiSetInternalUI(INSTALLUILEVEL dwUILevel, HWND* phWnd);

// Installs `puiHandler` (null removes the handler) as the receiver of the messages whose type
// bit (1 << (type >> 24)) is in `dwMessageFilter`, with `pvContext` handed to every call. Returns
// the previous handler. The handler is process-wide.
INSTALLUI_HANDLERW WINAPI MsiSetExternalUIW(INSTALLUI_HANDLERW puiHandler, DWORD dwMessageFilter, LPVOID pvContext);

// Installs the package `szPackagePath` with the properties of `szCommandLine` ("NAME=value"
// pairs, values in double quotes where they hold blanks; REMOVE=ALL on an installed product
// removes it). Returns 0, 3010 when the package asks for a reboot, or a failure code:
// ERROR_INSTALL_PACKAGE_OPEN_FAILED (1619) for a package that cannot be opened,
// ERROR_INSTALL_PACKAGE_INVALID (1620) for a file that is no package, ERROR_PRODUCT_VERSION
// (1638) for another version of an installed product, ERROR_INSTALL_USEREXIT (1602) when the
// handler cancels, ERROR_INVALID_COMMAND_LINE (1639), ERROR_INSTALL_FAILURE (1603) for any
// other failure. A failed installation leaves the machine as it was.
UINT WINAPI MsiInstallProductW(LPCWSTR szPackagePath, LPCWSTR szCommandLine);

// Changes the installed product `szProduct`: INSTALLSTATE_ABSENT removes it, INSTALLSTATE_LOCAL
// and INSTALLSTATE_DEFAULT reinstall it from its cached package; `szCommandLine` adds
// properties. Returns the codes of MsiInstallProductW, and ERROR_UNKNOWN_PRODUCT (1605) for a
// product that is not installed, ERROR_INVALID_PARAMETER for a malformed code or another state.
UINT WINAPI MsiConfigureProductExW(LPCWSTR szProduct, int iInstallLevel, INSTALLSTATE eInstallState,
                                   LPCWSTR szCommandLine);

// The state of the feature `szFeature` of the installed product `szProduct`: INSTALLSTATE_LOCAL
// when installed, INSTALLSTATE_ABSENT when not, INSTALLSTATE_UNKNOWN for a product or feature
// the Installer does not know, INSTALLSTATE_INVALIDARG for a null or malformed argument.
INSTALLSTATE WINAPI MsiQueryFeatureStateW(LPCWSTR szProduct, LPCWSTR szFeature);
