// Taking an installed product off the machine: its services, registry values and keys, files
// and directories, and (unless its own maintenance run replaces it) its registration, record and
// cached package. Every step goes through the run's journal.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/msi/msi_journal.h"
#include "platform/msi/msi_product_state.h"

namespace machine::msi {

// What a new installation owns, so that taking back what it replaces leaves these in place.
class Claims {
public:
    explicit Claims(const InstalledProduct& owner);

    bool file(const std::wstring& path) const;
    bool directory(const std::wstring& path) const;
    bool value(const InstalledRegistryValue& value) const;
    bool key(const RegistryKeyPlace& key) const;
    bool service(const std::wstring& name) const;

private:
    std::set<std::wstring> paths_, values_, keys_, services_;
};

struct PackageTables;

// The services the ServiceControl rows of the `installedComponents` (ComponentIds) stop or
// delete when the product is removed; rows whose names need the installation's properties are
// left out.
RemovalServiceControls removalServiceControls(const PackageTables& tables,
                                              const std::vector<std::wstring>& installedComponents);

// Posts an action-start message ("Action 12:00:00: Name. Description").
void announceAction(const std::wstring& action, const std::wstring& description);

// Takes back what `installed` records for the product, except what `claims` (may be null) name;
// with `unregister`, also the product's registration, record and cached package.
void takeBackProduct(const std::wstring& productCode, const InstalledProduct& installed, Journal& journal,
                     const Claims* claims, bool unregister);

}  // namespace machine::msi
