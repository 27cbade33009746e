#include "system/msi_products.h"

#include <optional>
#include <vector>

#include "platform/api/windows.h"
#include "system/exception_frame.h"
#include "system/log.h"
#include "system/log_manager.h"
#include "system/text.h"
#include "system/version_compare.h"
#include "system/vexception.h"

namespace {

constexpr DWORD kFirstInfoBufferLength = 128;
// A product code in braces with its terminating null.
constexpr DWORD kGuidBufferLength = 39;

// One enumeration step: the product at `index` of every product or of the upgrade code.
UINT enumerateProduct(const std::wstring& upgradeCode, DWORD index, wchar_t* buffer) {
    if (upgradeCode.empty()) return MsiEnumProductsW(index, buffer);
    return MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, buffer);
}

// Calls `take` with each enumerated product code; damaged registrations are skipped.
template <typename Take>
void enumerateProducts(const std::wstring& upgradeCode, const wchar_t* context, Take take) {
    for (DWORD index = 0;; ++index) {
        wchar_t buffer[kGuidBufferLength] = {};
        UINT result = enumerateProduct(upgradeCode, index, buffer);
        if (result == ERROR_NO_MORE_ITEMS) return;
        if (result == ERROR_BAD_CONFIGURATION) continue;
        if (result != ERROR_SUCCESS)
            throwOsError(L"MsiEnumRelatedProducts(" + upgradeCode + L")", result, frameOf(context, __func__, __LINE__));
        take(std::wstring(buffer));
    }
}

// The product's property, or nothing with the Installer's failure in `failure`. A property the
// product lacks (an advertised product) is logged and given as empty.
std::optional<std::wstring> queriedProductInfo(const std::wstring& productCode, const std::wstring& property,
                                               UINT& failure) {
    std::vector<wchar_t> buffer(kFirstInfoBufferLength);
    for (;;) {
        DWORD length = static_cast<DWORD>(buffer.size());
        failure = MsiGetProductInfoW(productCode.c_str(), property.c_str(), buffer.data(), &length);
        if (failure == ERROR_SUCCESS) return std::wstring(buffer.data(), length);
        if (failure == ERROR_MORE_DATA) {
            buffer.assign(static_cast<std::size_t>(length) + 1, L'\0');
            continue;
        }
        if (failure == ERROR_UNKNOWN_PROPERTY) {
            LogLine(1) << "Unable to get property " << cstr(property) << " of product " << cstr(productCode)
                       << ". Product might be advertised.";
            return std::wstring();
        }
        return std::nullopt;
    }
}

}  // namespace

namespace vmsi {

std::vector<std::wstring> GetProductsList(const std::wstring& upgradeCode) {
    std::vector<std::wstring> codes;
    enumerateProducts(upgradeCode, L"vmsi::GetProductsList", [&](const std::wstring& code) { codes.push_back(code); });
    return codes;
}

std::wstring GetProductInfo(const std::wstring& productCode, const std::wstring& property) {
    UINT failure = ERROR_SUCCESS;
    if (std::optional<std::wstring> value = queriedProductInfo(productCode, property, failure)) return *value;
    throwOsError(L"MsiGetProductInfo(" + productCode + L", " + property + L")", failure,
                 frameOf(L"vmsi::GetProductInfo", __func__, __LINE__));
}

std::wstring GetProductVersion(const std::wstring& productCode) {
    return GetProductInfo(productCode, INSTALLPROPERTY_VERSIONSTRING);
}

std::wstring GetLastProduct(const std::wstring& upgradeCode) {
    std::wstring chosen;
    std::wstring chosenVersion;
    const char* function = __func__;  // inside the lambda __func__ is "operator()"
    enumerateProducts(upgradeCode, L"vmsi::GetLastProduct", [&](const std::wstring& code) {
        std::wstring version;
        try {
            version = GetProductVersion(code);
        } catch (...) {
            // One unreadable product must not hide the others of the upgrade code.
            VExceptionFrame frame =
                frameOf(wformat(L"Get version of package %s", code.c_str()).c_str(), function, __LINE__);
            LogManager::instance().logException(0, caughtAsVException(frame));
            return;
        }
        if (chosen.empty() || compareVersionStrings(version, chosenVersion) > 0) {
            chosen = code;
            chosenVersion = version;
        }
    });
    return chosen;
}

std::string ProductVersionText(const std::string& productCode) {
    // Asked of every release's product, most of them not installed: no exception for those.
    try {
        UINT failure = ERROR_SUCCESS;
        return cstr(queriedProductInfo(wstr(productCode), INSTALLPROPERTY_VERSIONSTRING, failure).value_or(L""));
    } catch (...) {
        return std::string();
    }
}

std::string LastProductVersionText(const std::string& upgradeCode) {
    try {
        std::wstring product = GetLastProduct(wstr(upgradeCode));
        return product.empty() ? std::string() : cstr(GetProductVersion(product));
    } catch (...) {
        return std::string();
    }
}

}  // namespace vmsi
