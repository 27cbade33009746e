// The Installer's texts: conditions, formatted text, command lines, versions and directories.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/machine/wide_text.h"
#include "platform/msi/msi_conditions.h"
#include "platform/msi/msi_directories.h"
#include "platform/msi/msi_format.h"
#include "platform/msi/msi_resources.h"
#include "platform/msi/msi_session.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using namespace machine::msi;

const std::map<std::wstring, std::wstring> kProperties = {
    {L"VersionNT", L"603"}, {L"Name", L"Quorl"}, {L"Empty", L""}, {L"Pointer", L"Name"}, {L"Mixed", L"AbC"},
};

// A property that is not set reads as empty text, the same as one set to nothing.
std::wstring propertyOf(const std::wstring& name) {
    auto found = kProperties.find(name);
    return found == kProperties.end() ? L"" : found->second;
}

TEST(MsiConditions, EvaluateLikeTheInstaller) {
    ConditionNames names;
    names.property = propertyOf;
    // The answers are chosen so that the prefixes can be told apart: "?Core" and "!Feature" read
    // the installed state, 3 and 2, while "$Core" and "$Other" read the action state, 3 and -1.
    names.installedState = [](const std::wstring& name) { return name == L"Core" ? 3 : 2; };
    names.actionState = [](const std::wstring& name) { return name == L"Core" ? 3 : -1; };
    // An empty condition holds, and a bare name holds when its property has text. Operators are
    // read in any case but property names are not, so "Name AND name" fails on the unset second
    // one. Numbers compare as numbers, 603 against 600, while text against a number is false for
    // ">" and true for "<>". A leading "~" makes a text comparison ignore case.
    const std::vector<std::pair<const wchar_t*, bool>> cases = {
        {L"", true},
        {L"   ", true},
        {L"VersionNT", true},
        {L"Unset", false},
        {L"NOT Unset", true},
        {L"VersionNT >= 600", true},
        {L"VersionNT < 600", false},
        {L"VersionNT = \"603\"", true},
        {L"Name = \"Quorl\"", true},
        {L"Name = \"quorl\"", false},
        {L"Name ~= \"quorl\"", true},
        {L"Name >< \"uor\"", true},
        {L"Name << \"Quo\"", true},
        {L"Name >> \"orl\"", true},
        {L"Mixed ~>< \"b\"", true},
        {L"Unset = 1", false},
        {L"Unset <> 1", true},
        {L"Name > 5", false},
        {L"VersionNT AND NOT Unset", true},
        {L"Unset OR (Name AND VersionNT > 500)", true},
        {L"Name XOR VersionNT", false},
        {L"Unset IMP Name", true},
        {L"Name EQV Unset", false},
        {L"not Unset and Name", true},
        {L"Name AND name", false},
        {L"?Core = 3", true},
        {L"$Core = 3 AND $Other = -1", true},
        {L"!Feature = 2", true},
    };
    for (const auto& [condition, expected] : cases)
        EXPECT_EQ(evaluateCondition(condition, names), expected) << platform::toUtf8(condition);
}

TEST(MsiConditions, UnreadableConditionsAreErrors) {
    ConditionNames names;
    names.property = propertyOf;
    // These cover an unclosed bracket, a missing right side, an open quote, a "~" without its
    // operator, a missing left side and two names without an operator between them.
    for (const wchar_t* condition : {L"(Name", L"Name = ", L"Name = \"open", L"Name ~", L"= 3", L"Name Name"})
        EXPECT_THROW(evaluateCondition(condition, names), ConditionError) << platform::toUtf8(condition);
}

TEST(MsiFormattedText, ReplacesReferences) {
    FormatNames names;
    names.property = propertyOf;
    names.filePath = [](const std::wstring& key) { return L"C:\\App\\" + key; };
    names.componentDirectory = [](const std::wstring& key) { return L"C:\\Dir\\" + key + L"\\"; };
    // References resolve from the inside out: in "[[Pointer]]" the inner one gives "Name", and
    // "[Name]" then gives "Quorl". Unset properties vanish, while empty or unclosed brackets stay
    // as text. "[~]" becomes a null character, so that expected text needs its length of 3 spelled
    // out.
    const std::vector<std::pair<const wchar_t*, std::wstring>> cases = {
        {L"plain", L"plain"},
        {L"[Name]", L"Quorl"},
        {L"a[Name]b[Unset]c", L"aQuorlbc"},
        {L"[#one.txt]", L"C:\\App\\one.txt"},
        {L"[!one.txt]", L"C:\\App\\one.txt"},
        {L"[$Main]x", L"C:\\Dir\\Main\\x"},
        {L"[[Pointer]]", L"Quorl"},
        {L"[\\[]Name[\\]]", L"[Name]"},
        {L"[]", L"[]"},
        {L"open [Name", L"open [Name"},
        {L"a[~]b", std::wstring(L"a\0b", 3)},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(formatText(text, names), expected) << platform::toUtf8(text);
}

TEST(MsiCommandLine, ReadsPropertiesAndRefusesBrokenLines) {
    // Inside quotes a doubled quote stands for one, so C becomes: say "hi". D and E are both set
    // to empty text and still appear in the map.
    const auto properties = parseCommandLine(L"  A=1 B=\"two words\" C=\"say \"\"hi\"\"\" D= E=\"\"");
    const std::map<std::wstring, std::wstring> expected = {
        {L"A", L"1"}, {L"B", L"two words"}, {L"C", L"say \"hi\""}, {L"D", L""}, {L"E", L""}};
    EXPECT_EQ(properties, expected);
    for (const wchar_t* broken : {L"NOEQUALS", L"=value", L"A=\"open", L"\"A\"=1"}) {
        try {
            parseCommandLine(broken);
            // This is reached only if the line was accepted, as the call before it should have
            // thrown.
            ADD_FAILURE() << platform::toUtf8(broken);
        } catch (const InstallFailure& failure) {
            // 1639 is ERROR_INVALID_COMMAND_LINE.
            EXPECT_EQ(failure.code(), 1639u) << platform::toUtf8(broken);
        }
    }
}

// Parts compare as numbers, so 1.9 is below 1.10 because 9 is below 10. Missing parts count as
// zero, which makes 2.0 equal to 2.0.0 and puts the empty version below 0.0.1.
TEST(MsiVersions, CompareByNumericParts) {
    EXPECT_LT(compareVersions(L"1.9", L"1.10"), 0);
    EXPECT_EQ(compareVersions(L"2.0", L"2.0.0"), 0);
    EXPECT_GT(compareVersions(L"2.0.1", L"2.0"), 0);
    EXPECT_LT(compareVersions(L"", L"0.0.1"), 0);
}

class MsiDirectories : public MachineRootFixture {};

TEST_F(MsiDirectories, ResolveUnderTheSystemFoldersAndPresets) {
    // A row is a directory, its parent and its default name. "." adds no level below the parent,
    // the part after "|" is the long name that gets used, and in "bin:src" the part before the
    // colon names the installed folder.
    const std::vector<DirectoryRow> rows = {
        {L"TARGETDIR", L"", L"SourceDir"},
        {L"ProgramFilesFolder", L"TARGETDIR", L"."},
        {L"INSTALLDIR", L"ProgramFilesFolder", L"SAMPLE~1|Sample Tool"},
        {L"BIN", L"INSTALLDIR", L"bin:src"},
        {L"DATA", L"TARGETDIR", L"Data"},
        {L"CommonAppDataFolder", L"TARGETDIR", L"."},
        {L"APPDATA", L"CommonAppDataFolder", L"Sample"},
    };
    const auto folders = systemFolders();
    // An empty answer means that no path is preset, and the directory is then built from its
    // parent and its own name.
    const auto resolved = resolveDirectories(rows, [&](const std::wstring& name) {
        auto found = folders.find(name);
        return found == folders.end() ? std::wstring() : found->second;
    });
    EXPECT_EQ(resolved.at(L"TARGETDIR"), L"C:\\");
    EXPECT_EQ(resolved.at(L"INSTALLDIR"), L"C:\\Program Files (x86)\\Sample Tool\\");
    EXPECT_EQ(resolved.at(L"BIN"), L"C:\\Program Files (x86)\\Sample Tool\\bin\\");
    EXPECT_EQ(resolved.at(L"DATA"), L"C:\\Data\\");
    EXPECT_EQ(resolved.at(L"APPDATA"), L"C:\\ProgramData\\Sample\\");
    EXPECT_EQ(folders.at(L"ProgramFiles64Folder"), L"C:\\Program Files\\");
    EXPECT_EQ(folders.at(L"WindowsFolder"), L"C:\\Windows\\");

    // The preset path has no closing backslash, yet BIN below it must come out with a single one
    // in between.
    const auto moved = resolveDirectories(rows, [](const std::wstring& name) {
        return name == L"INSTALLDIR" ? std::wstring(L"D:\\Elsewhere") : std::wstring();
    });
    EXPECT_EQ(moved.at(L"BIN"), L"D:\\Elsewhere\\bin\\") << "a directory set by property takes its children along";
}

TEST_F(MsiDirectories, CyclesAndMissingParentsAreInvalidPackages) {
    const auto none = [](const std::wstring&) { return std::wstring(); };
    // A and B name each other as parent, so following the parents would never end.
    EXPECT_THROW(resolveDirectories({{L"A", L"B", L"a"}, {L"B", L"A", L"b"}}, none), PackageError);
    EXPECT_THROW(resolveDirectories({{L"A", L"NOWHERE", L"a"}}, none), PackageError);
}

}  // namespace
