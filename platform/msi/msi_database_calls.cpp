// The Windows Installer's product queries over the product database. Each first settles an
// installation whose process died (msi_journal.h), so that it never answers from half a run.
//
// An advertised product is known to the Installer but not installed: it answers only the
// properties an advertisement carries (ProductName, Version, PackageCode, Language, ...) and
// ERROR_UNKNOWN_PROPERTY for the properties of an installation (VersionString, InstallLocation,
// InstallDate, ...), as the Installer does; callers take that answer as "might be advertised".
#include <cwchar>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/win_msi.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_journal.h"

namespace {

using machine::msi::ProductRecord;

const std::set<std::wstring>& advertisedProperties() {
    static const std::set<std::wstring> names = {
        INSTALLPROPERTY_TRANSFORMS,     INSTALLPROPERTY_LANGUAGE,     INSTALLPROPERTY_PRODUCTNAME,
        INSTALLPROPERTY_ASSIGNMENTTYPE, INSTALLPROPERTY_INSTANCETYPE, INSTALLPROPERTY_AUTHORIZED_LUA_APP,
        INSTALLPROPERTY_PACKAGECODE,    INSTALLPROPERTY_VERSION,      INSTALLPROPERTY_PRODUCTICON,
        INSTALLPROPERTY_PACKAGENAME,    INSTALLPROPERTY_PRODUCTSTATE,
    };
    return names;
}

const std::set<std::wstring>& installedOnlyProperties() {
    static const std::set<std::wstring> names = {
        INSTALLPROPERTY_INSTALLEDPRODUCTNAME,
        INSTALLPROPERTY_VERSIONSTRING,
        INSTALLPROPERTY_HELPLINK,
        INSTALLPROPERTY_HELPTELEPHONE,
        INSTALLPROPERTY_INSTALLLOCATION,
        INSTALLPROPERTY_INSTALLSOURCE,
        INSTALLPROPERTY_INSTALLDATE,
        INSTALLPROPERTY_PUBLISHER,
        INSTALLPROPERTY_LOCALPACKAGE,
        INSTALLPROPERTY_URLINFOABOUT,
        INSTALLPROPERTY_URLUPDATEINFO,
        INSTALLPROPERTY_VERSIONMINOR,
        INSTALLPROPERTY_VERSIONMAJOR,
        INSTALLPROPERTY_PRODUCTID,
        INSTALLPROPERTY_REGCOMPANY,
        INSTALLPROPERTY_REGOWNER,
        INSTALLPROPERTY_UNINSTALLABLE,
    };
    return names;
}

// Any failure of the database itself: never ERROR_BAD_CONFIGURATION, which enumerating callers
// skip and go on with the next index, so that an unreadable database would never end.
template <class Body>
UINT answered(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_FUNCTION_FAILED;
    }
}

// The parts of a dotted version ("5.2.3790" -> 5, 2, 3790); parts that are no number count as 0.
std::vector<unsigned long> versionParts(const std::wstring& version) {
    std::vector<unsigned long> parts;
    std::wistringstream fields(version);
    std::wstring field;
    while (std::getline(fields, field, L'.')) {
        wchar_t* end = nullptr;
        const unsigned long value = std::wcstoul(field.c_str(), &end, 10);
        parts.push_back(end == field.c_str() ? 0 : value);
    }
    return parts;
}

// The properties the Installer computes from others when the registration stores none: the
// packed version (major << 24 | minor << 16 | build), its major and minor parts, and the state.
std::optional<std::wstring> derivedProperty(const ProductRecord& product, const std::wstring& name) {
    if (name == INSTALLPROPERTY_PRODUCTSTATE)
        return std::to_wstring(product.advertised ? INSTALLSTATE_ADVERTISED : INSTALLSTATE_DEFAULT);
    const std::wstring* versionString = product.property(INSTALLPROPERTY_VERSIONSTRING);
    if (!versionString) return std::nullopt;
    std::vector<unsigned long> parts = versionParts(*versionString);
    parts.resize(3, 0);
    const unsigned long major = parts[0] & 0xFF, minor = parts[1] & 0xFF, build = parts[2] & 0xFFFF;
    if (name == INSTALLPROPERTY_VERSION) return std::to_wstring((major << 24) | (minor << 16) | build);
    if (name == INSTALLPROPERTY_VERSIONMAJOR) return std::to_wstring(major);
    if (name == INSTALLPROPERTY_VERSIONMINOR) return std::to_wstring(minor);
    return std::nullopt;
}

std::wstring propertyValue(const ProductRecord& product, const std::wstring& name) {
    if (const std::wstring* stored = product.property(name)) return *stored;
    return derivedProperty(product, name).value_or(std::wstring());
}

void copyCode(const std::wstring& code, LPWSTR buffer) { std::wmemcpy(buffer, code.c_str(), code.size() + 1); }

// The enumeration answer for the product at `index` of `products`.
UINT enumerated(const std::vector<ProductRecord>& products, DWORD index, LPWSTR productBuffer) {
    if (index >= products.size()) return ERROR_NO_MORE_ITEMS;
    const ProductRecord& product = products[index];
    if (product.broken) return ERROR_BAD_CONFIGURATION;
    copyCode(product.productCode, productBuffer);
    return ERROR_SUCCESS;
}

// Hands `value` to the caller's buffer as MsiGetProductInfoW promises.
UINT handedOut(const std::wstring& value, LPWSTR buffer, LPDWORD length) {
    if (!length) return ERROR_SUCCESS;
    const DWORD capacity = *length;
    *length = static_cast<DWORD>(value.size());
    if (!buffer) return ERROR_SUCCESS;
    if (capacity > value.size()) {
        std::wmemcpy(buffer, value.c_str(), value.size() + 1);
        return ERROR_SUCCESS;
    }
    // What fits goes in, terminated, as the Installer does; the caller retries with a larger one.
    if (capacity > 0) {
        std::wmemcpy(buffer, value.c_str(), capacity - 1);
        buffer[capacity - 1] = L'\0';
    }
    return ERROR_MORE_DATA;
}

}  // namespace

UINT WINAPI MsiEnumProductsW(DWORD iProductIndex, LPWSTR lpProductBuf) {
    machine::msi::recoverInterruptedInstallation();
    if (!lpProductBuf) return ERROR_INVALID_PARAMETER;
    return answered([&] { return enumerated(machine::msi::listProducts(), iProductIndex, lpProductBuf); });
}

UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex, LPWSTR lpProductBuf) {
    machine::msi::recoverInterruptedInstallation();
    if (!lpUpgradeCode || dwReserved != 0 || !lpProductBuf || !machine::msi::isGuid(lpUpgradeCode))
        return ERROR_INVALID_PARAMETER;
    return answered([&] {
        const std::wstring upgradeCode = machine::msi::canonicalGuid(lpUpgradeCode);
        std::vector<ProductRecord> related;
        for (ProductRecord& product : machine::msi::listProducts())
            if (product.upgradeCode == upgradeCode) related.push_back(std::move(product));
        return enumerated(related, iProductIndex, lpProductBuf);
    });
}

UINT WINAPI MsiGetProductInfoW(LPCWSTR szProduct, LPCWSTR szAttribute, LPWSTR lpValueBuf, LPDWORD pcchValueBuf) {
    machine::msi::recoverInterruptedInstallation();
    if (!szProduct || !szAttribute || (lpValueBuf && !pcchValueBuf) || !machine::msi::isGuid(szProduct))
        return ERROR_INVALID_PARAMETER;
    return answered([&] {
        const std::optional<ProductRecord> product = machine::msi::product(szProduct);
        if (!product) return static_cast<UINT>(ERROR_UNKNOWN_PRODUCT);
        if (product->broken) return static_cast<UINT>(ERROR_BAD_CONFIGURATION);
        const std::wstring name = szAttribute;
        const bool advertisedName = advertisedProperties().count(name) > 0;
        const bool installedName = installedOnlyProperties().count(name) > 0;
        if (!advertisedName && !installedName) return static_cast<UINT>(ERROR_UNKNOWN_PROPERTY);
        if (product->advertised && !advertisedName) return static_cast<UINT>(ERROR_UNKNOWN_PROPERTY);
        return handedOut(propertyValue(*product, name), lpValueBuf, pcchValueBuf);
    });
}
