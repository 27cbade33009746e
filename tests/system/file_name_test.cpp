/*
 * Checks path handling, first on names alone and then against a small directory tree. The first
 * group normalises, joins and splits paths, recognises device names and expands environment
 * references. The second uses FileNameMachineTest, where code under test gets Windows paths and
 * host() gives the matching place for direct file access. It covers existence checks, directory
 * creation, full paths and VFileFinder. Failures are exceptions whose frames name the functions
 * passed on the way out, innermost first.
 */
#include "system/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "system/text.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

struct RewriteCase {
    std::wstring input;
    std::wstring expected;
};

TEST(VFileNameNormalize, FoldsDotComponentsAndKeepsTheEnds) {
    // A double dot removes the named component before it and stays when none is left: in a\..\..\b
    // the first one folds a and the second remains, giving ..\b. Slashes turn into backslashes and
    // runs of them shrink to one, while a separator at either end is kept.
    const RewriteCase cases[] = {
        {L"a\\b\\..\\c", L"a\\c"},
        {L"..\\a", L"..\\a"},
        {L"a\\..\\..\\b", L"..\\b"},
        {L"..\\..\\a", L"..\\..\\a"},
        {L"C:\\dir\\.\\", L"C:\\dir\\"},
        {L"C:/dir/./sub/", L"C:\\dir\\sub\\"},
        {L"\\share\\.\\x", L"\\share\\x"},
        {L"a\\\\b//c", L"a\\b\\c"},
        {L"\\", L"\\"},
        {L"", L""},
        {L".", L""},
        // Folding everything away must not turn a relative path into the root.
        {L"a\\..\\", L""},
    };
    for (const RewriteCase& c : cases) EXPECT_EQ(VFileName::normalize(c.input), c.expected) << cstr(c.input);
}

TEST(VFileNameSeparators, RemoveEverySeparatorAtOneEnd) {
    EXPECT_EQ(VFileName::removeTrailingSeparators(L"C:\\dir\\/\\"), L"C:\\dir");
    // A path made only of separators is used up completely, so the root becomes empty text.
    EXPECT_EQ(VFileName::removeTrailingSeparators(L"\\\\"), L"");
    EXPECT_EQ(VFileName::removeTrailingSeparators(L"\\dir"), L"\\dir");
    EXPECT_EQ(VFileName::removeLeadingSeparators(L"/\\file\\"), L"file\\");
    EXPECT_EQ(VFileName::removeLeadingSeparators(L"file"), L"file");
}

struct CombineCase {
    std::wstring directory;
    std::wstring file;
    std::wstring expected;
};

TEST(VFileNameCombine, JoinsWithExactlyOneSeparator) {
    // Separators on both sides of the seam are dropped before one is inserted, so a file part with
    // a leading separator is still taken below the directory and not from the root. Dots are
    // folded after joining, which is why System32 with a double dot yields C:\Windows.
    const CombineCase cases[] = {
        {L"C:\\dir", L"file.txt", L"C:\\dir\\file.txt"},
        {L"C:\\dir\\", L"\\file.txt", L"C:\\dir\\file.txt"},
        {L"C:\\dir\\\\", L"//sub\\file.txt", L"C:\\dir\\sub\\file.txt"},
        {L"C:\\dir/", L"file.txt", L"C:\\dir\\file.txt"},
        {L"C:\\Windows\\System32", L"..", L"C:\\Windows"},
    };
    for (const CombineCase& c : cases)
        EXPECT_EQ(VFileName::combine(c.directory, c.file), c.expected) << cstr(c.directory);
}

TEST(VFileNameCombine, AResultBeyondMaxPathRaisesNamingBothParts) {
    std::wstring directory = L"C:\\" + std::wstring(200, L'd');
    // MAX_PATH is 260 and counts the terminator. The directory has 203 characters, so 55 remain
    // for the name: 203 + 1 + 55 = 259.
    std::wstring fits(MAX_PATH - 1 - directory.size() - 1, L'f');  // 259 characters in all
    EXPECT_EQ(VFileName::combine(directory, fits).size(), static_cast<std::size_t>(MAX_PATH - 1));

    // One character more makes 260, which leaves no room for the terminator and must raise instead
    // of being cut off.
    std::wstring tooLong = fits + L"f";
    try {
        VFileName::combine(directory, tooLong);
        FAIL() << "no exception";
    } catch (const vexception& failure) {
        EXPECT_EQ(failure.text(), L"PathCombine failed for dir " + directory + L" and fileName " + tooLong);
        ASSERT_EQ(failure.frames().size(), 1u);
        EXPECT_EQ(failure.frames().front().function, "VFileName::combine");
    }
}

TEST(VFileNameCanonicalize, RemovesDotComponents) {
    EXPECT_EQ(VFileName::canonicalize(L"C:\\a\\.\\b\\..\\c"), L"C:\\a\\c");
    // The accented directory is folded away by the double dot here and kept in the next check, so
    // both removal and the way back to UTF-8 are covered.
    EXPECT_EQ(VFileName::canonicalizeUtf8("C:/Programme/\xC3\xBC/./../x"), "C:\\Programme\\x");
    EXPECT_EQ(VFileName::canonicalizeUtf8("C:/Daten/\xC3\xBC"), "C:\\Daten\\\xC3\xBC");
}

struct ComponentCase {
    std::wstring path;
    std::wstring fileName;
    std::wstring parent;
};

TEST(VFileNameComponents, FileNameAndParentSplitTheLastComponent) {
    // All separators before the last component go with it, so a doubled one leaves no trace in the
    // parent. The parent of C:\dir is the bare C: without a backslash, and a name without a
    // directory has an empty parent.
    const ComponentCase cases[] = {
        {L"C:\\dir\\file.txt", L"file.txt", L"C:\\dir"},
        {L"C:\\dir\\\\file.txt", L"file.txt", L"C:\\dir"},
        {L"C:\\dir", L"dir", L"C:"},
        {L"file.txt", L"file.txt", L""},
    };
    for (const ComponentCase& c : cases) {
        EXPECT_EQ(VFileName::fileName(c.path), c.fileName) << cstr(c.path);
        EXPECT_EQ(VFileName::parent(c.path), c.parent) << cstr(c.path);
    }
    EXPECT_EQ(VFileName::removeFileSpec(L"C:\\dir\\file.txt"), L"C:\\dir");
}

TEST(DeviceNames, WindowsDevicesAreKnownWithAnyCaseAndExtension) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"NUL", true},        {"nul", true},      {"Con", true},   {"AUX", true},      {"prn", true},
        {"COM1", true},       {"com9", true},     {"LPT1", true},  {"lpt9", true},     {"NUL.txt", true},
        {"con.tar.gz", true}, {"CON .log", true}, {"LPT1.", true}, {"nul ", true},     {"COM0", false},
        {"LPT10", false},     {"COM", false},     {"NULL", false}, {"console", false}, {"xnul", false},
        {"nul_x.txt", false}, {"", false},        {".", false},    {"a.nul", false},   {"COMA", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDeviceName(c.name), c.device) << "'" << c.name << "'";
}

TEST(VFileNameEnvironment, ExpandsKnownReferencesAndKeepsUnknownOnes) {
    SetEnvironmentVariableW(L"ZOLVANE_FILE_NAME_TEST", L"C:\\x");
    EXPECT_EQ(VFileName::expandEnvironmentStrings(L"%ZOLVANE_FILE_NAME_TEST%\\y %NO_SUCH_VARIABLE_X%"),
              L"C:\\x\\y %NO_SUCH_VARIABLE_X%");
    EXPECT_EQ(VFileName::expandEnvironmentStrings(L""), L"");
    // The variable belongs to the whole process, so it is removed again before other tests run.
    SetEnvironmentVariableW(L"ZOLVANE_FILE_NAME_TEST", nullptr);
}

class FileNameMachineTest : public MachineRootFixture {
protected:
    // Overriding SetUp replaces the version of the base fixture, so that one is called explicitly,
    // before host() is used.
    void SetUp() override {
        MachineRootFixture::SetUp();
        // The finder tests compare complete listings of this directory, so an entry added here
        // changes their expected results. The upper-case B.TXT is what shows that matching ignores
        // case.
        std::filesystem::create_directories(host("C:\\data\\sub"));
        std::ofstream(host("C:\\data\\a.txt")) << "a";
        std::ofstream(host("C:\\data\\B.TXT")) << "b";
    }
    // A UNC path without a server: a malformed name, not a missing one.
    std::wstring malformedName() const { return L"\\\\"; }
};

TEST_F(FileNameMachineTest, FileExistTellsFilesFromDirectoriesAndMissingPaths) {
    const struct {
        std::wstring path;
        bool exists;
        bool directory;
    } cases[] = {
        {L"C:\\data\\a.txt", true, false},
        {L"C:\\data\\sub", true, true},
        {L"C:\\data\\missing.txt", false, false},
        {L"C:\\missing\\deeper\\x", false, false},
    };
    for (const auto& c : cases) {
        // Reset for each case, or the true left by the directory case would carry over to the
        // missing paths after it.
        bool directory = false;
        EXPECT_EQ(fileExist(c.path, &directory), c.exists) << cstr(c.path);
        EXPECT_EQ(directory, c.directory) << cstr(c.path);
    }
}

// Only the two not-found codes mean that a path does not exist. Other failures have to raise, or a
// path that could not be examined would pass for a missing one.
TEST_F(FileNameMachineTest, FileExistRaisesForErrorsOtherThanNotFound) {
    try {
        fileExist(malformedName());
        FAIL() << "no exception";
    } catch (const vosexception& failure) {
        EXPECT_NE(failure.code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_NE(failure.code(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        EXPECT_NE(failure.text().find(L" at retrieves attributes for file or directory " + malformedName()),
                  std::wstring::npos);
        EXPECT_EQ(failure.frames().back().function, "fileExist");
    }
}

TEST_F(FileNameMachineTest, DirectoryExistsReportsWhetherThePathIsAFile) {
    // Starts as true so that the false expected below proves that the call wrote it.
    bool isFile = true;
    EXPECT_TRUE(VDirectory::exists(L"C:\\data\\sub", &isFile));
    EXPECT_FALSE(isFile);
    // The result is true for a file as well, so a caller that needs a directory has to look at
    // isFile.
    EXPECT_TRUE(VDirectory::exists(L"C:\\data\\a.txt", &isFile));
    EXPECT_TRUE(isFile);
    EXPECT_FALSE(VDirectory::exists(L"C:\\data\\missing"));
    EXPECT_FALSE(VDirectory::exists(L""));
}

TEST_F(FileNameMachineTest, DirectoryExistsAddsItsFrameToAFailure) {
    try {
        VDirectory::exists(malformedName());
        FAIL() << "no exception";
    } catch (const vosexception& failure) {
        // fileExist raises and records the first frame; VDirectory::exists adds its own with the
        // path as context and lets the exception go on.
        ASSERT_EQ(failure.frames().size(), 2u);
        EXPECT_EQ(failure.frames().front().function, "fileExist");
        EXPECT_EQ(failure.frames().back().function, "VDirectory::exists");
        EXPECT_EQ(failure.frames().back().context, L"Unable to verify that directory '" + malformedName() + L"' exist");
    }
}

TEST_F(FileNameMachineTest, CreateAllMakesEveryMissingParentAndLeavesExistingOnes) {
    VDirectory::createAll(L"C:\\data\\x\\y\\z\\");
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\data\\x\\y\\z")));
    // Repeating the call is no error, with or without the trailing separator.
    VDirectory::createAll(L"C:\\data\\x\\y\\z");
    // A file in the place of the directory also counts as existing: the call returns quietly and
    // the file stays, so success does not prove that a directory is there.
    VDirectory::createAll(L"C:\\data\\a.txt");
    EXPECT_TRUE(std::filesystem::is_regular_file(host("C:\\data\\a.txt")));
}

TEST_F(FileNameMachineTest, CreateAllBelowAFileRaisesTheErrorOfMakeDir) {
    try {
        // The parent exists, though as a file, so the climb ends there and the failure comes from
        // creating the last component.
        VDirectory::createAll(L"C:\\data\\a.txt\\sub");
        FAIL() << "no exception";
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.frames().back().function, "makeDir");
        EXPECT_NE(failure.text().find(L"CreateDirectory(C:\\data\\a.txt\\sub)"), std::wstring::npos);
    }
}

TEST_F(FileNameMachineTest, CreateAllStopsAtADriveItCannotClimbAbove) {
    // The walk upwards ends at "Q:", whose parent is itself; it must not recurse forever.
    bool made = false;
    // Both outcomes are accepted, since the point is that the call returns at all.
    try {
        VDirectory::createAll(L"Q:\\x\\y");
        made = true;
    } catch (const vexception&) {
        // A drive that cannot be made is a failure to report, not a hang.
    }
    // If success was reported, the directory must really be there.
    if (made) {
        EXPECT_TRUE(VDirectory::exists(L"Q:\\x\\y"));
    }
}

// Unlike createAll, makeDir treats an existing directory as a failure, so callers have to expect
// this exception.
TEST_F(FileNameMachineTest, MakeDirOfAnExistingDirectoryRaisesAlreadyExists) {
    EXPECT_THROW(makeDir(L"C:\\data\\sub", nullptr), VAlreadyExistsException);
}

TEST_F(FileNameMachineTest, SystemRootIsTheWindowsDirectory) { EXPECT_EQ(getSystemRootDir(), L"C:\\Windows"); }

TEST_F(FileNameMachineTest, FullPathCompletesAgainstTheCurrentDirectoryOrLeavesThePath) {
    // Relative names are completed against C:\Windows\System32, so ..\x.txt lands in C:\Windows. A
    // path that starts with a slash keeps its slashes and gains no drive; only its dot component
    // is folded.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"C:\\data\\sub\\..\\a.txt", L"C:\\data\\a.txt"},
        {L"x.txt", L"C:\\Windows\\System32\\x.txt"},
        {L"..\\x.txt", L"C:\\Windows\\x.txt"},
        {L"/tmp/host/./file", L"/tmp/host/file"},
        {L"", L""},  // nothing to complete: handed back
    };
    for (const auto& [path, full] : cases) EXPECT_EQ(VFileName::fullPath(path), full) << cstr(path);
}

// first() already stands on a match, so the name is read before next() moves on. The names are
// sorted because the order of a directory search is not fixed; capitals sort before small letters,
// hence B.TXT before a.txt.
std::vector<std::wstring> listAll(VFileFinder& finder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    for (bool found = finder.first(pattern); found; found = finder.next()) names.push_back(finder.fileName());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileNameMachineTest, FinderListsMatchingEntriesCaseInsensitively) {
    VFileFinder finder;
    EXPECT_EQ(listAll(finder, L"C:\\data\\*.txt"), (std::vector<std::wstring>{L"B.TXT", L"a.txt"}));
    // Once the search has run out, the finder holds no name and further calls of next() keep
    // answering false.
    EXPECT_EQ(finder.fileName(), L"");
    EXPECT_FALSE(finder.next());
    EXPECT_EQ(listAll(finder, L"C:\\data\\*"), (std::vector<std::wstring>{L".", L"..", L"B.TXT", L"a.txt", L"sub"}));
}

TEST_F(FileNameMachineTest, FinderReportsAttributesOfTheCurrentEntry) {
    VFileFinder finder;
    ASSERT_TRUE(finder.first(L"C:\\data\\su?"));
    EXPECT_EQ(finder.fileName(), L"sub");
    EXPECT_TRUE(finder.isDirectory());
    // The finder is used again without close(), so the attributes must come from the new search
    // and not from the directory found before.
    ASSERT_TRUE(finder.first(L"C:\\data\\a.txt"));
    EXPECT_FALSE(finder.isDirectory());
}

TEST_F(FileNameMachineTest, FinderGivesFalseForNoMatchAMissingDirectoryOrNoSearch) {
    VFileFinder finder;
    // No search has been started yet, and that has to read as no entry, not as an error.
    EXPECT_FALSE(finder.next());
    EXPECT_FALSE(finder.first(L"C:\\data\\*.xml"));
    // A missing directory is answered like a pattern without matches, so callers cannot tell the
    // two apart from the result.
    EXPECT_FALSE(finder.first(L"C:\\missing\\*"));
    EXPECT_FALSE(finder.next());
    // Closing must also work when the last search found nothing.
    finder.close();
}

}  // namespace
