// The emulated Windows Installer's runs: installing a package (a first installation, a
// maintenance run of the installed product, a major upgrade of related products), removing an
// installed product, and the state of its features. Each run is one transaction of the journal:
// it succeeds whole or leaves the machine as it found it. Messages reach the process's external
// user-interface handler (msi_ui.h).
#pragma once

#include <string>

#include "platform/api/win_msi.h"

namespace machine::msi {

// MsiInstallProductW: the package at `packagePath` (a Windows or host path) with the properties
// of `commandLine`.
UINT installPackage(const std::wstring& packagePath, const std::wstring& commandLine);

// MsiConfigureProductExW with INSTALLSTATE_ABSENT: removes the installed product.
UINT removeInstalledProduct(const std::wstring& productCode, const std::wstring& commandLine);

// MsiConfigureProductExW with INSTALLSTATE_LOCAL or INSTALLSTATE_DEFAULT: runs the product's
// cached package again.
UINT reinstallProduct(const std::wstring& productCode, const std::wstring& commandLine);

// MsiQueryFeatureStateW.
INSTALLSTATE featureState(const std::wstring& productCode, const std::wstring& feature);

}  // namespace machine::msi
