// The Windows Installer's product database of the emulated machine: the registered products in
// the order of their registration, in one text file under <root>/msi/. Reads take a shared lock,
// changes an exclusive one and replace the file (temporary file and rename), so that several
// processes may register and query products at once. The installation engine fills it; the
// Msi* calls and the machine tool read it.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace machine::msi {

// Raised for a malformed product code, upgrade code or property name, and when the database
// cannot be read, understood or written.
class MsiStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One registered product.
struct ProductRecord {
    std::wstring productCode;                         // "{...}", upper case
    std::wstring upgradeCode;                         // "{...}", upper case; empty when none
    std::map<std::wstring, std::wstring> properties;  // name (case-sensitive) -> value
    bool advertised = false;                          // advertised, not installed
    bool broken = false;                              // its registration is damaged

    // The stored value of the property, or null when the product has none.
    const std::wstring* property(const std::wstring& name) const;
};

// True when `code` is a GUID in braces ("{8-4-4-4-12}" hexadecimal digits, any case).
bool isGuid(const std::wstring& code);

// The canonical (upper-case) form of a GUID in braces. Raises MsiStoreError when it is not one.
std::wstring canonicalGuid(const std::wstring& code);

// Registers the product (codes made canonical). A product already registered under that code is
// replaced and keeps its place in the order. Raises MsiStoreError for a malformed code, a property
// name that is empty or holds '=', white space or control characters, or a database failure.
void registerProduct(const ProductRecord& product);

// Removes the product (code in any case); false when it was not registered. Raises MsiStoreError
// for a malformed code or a database failure.
bool removeProduct(const std::wstring& productCode);

// Every registered product in the order of registration. Raises MsiStoreError.
std::vector<ProductRecord> listProducts();

// The product registered under the code (any case), or nothing. Raises MsiStoreError for a
// malformed code or a database failure.
std::optional<ProductRecord> product(const std::wstring& productCode);

}  // namespace machine::msi
