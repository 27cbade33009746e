// The Windows Installer's product registrations as the installed-system source reads them: the
// product codes of every product or of an upgrade code, and a product's properties.
#pragma once

#include <string>
#include <vector>

namespace vmsi {

// The product codes, in enumeration order, of every installed product (empty `upgradeCode`) or
// of the products related to the upgrade code. Damaged registrations (1610) are skipped.
// Raises the Windows-layer exception of any other failing result.
std::vector<std::wstring> GetProductsList(const std::wstring& upgradeCode);

// The value of the product's property, growing the buffer on request. For a property the
// product does not answer (1608, an advertised product) logs at level 1 and returns "".
// Raises the Windows-layer exception of any other failing result.
std::wstring GetProductInfo(const std::wstring& productCode, const std::wstring& property);

// GetProductInfo with "VersionString".
std::wstring GetProductVersion(const std::wstring& productCode);

// The related product of the upgrade code with the greatest "VersionString" (the first of
// equals); "" when there is none. A product whose version cannot be read is logged and skipped;
// an enumeration failure raises as GetProductsList does.
std::wstring GetLastProduct(const std::wstring& upgradeCode);

// The installed product's "VersionString" as UTF-8; "" when anything fails. Never raises.
std::string ProductVersionText(const std::string& productCode);
// The "VersionString" of GetLastProduct as UTF-8; "" when none or anything fails. Never raises.
std::string LastProductVersionText(const std::string& upgradeCode);

}  // namespace vmsi
