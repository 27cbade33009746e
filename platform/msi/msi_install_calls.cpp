// The Windows Installer's calls that install, change and remove packages, and their user
// interface, over the emulated engine.
#include "platform/api/win_msi.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_engine.h"
#include "platform/msi/msi_ui.h"

namespace {

// Constructing a std::wstring from a null pointer is undefined, so an optional command line that
// is null becomes an empty one here.
std::wstring textOf(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

INSTALLUILEVEL WINAPI MsiSetInternalUI(INSTALLUILEVEL dwUILevel, HWND* phWnd) {
    return machine::msi::setInternalUiLevel(dwUILevel);
}

INSTALLUI_HANDLERW WINAPI MsiSetExternalUIW(INSTALLUI_HANDLERW puiHandler, DWORD dwMessageFilter, LPVOID pvContext) {
    return machine::msi::setExternalUiHandler(puiHandler, dwMessageFilter, pvContext);
}

UINT WINAPI MsiInstallProductW(LPCWSTR szPackagePath, LPCWSTR szCommandLine) {
    // The path is required, unlike the command line, and must be checked before it is converted to
    // a string.
    if (!szPackagePath) return ERROR_INVALID_PARAMETER;
    return machine::msi::installPackage(szPackagePath, textOf(szCommandLine));
}

UINT WINAPI MsiConfigureProductExW(LPCWSTR szProduct, int iInstallLevel, INSTALLSTATE eInstallState,
                                   LPCWSTR szCommandLine) {
    if (!szProduct) return ERROR_INVALID_PARAMETER;
    // The requested state picks the run: absent removes the product, while local and default both
    // run its cached package again. Any other state, such as INSTALLSTATE_ADVERTISED, is refused
    // before the engine is called.
    switch (eInstallState) {
        case INSTALLSTATE_ABSENT: return machine::msi::removeInstalledProduct(szProduct, textOf(szCommandLine));
        case INSTALLSTATE_LOCAL:
        case INSTALLSTATE_DEFAULT: return machine::msi::reinstallProduct(szProduct, textOf(szCommandLine));
        default: return ERROR_INVALID_PARAMETER;
    }
}

INSTALLSTATE WINAPI MsiQueryFeatureStateW(LPCWSTR szProduct, LPCWSTR szFeature) {
    // Only null is caught here; an empty feature name or a malformed code gets the same answer
    // from featureState.
    if (!szProduct || !szFeature) return INSTALLSTATE_INVALIDARG;
    return machine::msi::featureState(szProduct, szFeature);
}
