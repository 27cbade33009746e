/*
 * Checks the product queries of vmsi against products registered in a simulated Windows Installer
 * database. Each test registers its records first and then asks for lists, properties or the
 * newest version. The wide-string queries raise vosexception when the installer refuses a call,
 * while the version-text functions turn the same failures into an empty string.
 */
#include "system/msi_products.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/api/win_msi.h"
#include "platform/api/windows.h"
#include "platform/msi/msi_database.h"
#include "system/text.h"
#include "system/vexception.h"
#include "tests/support/logged_machine_fixture.h"

namespace {

const std::wstring kProductA = L"{11111111-1111-1111-1111-111111111111}";
const std::wstring kProductB = L"{22222222-2222-2222-2222-222222222222}";
const std::wstring kProductC = L"{33333333-3333-3333-3333-333333333333}";
const std::wstring kProductD = L"{44444444-4444-4444-4444-444444444444}";
const std::wstring kUpgrade = L"{AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA}";

class MsiProductsTest : public LoggedMachineFixture {
protected:
    // The defaults describe a healthy installed product that belongs to no upgrade family, so a
    // test spells out only what it changes.
    static void registerProduct(const std::wstring& code, const std::map<std::wstring, std::wstring>& properties,
                                bool advertised = false, bool broken = false, const std::wstring& upgradeCode = L"") {
        machine::msi::ProductRecord record;
        record.productCode = code;
        record.upgradeCode = upgradeCode;
        record.properties = properties;
        record.advertised = advertised;
        record.broken = broken;
        machine::msi::registerProduct(record);
    }
};

TEST_F(MsiProductsTest, ProductListSkipsDamagedRegistrationsAndFollowsTheUpgradeCode) {
    registerProduct(kProductA, {{L"VersionString", L"1.0"}}, false, false, kUpgrade);
    registerProduct(kProductB, {{L"VersionString", L"1.0"}}, false, /*broken=*/true, kUpgrade);
    registerProduct(kProductC, {{L"VersionString", L"1.0"}});
    registerProduct(kProductD, {{L"VersionString", L"1.0"}}, false, false, kUpgrade);

    // An empty upgrade code asks for products of any family: the broken B drops out, while C,
    // which has no upgrade code, stays.
    EXPECT_EQ(vmsi::GetProductsList(L""), (std::vector<std::wstring>{kProductA, kProductC, kProductD}));
    EXPECT_EQ(vmsi::GetProductsList(kUpgrade), (std::vector<std::wstring>{kProductA, kProductD}));
}

TEST_F(MsiProductsTest, EnumerationFailureRaisesTheWindowsLayerException) {
    try {
        // The braces and digits of a GUID are missing, so the enumeration fails with an error
        // instead of giving an empty list.
        vmsi::GetProductsList(L"not a code");
        FAIL() << "a malformed upgrade code was accepted";
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_NE(failure.narrowText().find("MsiEnumRelatedProducts(not a code)"), std::string::npos);
        // The first frame must name the vmsi function, so that a caller can see where the failure
        // arose.
        EXPECT_EQ(failure.frames().front().context, L"vmsi::GetProductsList");
    }
}

TEST_F(MsiProductsTest, LongPropertyIsReadWhole) {
    // 303 characters, more than a MAX_PATH buffer of 260 holds, so a reader with one fixed buffer
    // of that size would cut or refuse the value.
    const std::wstring location = L"C:\\" + std::wstring(300, L'x');
    registerProduct(kProductA, {{L"VersionString", L"1.0"}, {L"InstallLocation", location}});
    EXPECT_EQ(vmsi::GetProductInfo(kProductA, L"InstallLocation"), location);
    EXPECT_EQ(vmsi::GetProductVersion(kProductA), L"1.0");
}

TEST_F(MsiProductsTest, UnknownProductRaisesWithTheCallInItsText) {
    try {
        vmsi::GetProductInfo(kProductA, L"VersionString");
        FAIL() << "an unknown product answered";
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_UNKNOWN_PRODUCT));
        EXPECT_NE(failure.narrowText().find("MsiGetProductInfo(" + cstr(kProductA) + ", VersionString)"),
                  std::string::npos);
    }
}

TEST_F(MsiProductsTest, LastProductIsTheFirstWithTheGreatestVersion) {
    registerProduct(kProductA, {{L"VersionString", L"1.2"}}, false, false, kUpgrade);
    // Versions compare number by number: 1.10 beats 1.2 because 10 > 2, though as text it would
    // sort lower. B and C tie, and the earlier one wins. D's 9.0 does not count, as it lies
    // outside the family.
    registerProduct(kProductB, {{L"VersionString", L"1.10"}}, false, false, kUpgrade);
    registerProduct(kProductC, {{L"VersionString", L"1.10"}}, false, false, kUpgrade);
    registerProduct(kProductD, {{L"VersionString", L"9.0"}});

    EXPECT_EQ(vmsi::GetLastProduct(kUpgrade), kProductB);
    EXPECT_EQ(vmsi::LastProductVersionText(cstr(kUpgrade)), "1.10");
    // A well-formed code with no products is not an error; it gives the empty string.
    EXPECT_EQ(vmsi::GetLastProduct(L"{BBBBBBBB-BBBB-BBBB-BBBB-BBBBBBBBBBBB}"), L"");
    EXPECT_EQ(vmsi::LastProductVersionText("{BBBBBBBB-BBBB-BBBB-BBBB-BBBBBBBBBBBB}"), "");
}

TEST_F(MsiProductsTest, VersionTextsNeverRaise) {
    registerProduct(kProductA, {{L"VersionString", L"4.5"}});
    EXPECT_EQ(vmsi::ProductVersionText(cstr(kProductA)), "4.5");
    // B is not registered here. GetProductInfo raises for an unknown product, but this function
    // must answer with empty text.
    EXPECT_EQ(vmsi::ProductVersionText(cstr(kProductB)), "");
    EXPECT_EQ(vmsi::ProductVersionText("garbage"), "");
    EXPECT_EQ(vmsi::LastProductVersionText("garbage"), "");
}

}  // namespace
