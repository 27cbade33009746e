/*
 * Undoes an installed product's footprint step by step: services, registry values and keys, files
 * and directories, and on request the product's own record. takeBackProduct drives it all from the
 * lists in InstalledProduct, skipping whatever a Claims object finds in the new owner's lists.
 * Contents go before their containers, and the journal hears of each change before or as it is
 * made. The cached package may be read for further services, so it must still be there when the
 * run starts and is removed near the end.
 */
#include "platform/msi/msi_removal.h"

#include <algorithm>
#include <ctime>

#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_package.h"
#include "platform/msi/msi_registration.h"
#include "platform/msi/msi_ui.h"

namespace machine::msi {

namespace fs = std::filesystem;

namespace {

// One text per root, view and path, so that the same path in two views stays two entries; the path
// is upper-cased because registry keys ignore case. "Software\App" in view 256 ends in
// "|256|SOFTWARE\APP".
std::wstring placeKey(const RegistryKeyPlace& place) {
    return std::to_wstring(place.root) + L"|" + std::to_wstring(place.view) + L"|" + platform::upperCased(place.key);
}

std::wstring clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    wchar_t text[16];
    // "12:00:00" takes 8 characters and the terminator, well within the 16.
    std::wcsftime(text, 16, L"%H:%M:%S", &local);
    return text;
}

// Longer paths first: a directory or key goes before the one that holds it.
template <class T, class Length>
std::vector<T> deepestFirst(std::vector<T> items, Length length) {
    // A parent's path is a prefix of its child's and so always shorter: "C:\App\Data" (11) comes
    // before "C:\App" (6). Equal lengths keep their recorded order.
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return length(a) > length(b); });
    return items;
}

// The services the product's removal stops or deletes besides its own: as found when it was
// installed, or, for the record of an older installation, in its cached package.
RemovalServiceControls uninstallControls(const std::wstring& productCode, const InstalledProduct& installed) {
    if (installed.removalControls) return *installed.removalControls;
    const fs::path cached = cachedPackageFile(productCode);
    std::error_code missing;
    // The error_code form does not throw; a file that cannot be looked up counts as absent, and
    // the product then has no further services.
    if (!fs::exists(cached, missing)) return {};
    return removalServiceControls(readPackage(cached), installed.components);
}

}  // namespace

// ServiceControl rows name components by their table key, while the installation records
// ComponentIds, so the first loop translates the ids into keys and the second filters the rows by
// them.
RemovalServiceControls removalServiceControls(const PackageTables& tables,
                                              const std::vector<std::wstring>& installedComponents) {
    constexpr int kUninstallStop = 0x20, kUninstallDelete = 0x80;
    RemovalServiceControls controls;
    std::set<std::wstring> components;
    for (const ComponentRow& row : tables.components)
        if (std::find(installedComponents.begin(), installedComponents.end(), row.componentId) !=
            installedComponents.end())
            components.insert(row.component);
    for (const ServiceControlRow& row : tables.serviceControls) {
        // Names made of properties of the installation are not known any more.
        if (!components.count(row.component) || row.name.find(L'[') != std::wstring::npos) continue;
        // A service to be deleted must be stopped first, so the delete bit puts it in both lists:
        // event 0x20 gives stopped only, 0x80 or 0xA0 gives both, 0x02 gives neither.
        if (row.event & (kUninstallStop | kUninstallDelete)) controls.stopped.push_back(row.name);
        if (row.event & kUninstallDelete) controls.deleted.push_back(row.name);
    }
    return controls;
}

// Everything is stored upper-cased, and each query must build its text in the same way to match.
// Files and directories share one set, which is why directory() can simply ask file().
Claims::Claims(const InstalledProduct& owner) {
    for (const auto& file : owner.files) paths_.insert(platform::upperCased(file));
    for (const auto& directory : owner.directories) paths_.insert(platform::upperCased(directory));
    for (const auto& value : owner.registryValues)
        values_.insert(placeKey(value.place) + L"|" + platform::upperCased(value.name));
    for (const auto& key : owner.registryKeys) keys_.insert(placeKey(key));
    for (const auto& service : owner.services) services_.insert(platform::upperCased(service));
}

bool Claims::file(const std::wstring& path) const { return paths_.count(platform::upperCased(path)) > 0; }
bool Claims::directory(const std::wstring& path) const { return file(path); }
bool Claims::value(const InstalledRegistryValue& value) const {
    return values_.count(placeKey(value.place) + L"|" + platform::upperCased(value.name)) > 0;
}
bool Claims::key(const RegistryKeyPlace& key) const { return keys_.count(placeKey(key)) > 0; }
bool Claims::service(const std::wstring& name) const { return services_.count(platform::upperCased(name)) > 0; }

// The clock is read once, so that the verbose line and the action message show the same time.
void announceAction(const std::wstring& action, const std::wstring& description) {
    const std::wstring time = clockText();
    postVerbose(L"Action start " + time + L": " + action + L".");
    post(INSTALLMESSAGE_ACTIONSTART, L"Action " + time + L": " + action + L". " + description);
}

void takeBackProduct(const std::wstring& productCode, const InstalledProduct& installed, Journal& journal,
                     const Claims* claims, bool unregister) {
    // The product's own services go first in both lists. The further ones matter only when the
    // product really leaves, so without `unregister` the cached package is not consulted.
    std::vector<std::wstring> stopped = installed.services, deleted = installed.services;
    if (unregister) {
        const RemovalServiceControls controls = uninstallControls(productCode, installed);
        stopped.insert(stopped.end(), controls.stopped.begin(), controls.stopped.end());
        deleted.insert(deleted.end(), controls.deleted.begin(), controls.deleted.end());
    }
    announceAction(L"StopServices", L"Stopping services");
    for (const std::wstring& service : stopped) {
        // A name may be listed twice or its service may be gone already; a service that no longer
        // exists is passed over.
        if ((claims && claims->service(service)) || !queryService(service)) continue;
        post(INSTALLMESSAGE_ACTIONDATA, L"Service: " + service);
        // The journal is told first, while the service is still in its old state.
        journal.serviceChanged(service);
        stopService(service);
    }
    announceAction(L"DeleteServices", L"Deleting services");
    for (const std::wstring& service : deleted) {
        if ((claims && claims->service(service)) || !queryService(service)) continue;
        post(INSTALLMESSAGE_ACTIONDATA, L"Service: " + service);
        journal.serviceChanged(service);
        deleteService(service);
    }

    announceAction(L"RemoveRegistryValues", L"Removing system registry values");
    for (const InstalledRegistryValue& value : installed.registryValues) {
        if (claims && claims->value(value)) continue;
        post(INSTALLMESSAGE_ACTIONDATA, L"Key: " + value.place.key + L", Name: " + value.name);
        journal.registryValueChanged(value.place, value.name);
        // A default RegistryValueData has `exists` false, which putRegistryValue takes as a
        // request to delete.
        putRegistryValue(value.place, value.name, RegistryValueData());
    }
    // Keys come after the values, since only empty ones are removed, and the deepest first, since
    // a subkey left in place keeps its parent from being empty.
    for (const RegistryKeyPlace& key : deepestFirst(installed.registryKeys, [](const auto& k) { return k.key.size(); }))
        if (!claims || !claims->key(key)) journal.removeRegistryKeyIfEmpty(key);

    announceAction(L"RemoveFiles", L"Removing files");
    for (const std::wstring& file : installed.files) {
        if (claims && claims->file(file)) continue;
        // Claims and messages use the path as recorded; only the file system calls use the host
        // path.
        const fs::path host = machine::hostPath(file);
        std::error_code missing;
        if (!fs::exists(host, missing)) continue;
        post(INSTALLMESSAGE_ACTIONDATA, L"File: " + file);
        journal.removeFile(host, file);
    }
    // Directories wait until the files are gone, for the same reason as the keys above.
    for (const std::wstring& directory : deepestFirst(installed.directories, [](const auto& d) { return d.size(); }))
        if (!claims || !claims->directory(directory)) journal.removeDirectoryIfEmpty(machine::hostPath(directory));

    if (!unregister) return;
    announceAction(L"UnpublishProduct", L"Unpublishing product information");
    for (const fs::path& own : {installedProductFile(productCode), cachedPackageFile(productCode)}) {
        std::error_code missing;
        if (fs::exists(own, missing)) journal.removeFile(own, own.wstring());
    }
    journal.productChanged(productCode);
    // The record is looked up before removeProduct drops it, because eraseRegistration works from
    // it. Without a record only the registration step is skipped.
    if (const std::optional<ProductRecord> registered = product(productCode))
        eraseRegistration(*registered, installed, journal);
    removeProduct(productCode);
}

}  // namespace machine::msi
