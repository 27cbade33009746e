// The registry package actions against the emulated registry: the views, the DWORD reading of
// the data, the expansion of package properties and the roots they accept.
#include "installer/engine/registry_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "system/error.h"
#include "system/registry.h"
#include "tests/installer/engine/engine_fixture.h"

namespace {

// Values are read back through the registry functions rather than through the action, with the
// view named explicitly, so a write that landed in the wrong view shows up.
class RegistryActionsTest : public EngineFixture {
protected:
    // Any failed lookup gives "(absent)", not just a missing value.
    static std::wstring stringAt(HKEY root, const std::wstring& key, const std::wstring& name, RegistryView view) {
        std::wstring text;
        const LONG code = registry::lookup(root, key, name, text, REG_SZ, view);
        return code == ERROR_SUCCESS ? text : L"(absent)";
    }

    static DWORD dwordAt(const std::wstring& key, const std::wstring& name) {
        // Preset to a number that no case expects, so that a lookup which stores nothing does not
        // pass for a written 0.
        DWORD value = 0xDEADBEEF;
        registry::lookup(HKEY_LOCAL_MACHINE, key, name, value, RegistryView::bits64);
        return value;
    }
};

TEST_F(RegistryActionsTest, StringsGoToTheViewTheContextNames) {
    const struct {
        const char* context;
        RegistryView written;
        RegistryView other;
    } cases[] = {
        {"x64", RegistryView::bits64, RegistryView::bits32},
        {"system", RegistryView::bits64, RegistryView::bits32},
        {"x86", RegistryView::bits32, RegistryView::bits64},
        {"", RegistryView::bits64, RegistryView::bits32},  // the default view of this 64-bit process
    };
    for (const auto& c : cases) {
        // Each context gets a key of its own, such as Viewx64 or Viewx86, so that a value left by
        // one case cannot satisfy another. Widening character by character is enough because the
        // names are ASCII.
        const std::wstring key = L"SOFTWARE\\Vondrelis\\View" + std::wstring(c.context, c.context + strlen(c.context));
        EXPECT_EQ(action(std::string("<write-registry-string root='HKLM' context='") + c.context + "' key='" +
                         std::string(key.begin(), key.end()) + "' value-name='Port' value-data='8880'/>")
                      ->Perform(),
                  0);
        EXPECT_EQ(stringAt(HKEY_LOCAL_MACHINE, key, L"Port", c.written), L"8880") << c.context;
        // The write must reach one view only; finding the value in the other as well would be a
        // failure.
        EXPECT_EQ(stringAt(HKEY_LOCAL_MACHINE, key, L"Port", c.other), L"(absent)") << c.context;
    }
    // An empty value name addresses the key's default value.
    EXPECT_EQ(
        action("<write-registry-string root='HKCU' key='Software\\Quorl' value-name='' value-data='x'/>")->Perform(),
        0);
    EXPECT_EQ(stringAt(HKEY_CURRENT_USER, L"Software\\Quorl", L"", RegistryView::processDefault), L"x");
}

TEST_F(RegistryActionsTest, KeyNameAndDataAreExpandedAndLoggedAsRead) {
    package_.setProperty("PRODUCT", "Quorl");
    package_.setProperty("PORT", "8443");
    EXPECT_EQ(
        action("<write-registry-string root='HKLM' context='x64' key='SOFTWARE\\[PRODUCT]' value-name='[PRODUCT]Port' "
               "value-data='[PORT]'/>")
            ->Perform(),
        0);
    EXPECT_EQ(stringAt(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl", L"QuorlPort", RegistryView::bits64), L"8443");
    const std::string log = logged();
    EXPECT_NE(log.find("Package action: WriteRegistryString, package: sample, exec time: "), std::string::npos);
    // The log keeps the macros as written in the XML although the registry received Quorl,
    // QuorlPort and 8443.
    EXPECT_NE(log.find(" sec. desc: key='SOFTWARE\\[PRODUCT]', value-name='[PRODUCT]Port', value-data='[PORT]'"),
              std::string::npos)
        << log;
}

TEST_F(RegistryActionsTest, DwordDataIsTheNumberAtItsStart) {
    // Reading stops at the first character that is not a digit, so "12abc" gives 12, and text
    // without a leading number gives 0, even " 5" with its blank. Numbers wrap to 32 bits: -1
    // becomes 0xFFFFFFFF, and 4294967297, which is 2^32 + 1, becomes 1.
    const std::pair<const char*, DWORD> cases[] = {
        {"12", 12}, {"12abc", 12}, {"-1", 0xFFFFFFFF}, {"+7", 7}, {"abc", 0}, {"", 0}, {" 5", 0}, {"4294967297", 1},
    };
    for (const auto& [data, value] : cases) {
        EXPECT_EQ(action(std::string("<write-registry-dword root='HKLM' context='x64' key='SOFTWARE\\Dword' "
                                     "value-name='N' value-data='") +
                         data + "'/>")
                      ->Perform(),
                  0)
            << data;
        EXPECT_EQ(dwordAt(L"SOFTWARE\\Dword", L"N"), value) << "'" << data << "'";
    }
    EXPECT_NE(logged().find("Package action: WriteRegistryDWORD"), std::string::npos);
}

TEST_F(RegistryActionsTest, AnUnknownRootIsRefusedWhenReadNamingIt) {
    // HKCR is a real Windows root but not one these actions accept, and the lower-case hklm shows
    // that case counts.
    for (const char* root : {"HKCR", "HKXX", "hklm", ""}) {
        try {
            // The line break and two blanks put the element at row 2, column 3, the position the
            // message must report. Perform is not called: reading alone has to throw.
            action(std::string("<actions sequence='install'>\n  <write-registry-dword root='") + root +
                   "' key='k' value-name='n' value-data='1'/></actions>");
            // Records the failure without leaving the test, so the remaining roots are still
            // tried.
            ADD_FAILURE() << "read " << root;
        } catch (const error& failure) {
            EXPECT_EQ(failure.getClass(), kErrorInternal);
            EXPECT_EQ(failure.text(), std::string("Unknown registry root '") + root +
                                          "' in element write-registry-dword (row 2, col 3)\n");
        }
    }
    // A missing root attribute is refused by the XML binding with its own exception type, unlike
    // an empty root, which is reported as unknown.
    EXPECT_THROW(action("<write-registry-string key='k' value-name='n' value-data='1'/>"), tinybind::err);
}

}  // namespace
