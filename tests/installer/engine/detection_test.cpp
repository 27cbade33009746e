// Detection rules against a seeded emulated machine: services, files with a real version
// resource, Windows Installer products and features, registry values in their views, a
// command's XML output and new passwords; which rule wins, and what a failing one leaves.
#include "installer/engine/detection.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/api/windows.h"
#include "platform/msi/msi_database.h"
#include "platform/services/service_manager.h"
#include "system/error.h"
#include "system/msi_installer.h"
#include "system/text.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/sample_msi_packages.h"

namespace {

// Products registered by hand go under this code, apart from samples::kUpgradeCode, which belongs
// to the package that the installer test really installs.
constexpr const char* kOtherUpgradeCode = "{BBBBBBBB-2222-3333-4444-555555555555}";

// The tests state a rule as an XML fragment and compare the outcome as text. value() and raised()
// both go through detect(), while the static helpers seed the registry, the products and the
// services before the rule runs. Macros, the log, the emulated file system and the program writer
// come from EngineFixture.
class DetectionTest : public EngineFixture {
protected:
    // Takes the rules as sibling elements and wraps them in one root, since an XML document can
    // have just one. An empty string therefore gives a detection without rules, not a parse
    // failure.
    DetectionResult detect(const std::string& rules) {
        TiXmlDocument document;
        document.Parse(("<detection property='p'>" + rules + "</detection>").c_str());
        // EXPECT rather than ASSERT, because ASSERT macros need a function returning void.
        // Evaluation goes on after a malformed fragment, so the text is printed to show which one
        // it was.
        EXPECT_FALSE(document.Error()) << rules;
        return Detecting::evaluate(tinybind::Element(document.RootElement()), macros_);
    }

    // The value found, or "(not found)".
    std::string value(const std::string& rules) {
        // The marker keeps a missing result apart from an empty one: a test that expects "" here
        // claims that the rule did find something.
        const DetectionResult result = detect(rules);
        return result.found ? result.value : "(not found)";
    }

    // The error text of a detection that raises.
    std::string raised(const std::string& rules) {
        try {
            // The result is dropped, since just the raising matters. Rules that are merely not
            // found end in the marker text below, so a test can compare either outcome as a
            // string.
            detect(rules);
        } catch (const error& failure) {
            return failure.text();
        }
        return "(nothing raised)";
    }

    // Creates the key if needed and writes one text value, into the 64-bit view unless told
    // otherwise. A failed ASSERT leaves this helper but not the calling test, which then runs on
    // without the value.
    static void setValue(const std::wstring& key, const std::wstring& name, DWORD type, const std::wstring& text,
                         REGSAM view = KEY_WOW64_64KEY) {
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                  &opened, nullptr),
                  ERROR_SUCCESS);
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        // The size is in bytes and counts one terminator, so an empty string still stores a
        // terminator. For REG_MULTI_SZ that extra null is the one that closes the list.
        ASSERT_EQ(RegSetValueExW(opened, name.c_str(), 0, type, bytes,
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(opened);
    }

    // Stores the four bytes of the number in the 64-bit view. The type can be overridden to write
    // the same bytes under a type that a DWORD rule does not accept.
    static void setDword(const std::wstring& key, const std::wstring& name, DWORD number, DWORD type = REG_DWORD) {
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                  nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(opened, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(&number), sizeof number),
                  ERROR_SUCCESS);
        RegCloseKey(opened);
    }

    // Puts a product straight into the emulated installer database without building or installing
    // a package. The record carries no features, so it suits rules on name, version and product
    // code.
    static void registerProduct(const std::wstring& code, const std::wstring& upgradeCode, const std::wstring& name,
                                const std::wstring& version) {
        machine::msi::ProductRecord record;
        record.productCode = code;
        record.upgradeCode = upgradeCode;
        record.properties = {{L"ProductName", name}, {L"VersionString", version}};
        machine::msi::registerProduct(record);
    }

    // The display name is derived from the service name, "Gone" becoming "Gone Panel", so a test
    // can tell the two apart. The binary path is stored as given, with its quotes and arguments.
    static void createService(const std::wstring& name, const std::wstring& binaryPath) {
        services::updateServices([&](services::ServiceMap& database) {
            services::ServiceRecord record;
            record.name = name;
            record.displayName = name + L" Panel";
            record.binaryPath = binaryPath;
            database[services::serviceKey(name)] = record;
            return true;
        });
    }
};

TEST_F(DetectionTest, TheFirstRuleThatFindsWinsAndLaterOnesAreNotBuilt) {
    setValue(L"SOFTWARE\\Quorl", L"Second", REG_SZ, L"from the second rule");
    // The first value does not exist, so evaluation moves on to the second. The last element is of
    // an unknown type, which raises when it is reached; a normal return shows that evaluation
    // stopped before it.
    const DetectionResult result = detect(
        "<read-registry-string root='HKLM' key='SOFTWARE\\Quorl' value='First'/>"
        "<read-registry-string root='HKLM' key='SOFTWARE\\Quorl' value='Second'/>"
        "<no-such-rule/>");
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.value, "from the second rule");
    EXPECT_FALSE(detect("").found);
    // A result that is not found carries an empty value, so callers must look at found to tell it
    // from an empty string that exists.
    EXPECT_EQ(detect("<read-registry-string root='HKLM' key='SOFTWARE\\Quorl' value='First'/>").value, "");
}

TEST_F(DetectionTest, AnEmptyStringThatExistsIsFoundAndEndsTheEvaluation) {
    setValue(L"SOFTWARE\\Quorl", L"Empty", REG_SZ, L"");
    // Had the empty string counted as not found, the password rule would have run and given a text
    // that is not empty.
    const DetectionResult result = detect(
        "<read-registry-string root='HKLM' key='SOFTWARE\\Quorl' value='Empty'/>"
        "<random-password/>");
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.value, "");
}

TEST_F(DetectionTest, RegistryStringsAreReadAsTextInTheirView) {
    setValue(L"SOFTWARE\\Quorl", L"Path", REG_EXPAND_SZ, L"%SystemRoot%\\quorl");
    // The explicit length is needed because a constructor from a plain pointer would stop at the
    // first null. Three letters and a null, twice, make 8 characters; setValue adds the closing
    // null.
    setValue(L"SOFTWARE\\Quorl", L"Lines", REG_MULTI_SZ, std::wstring(L"one\0two\0", 8));
    setDword(L"SOFTWARE\\Quorl", L"Port", 8443);
    // Written to the 32-bit view alone. Windows keeps separate copies of SOFTWARE for the two
    // views, so the 64-bit lookups below must miss it.
    setValue(L"SOFTWARE\\Quorl", L"Bits", REG_SZ, L"32-bit only", KEY_WOW64_32KEY);
    const std::string rule = "<read-registry-string root='HKLM' key='SOFTWARE\\Quorl' ";
    EXPECT_EQ(value(rule + "value='Path'/>"), "C:\\Windows\\quorl");
    // The strings are joined by a line feed, with none after the last.
    EXPECT_EQ(value(rule + "value='Lines'/>"), "one\ntwo");
    EXPECT_EQ(value(rule + "value='Port'/>"), "8443");
    EXPECT_EQ(value(rule + "value='Bits' context='x86'/>"), "32-bit only");
    EXPECT_EQ(value(rule + "value='Bits' context='x64'/>"), "(not found)");
    EXPECT_EQ(value(rule + "value='Bits' context='system'/>"), "(not found)") << "the native view of 64-bit Windows";
    EXPECT_EQ(value(rule + "value='Bits'/>"), "(not found)");
}

TEST_F(DetectionTest, RegistryDwordIsASignedDecimalAndOtherTypesAreLoggedAsNotFound) {
    setDword(L"SOFTWARE\\Quorl", L"Port", 8443);
    // All 32 bits set read as -1 once the value is taken as signed.
    setDword(L"SOFTWARE\\Quorl", L"All", 0xFFFFFFFF);
    setDword(L"SOFTWARE\\Quorl", L"Binary", 12, REG_BINARY);
    const std::string rule = "<read-registry-dword root='HKLM' key='SOFTWARE\\Quorl' ";
    EXPECT_EQ(value(rule + "value='Port'/>"), "8443");
    EXPECT_EQ(value(rule + "value='All'/>"), "-1");
    EXPECT_EQ(value(rule + "value='Missing'/>"), "(not found)");
    // Reading the log also empties it, so the check further down sees just what the next
    // evaluation writes.
    logged();
    // The length tells the outcomes apart: a password has 6 characters, while the marker "(not
    // found)" has 11.
    EXPECT_EQ(value(rule + "value='Binary'/><random-password length='6'/>").size(), 6u)
        << "a failing rule leaves the next one to try";
    EXPECT_NE(logged().find("RegQueryValueEx invalid type of "), std::string::npos) << "and its failure is logged";
}

TEST_F(DetectionTest, RegistryVersionMustLieWithinItsBounds) {
    setValue(L"SOFTWARE\\Mail", L"Version", REG_SZ, L"1.0");
    // The element is left open on purpose; each case adds its bounds and closes the tag.
    const std::string rule = "<read-registry-version root='HKLM' key='SOFTWARE\\Mail' value='Version' ";
    // Bounds are exclusive unless the matching included attribute says otherwise, so 1.0 fails
    // against a bound of 1.0 on either side. "true", "yes" and "1" switch inclusion on, but "True"
    // does not, as case matters. A longer version ranks higher: 1.0 lies below 1.0.1.
    const std::pair<std::string, std::string> cases[] = {
        {"/>", "1.0"},
        {"min-version='1.0'/>", "(not found)"},
        {"min-version='1.0' min-version-included='true'/>", "1.0"},
        {"min-version='1.0' min-version-included='yes'/>", "1.0"},
        {"min-version='1.0' min-version-included='True'/>", "(not found)"},
        {"max-version='1.0'/>", "(not found)"},
        {"max-version='1.0' max-version-included='1'/>", "1.0"},
        {"min-version='0.9' max-version='1.1'/>", "1.0"},
        {"min-version='1.0.1'/>", "(not found)"},
    };
    for (const auto& [bounds, expected] : cases) EXPECT_EQ(value(rule + bounds), expected) << bounds;
}

TEST_F(DetectionTest, AnUnknownRootOrRuleIsRefusedNamingIt) {
    // A bad root raises and ends the whole evaluation, unlike a failing read, which is logged and
    // passed over. Otherwise the password rule behind it would have given a result.
    EXPECT_EQ(raised("<read-registry-string root='HKXX' key='k' value='v'/><random-password/>"),
              "Unexpected detection 'root' attribute value: HKXX\n");
    EXPECT_EQ(raised("<read-msi-info-and-registry-string root='HKU' key='k' context='' name='n' value='v' "
                     "upgrade-code='' target='ProductCode'/>"),
              "Unexpected detection 'root' attribute value: HKU\n");
    // A root that is absent, not wrong, fails while the XML is bound and so raises the binding
    // library's own error type.
    EXPECT_THROW(detect("<read-registry-dword key='k' value='v'/>"), tinybind::err);
    EXPECT_EQ(raised("<read-wmi-info/>"), "Unknown detection type 'read-wmi-info' has been occured\n");
    // An empty value name means the key's default value. The check is that HKCR is an accepted
    // root, not that the value exists.
    EXPECT_NO_THROW(detect("<read-registry-string root='HKCR' key='.msi' value=''/>"));
}

TEST_F(DetectionTest, FileVersionComesFromTheVersionResource) {
    test_pe::writeFile(host("C:\\Quorl\\panel.exe"), test_pe::peImage(test_pe::versionResource(17, 5, 2, 1)));
    // An image without a resource: the file exists but holds no version, which must be told apart
    // from a file that is missing.
    test_pe::writeFile(host("C:\\Quorl\\plain.exe"), test_pe::peImage(test_pe::Bytes{}));
    package_.setProperty("unused", "");
    const std::string rule = "<read-file-info file='C:\\Quorl\\panel.exe' target='Version' ";
    EXPECT_EQ(value(rule + "/>"), "17.5.2.1");
    EXPECT_EQ(value(rule + "max-version='17.5'/>"), "(not found)");
    EXPECT_EQ(value(rule + "min-version='17.5' max-version='18'/>"), "17.5.2.1");
    // Target names are case-sensitive, and an unknown one is simply not found.
    EXPECT_EQ(value("<read-file-info file='C:\\Quorl\\panel.exe' target='version'/>"), "(not found)");
    logged();
    EXPECT_EQ(value("<read-file-info file='C:\\Quorl\\missing.exe' target='Version'/>"), "(not found)");
    EXPECT_EQ(logged(), "") << "a missing file is no failure";
    EXPECT_EQ(value("<read-file-info file='C:\\Quorl\\plain.exe' target='Version'/>"), "(not found)");
    EXPECT_NE(logged(), "") << "a file without version information is";
}

TEST_F(DetectionTest, ServiceInfoReadsTheConfiguredExecutable) {
    test_pe::writeFile(host("C:\\Program Files\\Quorl\\panel.exe"),
                       test_pe::peImage(test_pe::versionResource(17, 5, 0, 3)));
    // Quoted path with arguments: the rule must cut out the path between the quotes. The next
    // service has the same path unquoted, where the space in "Program Files" must not end it.
    createService(L"QuorlPanel", L"\"C:\\Program Files\\Quorl\\panel.exe\" --service --port 8443");
    createService(L"Plain", L"C:\\Program Files\\Quorl\\panel.exe");
    createService(L"Gone", L"C:\\Gone\\gone.exe -x");
    // Both BinaryPath and Version need the executable to exist, while DisplayName comes from the
    // service record alone. That is why "Gone" has a display name but no path.
    const std::pair<std::string, std::string> cases[] = {
        {"name='QuorlPanel' target='DisplayName'", "QuorlPanel Panel"},
        {"name='QuorlPanel' target='BinaryPath'", "C:\\Program Files\\Quorl\\panel.exe"},
        {"name='Plain' target='BinaryPath'", "C:\\Program Files\\Quorl\\panel.exe"},
        {"name='QuorlPanel' target='Version'", "17.5.0.3"},
        {"name='QuorlPanel' target='Version' min-version='18.0'", "(not found)"},
        {"name='Gone' target='BinaryPath'", "(not found)"},
        {"name='Gone' target='DisplayName'", "Gone Panel"},
        {"name='QuorlPanel' target='Status'", "(not found)"},
        {"name='Missing' target='DisplayName'", "(not found)"},
        {"name='' target='DisplayName'", "(not found)"},
    };
    for (const auto& [attributes, expected] : cases)
        EXPECT_EQ(value("<read-service-info " + attributes + "/>"), expected) << attributes;
}

TEST_F(DetectionTest, InstallerRulesReadTheInstalledProductAndItsFeatures) {
    const auto package = wix::build(root_ / "packages", "v1", samples::version1());
    // An ASSERT, since the cases below have nothing to read unless the installation succeeds.
    ASSERT_EQ(vmsi::InstallProduct(wstr(package.string()), L""), 0u);
    const std::string rule = std::string("<read-msi-info upgrade-code='") + samples::kUpgradeCode + "' ";
    // A feature that is installed gives the value attribute, or the product version if there is
    // none. A feature that is not installed and an unknown target are both found with an empty
    // text, unlike the service rule, where an unknown target is not found. The name filter matches
    // with wildcards or as a bare part of the name.
    const std::pair<std::string, std::string> cases[] = {
        {"target='VersionString'", "1.0.0"},
        {"target='ProductCode'", samples::kV1Code},
        {"target='Feature' feature='Main' value='main installed'", "main installed"},
        {"target='Feature' feature='Main'", "1.0.0"},
        {"target='Feature' feature='Extras' value='x'", ""},
        {"target='Other'", ""},
        {"target='VersionString' product-name-filter='*Tool*'", "1.0.0"},
        {"target='VersionString' product-name-filter='Tool'", "1.0.0"},
        {"target='VersionString' product-name-filter='Tool (x64)'", "(not found)"},
        {"target='VersionString' min-version='1.0.0'", "(not found)"},
    };
    for (const auto& [attributes, expected] : cases) EXPECT_EQ(value(rule + attributes + "/>"), expected) << attributes;
    EXPECT_TRUE(detect(rule + "target='Feature' feature='Extras'/><random-password/>").found)
        << "a feature that is not installed still ends the evaluation";
    EXPECT_EQ(value("<read-msi-info upgrade-code='{00000000-0000-0000-0000-000000000000}' target='VersionString'/>"),
              "(not found)");
    // The broken filter raises out of the evaluation, where a rule that fails to read its data
    // would leave the next one to try.
    EXPECT_THROW(detect(rule + "target='VersionString' product-name-filter='[broken'/>"), error)
        << "a filter that does not compile fails the evaluation";
}

TEST_F(DetectionTest, VersionsOfProductsAreComparedAsTexts) {
    const std::wstring upgrade = wstr(kOtherUpgradeCode);
    registerProduct(L"{00000000-0000-0000-0000-000000000090}", upgrade, L"Quorl Mail (9)", L"9.0");
    registerProduct(L"{00000000-0000-0000-0000-000000000100}", upgrade, L"Quorl Mail (10)", L"10.0");
    const std::string rule = std::string("<read-msi-info upgrade-code='") + kOtherUpgradeCode + "' target='";
    // Two products share the upgrade code and the highest version is taken. Compared as texts,
    // "9.0" beats "10.0" because '9' sorts after '1'.
    EXPECT_EQ(value(rule + "VersionString'/>"), "9.0");
    // The filter leaves one product before versions are compared, and its parentheses match
    // literally.
    EXPECT_EQ(value(rule + "ProductCode' product-name-filter='Mail (10)'/>"), "{00000000-0000-0000-0000-000000000100}");
    EXPECT_EQ(value(rule + "VersionString' max-version='9.5'/>"), "9.0");
}

TEST_F(DetectionTest, InstallerAndRegistryRuleNeedsTheExpectedData) {
    const std::wstring upgrade = wstr(kOtherUpgradeCode);
    registerProduct(L"{00000000-0000-0000-0000-000000000020}", upgrade, L"Quorl", L"2.0");
    setValue(L"SOFTWARE\\Quorl", L"Edition", REG_SZ, L"Hosting");
    // In this rule name is the registry value to read and value is the data it must hold; in the
    // plain registry rules value is the name.
    const std::string rule = std::string(
                                 "<read-msi-info-and-registry-string root='HKLM' key='SOFTWARE\\Quorl' "
                                 "context='x64' name='Edition' upgrade-code='") +
                             kOtherUpgradeCode + "' ";
    // The registry data is just a condition, compared without regard to case. The result comes
    // from the installed product, so "hosting" matches "Hosting" and gives 2.0.
    EXPECT_EQ(value(rule + "value='hosting' target='VersionString'/>"), "2.0");
    EXPECT_EQ(value(rule + "value='HOSTING' target='ProductCode'/>"), "{00000000-0000-0000-0000-000000000020}");
    EXPECT_EQ(value(rule + "value='Hosting' target='Other'/>"), "");
    // The product is installed, but the data differs, so nothing is found.
    EXPECT_EQ(value(rule + "value='Mail' target='VersionString'/>"), "(not found)");
}

TEST_F(DetectionTest, RandomPasswordsComeFromTheCryptographicGenerator) {
    const std::string password = value("<random-password/>");
    ASSERT_EQ(password.size(), 12u);
    int digits = 0, upper = 0, lower = 0;
    for (char c : password) {
        digits += c >= '0' && c <= '9';
        upper += c >= 'A' && c <= 'Z';
        lower += c >= 'a' && c <= 'z';
    }
    // Four of each kind add up to the default length of 12, which leaves no room for any other
    // character.
    EXPECT_EQ(digits, 4);
    EXPECT_EQ(upper, 4);
    EXPECT_EQ(lower, 4);
    // A length of 4 is refused, and so is one that does not start with a number; "8chars" is read
    // by its leading digits as 8.
    EXPECT_EQ(value("<random-password length='4'/>"), "(not found)");
    EXPECT_EQ(value("<random-password length='x'/>"), "(not found)");
    EXPECT_EQ(value("<random-password length='8chars'/>").size(), 8u);
    // The C library's generator, seeded alike, would give the same text twice.
    std::srand(1);
    const std::string first = value("<random-password length='20'/>");
    std::srand(1);
    // Were length 20 refused, both calls would give the same "(not found)" and this would fail, so
    // it also shows that passwords were made. At 20 characters a chance match is negligible.
    EXPECT_NE(value("<random-password length='20'/>"), first);
}

TEST_F(DetectionTest, RulesExpandTheirAttributesAndCommandsThroughTheMacrosTheyAreHanded) {
    setDword(L"SOFTWARE\\Quorl", L"Port", 8443);
    // The script prints its XML just when its first argument is "ok", so a "[mode]" left
    // unexpanded would give no output and no version.
    writeProgram("C:\\tools\\status.exe", "[ \"$1\" = ok ] && echo '<status version=\"2.5\"/>'");
    const std::string key = "<read-registry-string root='HKLM' key='[product_key]' value='Port'/>";
    const std::string command =
        "<read-exec-xml-output command-line='C:\\tools\\status.exe [mode]' value-attr='version'/>";
    // Without an answer set, the reference stays literal and names a key that does not exist.
    EXPECT_EQ(value(key), "(not found)") << "no macros yet";
    macros_.answer([](const std::string& text) {
        const std::map<std::string, std::string> values = {{"[product_key]", "SOFTWARE\\Quorl"}, {"[mode]", "ok"}};
        std::string expanded = text;
        for (const auto& [reference, value] : values)
            for (auto at = expanded.find(reference); at != std::string::npos; at = expanded.find(reference))
                expanded.replace(at, reference.size(), value);
        return expanded;
    });
    EXPECT_EQ(value(key), "8443");
    EXPECT_EQ(value(command), "2.5");
}

TEST_F(DetectionTest, CommandOutputGivesTheRootsAttribute) {
    // One program plays three parts, picked by its argument: valid XML, broken XML with exit
    // status 1, and plain text with a successful exit.
    writeProgram("C:\\tools\\status.exe",
                 "case \"$1\" in ok) echo '<status version=\"2.5\" empty=\"\"/>';; bad) echo '<oops'; exit 1;; "
                 "text) echo 'plain text';; esac");
    EXPECT_EQ(value("<read-exec-xml-output command-line='C:\\tools\\status.exe ok' value-attr='version'/>"), "2.5");
    // An attribute that is present but empty counts as not found here, whereas an empty registry
    // string is found.
    EXPECT_EQ(value("<read-exec-xml-output command-line='C:\\tools\\status.exe ok' value-attr='empty'/>"),
              "(not found)");
    logged();
    EXPECT_EQ(value("<read-exec-xml-output command-line='C:\\tools\\status.exe bad' value-attr='version'/>"),
              "(not found)");
    // Kept in a variable because reading empties the log, and the text is needed both for the
    // search and for the failure message.
    std::string log = logged();
    // The output is malformed too, but the exit status is what gets reported, with the raw output
    // added behind it.
    EXPECT_NE(log.find("Execution of C:\\tools\\status.exe bad failed: Command (C:\\tools\\status.exe bad) exited "
                       "with non-zero status (1).. Output: <oops\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(value("<read-exec-xml-output command-line='C:\\tools\\status.exe text' value-attr='version'/>"),
              "(not found)");
    log = logged();
    // Here the command succeeds, so the failure comes from the output itself, which holds no
    // element to read the attribute from.
    EXPECT_NE(log.find("failed: no XML root node in output. Output: plain text\n"), std::string::npos) << log;
}

}  // namespace
