/*
 * Thin forwards to the Windows Installer API. Result codes go back to the caller as they come and
 * a failing one is not turned into an exception, so the caller has to check it.
 */
#include "system/msi_installer.h"

#include "platform/api/windows.h"
#include "platform/msi/msi_package.h"

namespace vmsi {

void SetInternalUiNone() { MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr); }

UiHandler SetExternalUi(UiHandler handler, std::uint32_t filter, void* context) {
    // The same function type as INSTALLUI_HANDLERW, spelled without the Windows types.
    return reinterpret_cast<UiHandler>(
        MsiSetExternalUIW(reinterpret_cast<INSTALLUI_HANDLERW>(handler), filter, context));
}

unsigned InstallProduct(const std::wstring& packagePath, const std::wstring& commandLine) {
    return MsiInstallProductW(packagePath.c_str(), commandLine.c_str());
}

unsigned RemoveProduct(const std::wstring& productCode, const std::wstring& commandLine) {
    // INSTALLSTATE_ABSENT is what turns this configuring call into a removal; the command line can
    // carry property settings for it.
    return MsiConfigureProductExW(productCode.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, commandLine.c_str());
}

int QueryFeatureState(const std::wstring& productCode, const std::wstring& feature) {
    return MsiQueryFeatureStateW(productCode.c_str(), feature.c_str());
}

bool LoadPackageReaderPiece() { return machine::msi::loadReaderAhead(); }

}  // namespace vmsi
