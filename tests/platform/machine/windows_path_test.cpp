/*
 * Feeds Windows path text to machine::hostPath and compares the answer with a place below the
 * fixture's root_, or with a plain host path. The set-up lays out directories in mixed case, so a
 * lookup in another case shows whether the spelling on disk wins. Tables of pairs run through one
 * loop per test, and expected() completes their short right-hand sides. The last test goes from
 * links back to Windows paths; it moves the machine root while it runs and has to put it back
 * before it deletes what that root pointed at.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

struct MappingCase {
    const char* windowsPath;
    const char* expected;  // relative to the machine root, or absolute for host paths
};

class PathMappingTest : public MachineRootFixture {
protected:
    // The base set-up runs first because root_ is used right after it. An ofstream creates no
    // directories, so Windows/TEMP must already exist from there; without it the file would be
    // missing silently and the Setup.LOG cases would fail.
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(root_ / "drives/c/Program Files/Vondrelis/Data");
        // The literal is split because a hex escape swallows the hex digits after it: in one
        // piece, the e of "es" would be read as part of \xA9.
        fs::create_directories(root_ /
                               "drives/c/Donn\xC3\xA9"
                               "es");  // "Données"
        std::ofstream(root_ / "drives/c/Windows/TEMP/Setup.LOG") << "x";
    }

    // A leading slash marks a host path and is taken as it stands; "drives/c" becomes root_ /
    // "drives/c".
    fs::path expected(const char* text) const { return text[0] == '/' ? fs::path(text) : root_ / text; }
};

}  // namespace

TEST_F(PathMappingTest, ExistingComponentsTakeTheCaseOnDisk) {
    // In the first row windows is found as Windows, TEMP matches as it is, and x.txt is not on
    // disk, so it keeps the case given. The last row has a capital É against the small é on disk,
    // so matching must fold more than ASCII.
    const MappingCase cases[] = {
        {"c:\\windows\\TEMP\\x.txt", "drives/c/Windows/TEMP/x.txt"},
        {"C:/WINDOWS/system32", "drives/c/Windows/System32"},
        {"c:\\program files\\VONDRELIS\\data\\new", "drives/c/Program Files/Vondrelis/Data/new"},
        {"C:\\windows\\temp\\setup.log", "drives/c/Windows/TEMP/Setup.LOG"},
        {"c:\\DONN\xC3\x89"
         "ES",
         "drives/c/Donn\xC3\xA9"
         "es"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::hostPath(c.windowsPath), expected(c.expected)) << c.windowsPath;
}

TEST_F(PathMappingTest, MissingComponentKeepsItsCaseAndSoDoTheRest) {
    // Once Missing is not found, WINDOWS and temp below it have nothing on disk to match and stay
    // as written. The drive letter is lowered in any case: D: gives drives/d.
    const MappingCase cases[] = {
        {"C:\\Missing\\WINDOWS\\temp", "drives/c/Missing/WINDOWS/temp"},
        {"c:\\windows\\NEW\\system32", "drives/c/Windows/NEW/system32"},
        {"D:\\Data\\x", "drives/d/Data/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::hostPath(c.windowsPath), expected(c.expected)) << c.windowsPath;
}

TEST_F(PathMappingTest, SeparatorsDotsAndParentsAreResolvedLexically) {
    // A ".." at the top of a drive stays there, so C:\..\..\Windows is still drives/c/Windows. The
    // trailing separator must leave no empty last component, since fs::path counts "TEMP/" and
    // "TEMP" as different.
    const MappingCase cases[] = {
        {"C:\\\\Windows//TEMP\\", "drives/c/Windows/TEMP"},
        {"C:\\Windows\\.\\System32\\..\\TEMP", "drives/c/Windows/TEMP"},
        {"C:\\..\\..\\Windows", "drives/c/Windows"},
        {"C:\\", "drives/c"},
        {"\\\\?\\C:\\windows", "drives/c/Windows"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::hostPath(c.windowsPath), expected(c.expected)) << c.windowsPath;
}

TEST_F(PathMappingTest, HostAndUncPathsHaveTheirOwnPlaces) {
    // Text that starts with one forward slash is a host path, yet its backslashes still separate:
    // /tmp/A\b/./c/../d becomes /tmp/A/b/d. Z: stands for the root of the host, and both spellings
    // of a UNC path end below unc/.
    const MappingCase cases[] = {
        {"/tmp/some/host/dir", "/tmp/some/host/dir"},
        {"/tmp/A\\b/./c/../d", "/tmp/A/b/d"},
        {"/", "/"},
        {"Z:\\tmp\\x", "/tmp/x"},
        {"\\\\server\\share\\a\\b", "unc/server/share/a/b"},
        {"\\\\?\\UNC\\server\\share\\a", "unc/server/share/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::hostPath(c.windowsPath), expected(c.expected)) << c.windowsPath;
}

// A host path in ASCII takes a shorter way from narrow text than from wide: both ways must lead
// to the same place.
TEST_F(PathMappingTest, AsciiHostPathsMapAlikeFromNarrowAndWideText) {
    // Names such as "..b", "b.." and "..." only contain dots and must not be taken for a parent,
    // while "/../../b" climbs past the root and has to stop there.
    const std::string cases[] = {"/",          "//",  "/tmp",    "/tmp/",      "/tmp//a\\\\b", "/./a/./b/.",
                                 "/a/../../b", "/..", "/a/b/..", "/a/..b/b..", "/a/.../b",     "/C:/x\\..\\y"};
    for (const std::string& path : cases) {
        // Widening char by char is right for ASCII alone; UTF-8 text would become one wide
        // character per byte.
        const std::wstring wide(path.begin(), path.end());
        EXPECT_EQ(machine::hostPath(path), machine::hostPath(wide)) << path;
    }
}

TEST_F(PathMappingTest, RelativePathsFollowTheCurrentDirectory) {
    EXPECT_EQ(machine::hostPath("x.txt"), root_ / "drives/c/Windows/System32/x.txt");
    EXPECT_EQ(machine::hostPath("..\\temp"), root_ / "drives/c/Windows/TEMP");
    EXPECT_EQ(machine::hostPath("\\users"), root_ / "drives/c/Users");
    EXPECT_EQ(machine::hostPath("C:"), root_ / "drives/c/Windows/System32");
    EXPECT_EQ(machine::hostPath("d:rel"), root_ / "drives/d/rel");

    ASSERT_TRUE(SetCurrentDirectoryW(L"c:\\program files"));
    EXPECT_EQ(machine::hostPath("vondrelis"), root_ / "drives/c/Program Files/Vondrelis");
}

TEST_F(PathMappingTest, WideAndUtf8FormsMapAlike) {
    // The wide text has the capital É and the narrow one the small é, so the two agree because
    // both take the name on disk.
    EXPECT_EQ(machine::hostPath(std::wstring(L"c:\\donn\u00c9es\\x")), machine::hostPath("c:\\donn\xC3\xA9"
                                                                                         "es\\x"));
}

// Empty text must not turn into the current directory, as a relative path would.
TEST_F(PathMappingTest, EmptyPathMapsToNothing) { EXPECT_TRUE(machine::hostPath("").empty()); }

// A link or a file on the way is a component like any other: an existing one keeps its case on
// disk whatever it leads to, and what cannot be looked into keeps the case given.
TEST_F(PathMappingTest, LinksAndFilesOnTheWayMapLikeOtherComponents) {
    fs::create_directory_symlink(root_ / "drives/c/Program Files/Vondrelis", root_ / "drives/c/Link");
    // The target does not exist, so a lookup that follows links would miss the name Dangling.
    fs::create_symlink(root_ / "nowhere", root_ / "drives/c/Dangling");
    // The link's own name stays in the result: c:\LINK\data\New gives Link/Data/New, where Data is
    // matched through the link and New is missing. Nothing lies below a file, so the X after
    // Setup.LOG keeps its case.
    const MappingCase cases[] = {
        {"C:\\Link\\Data", "drives/c/Link/Data"},
        {"c:\\LINK\\data\\New", "drives/c/Link/Data/New"},
        {"c:\\dangling\\x", "drives/c/Dangling/x"},
        {"C:\\Windows\\TEMP\\Setup.LOG\\x", "drives/c/Windows/TEMP/Setup.LOG/x"},
        {"c:\\windows\\temp\\SETUP.log\\X", "drives/c/Windows/TEMP/Setup.LOG/X"},
        {"C:\\Program Files\\Vondrelis\\Data", "drives/c/Program Files/Vondrelis/Data"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::hostPath(c.windowsPath), expected(c.expected)) << c.windowsPath;
}

// Following links names the target by its Windows path, also on a machine whose root, or whose
// drives directory, is reached through a link itself; a link out of the drives leads to a host path.
TEST_F(PathMappingTest, FollowedLinksNameTheirTargets) {
    std::ofstream(root_ / "drives/c/Windows/TEMP/Target.txt") << "x";
    fs::create_directory_symlink(root_ / "drives/c/Windows/TEMP", root_ / "drives/c/Program Files/TempLink");
    fs::create_symlink(root_ / "drives/c/Windows/TEMP/Target.txt", root_ / "drives/c/FileLink");
    // The helper directories stand beside root_ and not in it, so the host link really leaves the
    // drives; the test therefore removes them itself.
    const fs::path hostDirectory = root_.parent_path() / (root_.filename().string() + "-host");
    fs::create_directories(hostDirectory);
    fs::create_directory_symlink(hostDirectory, root_ / "drives/c/HostLink");
    fs::create_symlink(root_ / "nowhere", root_ / "drives/c/Dangling");
    const fs::path linkedRoot = root_.parent_path() / (root_.filename().string() + "-link");
    fs::create_directory_symlink(root_, linkedRoot);
    const fs::path linkedDrives = root_.parent_path() / (root_.filename().string() + "-drives");
    fs::create_directories(linkedDrives);
    fs::create_directory_symlink(root_ / "drives", linkedDrives / "drives");
    // The expected text is the canonical path, since the directory above may itself be reached
    // through a link. The string must outlive the table below, which keeps a pointer into it.
    const std::wstring hostTarget = fs::canonical(hostDirectory).wstring();
    struct Case {
        const wchar_t* given;
        const wchar_t* followed;
    };
    // A path without a link still comes back in the case on disk. A dangling link and a missing
    // path come back unchanged, not as an error.
    const Case cases[] = {
        {L"c:\\program files\\templink\\target.txt", L"C:\\Windows\\TEMP\\Target.txt"},
        {L"C:\\FileLink", L"C:\\Windows\\TEMP\\Target.txt"},
        {L"C:\\Program Files\\TempLink", L"C:\\Windows\\TEMP"},
        {L"c:\\windows\\temp\\target.txt", L"C:\\Windows\\TEMP\\Target.txt"},
        {L"C:\\HostLink", hostTarget.c_str()},
        {L"C:\\Dangling", L"C:\\Dangling"},
        {L"C:\\Missing\\x", L"C:\\Missing\\x"},
    };
    // The loop variable has the name of the namespace, but a name before :: is looked up among
    // namespaces and types, so machine::setRoot is still found.
    for (const fs::path& machine : {root_, linkedRoot, linkedDrives}) {
        machine::setRoot(machine);
        for (const auto& c : cases)
            EXPECT_EQ(platform::withLinksFollowed(platform::fullPath(c.given)).text(), c.followed)
                << machine << " " << std::string(c.given, c.given + wcslen(c.given));
    }
    // The root goes back first, because the loop leaves it at linkedDrives, which is about to be
    // deleted. Neither remove nor remove_all follows a link, so the real root_ and its drives
    // stay.
    machine::setRoot(root_);
    fs::remove(linkedRoot);
    fs::remove_all(linkedDrives);
    fs::remove(hostDirectory);
}
