// What an installed product put on the machine, kept beside its registration in
// <root>/msi/products/{CODE}.txt, with the cached copy of its package in
// <root>/msi/packages/{CODE}.msi: its removal, its maintenance runs and the upgrades that replace
// it take back exactly these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/msi/msi_resources.h"

namespace machine::msi {

struct InstalledRegistryValue {
    RegistryKeyPlace place;
    std::wstring name;
};

// The services the product's package stops, and deletes, when the product is removed.
struct RemovalServiceControls {
    std::vector<std::wstring> stopped, deleted;
};

struct InstalledProduct {
    std::wstring packageCode;
    std::vector<std::wstring> features;        // installed features
    std::vector<std::wstring> absentFeatures;  // the package's other features
    std::vector<std::wstring> components;      // installed components (their ComponentId)
    std::vector<std::wstring> files;           // Windows paths
    std::vector<std::wstring> directories;     // directories the product made, outermost first
    std::vector<InstalledRegistryValue> registryValues;
    std::vector<RegistryKeyPlace> registryKeys;  // keys the product made, outermost first
    std::vector<std::wstring> services;
    // Keys its registry registration made (native view of HKLM), outermost first: its removal
    // takes them away once empty.
    std::vector<std::wstring> registrationKeys;
    // Found in the package when it was installed, so that the removal need not read the cached
    // package again; absent in the records of older installations.
    std::optional<RemovalServiceControls> removalControls;
};

// The host paths of a product's record and cached package (code in canonical form).
std::filesystem::path installedProductFile(const std::wstring& productCode);
std::filesystem::path cachedPackageFile(const std::wstring& productCode);

std::string formatInstalledProduct(const InstalledProduct& product);
// The record of an installed product; nothing when there is none. Raises InstallFailure (1610)
// for a record that cannot be read.
std::optional<InstalledProduct> readInstalledProduct(const std::wstring& productCode);

}  // namespace machine::msi
