/*
 * Turns an installed product's record into text and back, one fact per line, the first field of
 * each line naming its kind. Formatting only builds the string, while reading loads the product's
 * file and sorts each line by its kind into the matching list. The two must agree on the kind
 * names and field positions. Lists are written and read front to back, so an outermost-first order
 * survives the round trip.
 */
#include "platform/msi/msi_product_state.h"

#include <sstream>

#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_journal.h"

namespace machine::msi {

namespace fs = std::filesystem;

fs::path installedProductFile(const std::wstring& productCode) {
    return machine::root() / "msi" / "products" / (platform::toUtf8(productCode) + ".txt");
}

fs::path cachedPackageFile(const std::wstring& productCode) {
    return machine::root() / "msi" / "packages" / (platform::toUtf8(productCode) + ".msi");
}

namespace {

// Root, view and key take fields 1 to 3, where placeOf looks for them. The numbers are written in
// decimal: HKEY_LOCAL_MACHINE, 0x80000002, becomes 2147483650.
std::vector<std::wstring> placeFields(const wchar_t* kind, const RegistryKeyPlace& place) {
    return {kind, std::to_wstring(place.root), std::to_wstring(place.view), place.key};
}

// A root such as 2147483650 does not fit a signed 32-bit int, hence stoul. A missing field or a
// non-number throws, which readInstalledProduct turns into its InstallFailure.
RegistryKeyPlace placeOf(const std::vector<std::wstring>& fields) {
    return {static_cast<DWORD>(std::stoul(fields.at(1))), static_cast<REGSAM>(std::stoul(fields.at(2))), fields.at(3)};
}

}  // namespace

std::string formatInstalledProduct(const InstalledProduct& product) {
    std::ostringstream out;
    out << fieldLine({L"package_code", product.packageCode}) << "\n";
    for (const auto& feature : product.features) out << fieldLine({L"feature", feature}) << "\n";
    for (const auto& feature : product.absentFeatures) out << fieldLine({L"feature_absent", feature}) << "\n";
    for (const auto& component : product.components) out << fieldLine({L"component", component}) << "\n";
    for (const auto& directory : product.directories) out << fieldLine({L"directory", directory}) << "\n";
    for (const auto& file : product.files) out << fieldLine({L"file", file}) << "\n";
    for (const auto& key : product.registryKeys) out << fieldLine(placeFields(L"registry_key", key)) << "\n";
    for (const auto& value : product.registryValues) {
        // The value's name follows the four place fields, so it is read back from index 4.
        std::vector<std::wstring> fields = placeFields(L"registry_value", value.place);
        fields.push_back(value.name);
        out << fieldLine(fields) << "\n";
    }
    for (const auto& service : product.services) out << fieldLine({L"service", service}) << "\n";
    for (const auto& key : product.registrationKeys) out << fieldLine({L"registration_key", key}) << "\n";
    // The marker line is written even when both lists are empty, so a product known to stop and
    // delete nothing reads back differently from a record without this information. It must come
    // before the removal_stop and removal_delete lines, which the reader passes over until it has
    // seen the marker.
    if (const auto& controls = product.removalControls) {
        out << fieldLine({L"removal_controls"}) << "\n";
        for (const auto& service : controls->stopped) out << fieldLine({L"removal_stop", service}) << "\n";
        for (const auto& service : controls->deleted) out << fieldLine({L"removal_delete", service}) << "\n";
    }
    return out.str();
}

std::optional<InstalledProduct> readInstalledProduct(const std::wstring& productCode) {
    std::string text;
    try {
        // Only this path gives an empty result; a record that exists but cannot be parsed raises
        // instead, so it is not mistaken for a product that is not installed.
        if (!readStoreFile(installedProductFile(productCode), text)) return std::nullopt;
        InstalledProduct product;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            const std::vector<std::wstring> fields = lineFields(line);
            const std::wstring& kind = fields[0];
            // A kind not listed here is ignored. A known kind with too few fields makes at()
            // throw, which rejects the whole record rather than returning part of it. If
            // package_code is repeated, the last one wins.
            if (kind == L"package_code")
                product.packageCode = fields.at(1);
            else if (kind == L"feature")
                product.features.push_back(fields.at(1));
            else if (kind == L"feature_absent")
                product.absentFeatures.push_back(fields.at(1));
            else if (kind == L"component")
                product.components.push_back(fields.at(1));
            else if (kind == L"directory")
                product.directories.push_back(fields.at(1));
            else if (kind == L"file")
                product.files.push_back(fields.at(1));
            else if (kind == L"registry_key")
                product.registryKeys.push_back(placeOf(fields));
            else if (kind == L"registry_value")
                product.registryValues.push_back({placeOf(fields), fields.at(4)});
            else if (kind == L"service")
                product.services.push_back(fields.at(1));
            else if (kind == L"registration_key")
                product.registrationKeys.push_back(fields.at(1));
            else if (kind == L"removal_controls")
                product.removalControls.emplace();
            else if (kind == L"removal_stop" && product.removalControls)
                product.removalControls->stopped.push_back(fields.at(1));
            else if (kind == L"removal_delete" && product.removalControls)
                product.removalControls->deleted.push_back(fields.at(1));
        }
        return product;
    } catch (const std::exception& bad) {
        throw InstallFailure(ERROR_BAD_CONFIGURATION, L"The record of the product " + productCode +
                                                          L" cannot be read: " + platform::fromUtf8(bad.what()));
    }
}

}  // namespace machine::msi
