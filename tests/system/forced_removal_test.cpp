// Forced removal of files and trees: read-only and foreign files, files in use, running programs,
// the recycler folders, and links that must not be followed.
#include "system/forced_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <tuple>

#include "platform/machine/wide_text.h"
#include "system/acl_buffer.h"
#include "system/file_system_ops.h"
#include "system/object_security.h"
#include "system/vexception.h"
#include "system/vsid.h"
#include "tests/support/child_process.h"
#include "tests/support/local_user.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

// The recycler folder on drive C. Other drives use the same two folder names below their own root.
const std::wstring kRecycler = L"C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}";

// The converted SID is freed before the return, so this relies on assign keeping its own copy.
AccountSid sidOf(const wchar_t* text) {
    PSID sid = nullptr;
    ConvertStringSidToSidW(text, &sid);
    AccountSid account;
    account.assign(sid);
    LocalFree(sid);
    return account;
}

std::wstring sidText(PSID sid) {
    AccountSid account;
    account.assign(sid);
    return account.toString();
}

using testsupport::addUser;

// Gives the object to `owner` with a protected list that denies everyone everything.
void lockAway(const std::wstring& path, const std::wstring& owner) {
    // The owner is set first: once the list denies everyone FILE_ALL_ACCESS, which includes the
    // right to change the owner, this step would need a privilege.
    setObjectOwner(path, SE_FILE_OBJECT, sidOf(owner.c_str()).sid());
    AclBuffer denyAll;
    denyAll.initEmpty();
    // withAce returns a new list, so the result has to be assigned back. S-1-1-0 is the Everyone
    // group.
    denyAll = denyAll.withAce(AceBuffer::create(ACCESS_DENIED_ACE_TYPE, 0, FILE_ALL_ACCESS, sidOf(L"S-1-1-0").sid()));
    setObjectDaclProtected(path, SE_FILE_OBJECT, denyAll.get());
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    // With an error code, a directory that can't be opened gives an empty list instead of an
    // exception, so an empty result doesn't prove that the directory exists.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// removeDir that turns a Windows-layer failure into a test failure showing where it came from.
void removeTree(const std::wstring& directory, bool force, const std::wstring& recycler) {
    try {
        removeDir(directory, force, recycler);
    } catch (const vexception& failure) {
        // ADD_FAILURE doesn't end the test, so the caller's checks of what is left still run.
        ADD_FAILURE() << failure.narrowText() << platform::toUtf8(failure.fullText());
    }
}

class ForcedRemovalTest : public MachineRootFixture {
protected:
    // C:\Tree with files at two levels, a hidden and a system file and a read-only one.
    void makeTree() {
        fs::create_directories(host("C:\\Tree\\Sub\\Deeper"));
        for (const char* file : {"C:\\Tree\\a.txt", "C:\\Tree\\Sub\\b.txt", "C:\\Tree\\Sub\\Deeper\\c.txt",
                                 "C:\\Tree\\Hidden.txt", "C:\\Tree\\System.txt", "C:\\Tree\\Sub\\ReadOnly.txt"})
            std::ofstream(host(file)) << "x";
        // Attributes come after the contents, because a read-only file could no longer be opened
        // for writing.
        setFileAttributes(L"C:\\Tree\\Hidden.txt", FILE_ATTRIBUTE_HIDDEN);
        setFileAttributes(L"C:\\Tree\\System.txt", FILE_ATTRIBUTE_SYSTEM);
        setFileAttributes(L"C:\\Tree\\Sub\\ReadOnly.txt", FILE_ATTRIBUTE_READONLY);
    }
};

TEST_F(ForcedRemovalTest, RemovingAMissingFileSucceeds) {
    fs::create_directories(host("C:\\Data"));
    // The directory exists and only the file is missing, so with or without force the wanted state
    // is already reached.
    for (bool force : {false, true}) EXPECT_NO_THROW(removeFile(L"C:\\Data\\Missing.txt", force)) << force;
}

TEST_F(ForcedRemovalTest, AReadOnlyForeignFileDeniedToEveryoneGoesOnlyByForce) {
    fs::create_directories(host("C:\\Data"));
    std::ofstream(host("C:\\Data\\Locked.txt")) << "x";
    // Set before lockAway, whose list would then deny changing the attributes.
    setFileAttributes(L"C:\\Data\\Locked.txt", FILE_ATTRIBUTE_READONLY);
    lockAway(L"C:\\Data\\Locked.txt", addUser(L"stranger"));
    try {
        removeFile(L"C:\\Data\\Locked.txt", false);
        FAIL() << "removed without force";
    } catch (const VAccessDeniedException& failure) {
        EXPECT_NE(failure.text().find(L"at DeleteFile 'C:\\Data\\Locked.txt'"), std::wstring::npos);
        EXPECT_EQ(failure.frames().front().function, "removeFile");
    }
    // The same file, still read-only, foreign and denied, now goes, so the force flag alone makes
    // the difference.
    removeFile(L"C:\\Data\\Locked.txt", true);
    EXPECT_FALSE(fs::exists(host("C:\\Data\\Locked.txt")));
}

TEST_F(ForcedRemovalTest, ATreeGoesWithHiddenSystemAndReadOnlyFiles) {
    makeTree();
    // An empty recycler path means that files are deleted where they are, without being moved away
    // first.
    removeDir(L"C:\\Tree", true, L"");
    EXPECT_FALSE(fs::exists(host("C:\\Tree")));
}

TEST_F(ForcedRemovalTest, WithoutForceAReadOnlyFileStopsTheRemovalAndWhatWentBeforeStaysGone) {
    makeTree();
    try {
        removeDir(L"C:\\Tree", false, L"");
        FAIL() << "a read-only file was removed without force";
    } catch (const VAccessDeniedException& failure) {
        // removeDir reports the file it stopped at, deep in the tree, and not the directory it was
        // asked to remove.
        EXPECT_NE(failure.text().find(L"at delete file C:\\Tree\\Sub\\ReadOnly.txt"), std::wstring::npos)
            << failure.narrowText();
        EXPECT_EQ(failure.frames().front().function, "removeDir");
    }
    // The removal is not undone on failure: a.txt in the top directory went before the read-only
    // file in Sub was reached.
    EXPECT_FALSE(fs::exists(host("C:\\Tree\\a.txt")));
    EXPECT_TRUE(fs::exists(host("C:\\Tree\\Sub\\ReadOnly.txt")));
}

TEST_F(ForcedRemovalTest, AForeignDirectoryDeniedToEveryoneIsTakenOverByForce) {
    makeTree();
    // Everyone is denied on Sub, listing included, so its contents can't be reached until force
    // has taken the directory over.
    lockAway(L"C:\\Tree\\Sub", addUser(L"stranger"));
    removeTree(L"C:\\Tree", true, L"");
    EXPECT_FALSE(fs::exists(host("C:\\Tree")));
}

TEST_F(ForcedRemovalTest, AFileOpenWithoutDeleteSharingStopsARemovalWithoutRecycler) {
    makeTree();
    // Sharing only reads leaves out FILE_SHARE_DELETE, so deleting the file fails while this
    // handle is open. Force overcomes permissions and attributes, not a sharing conflict.
    HANDLE open =
        CreateFileW(L"C:\\Tree\\Sub\\b.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    try {
        removeDir(L"C:\\Tree", true, L"");
        FAIL() << "an open file was removed";
    } catch (const VSharingViolationException& failure) {
        EXPECT_NE(failure.text().find(L"at delete file C:\\Tree\\Sub\\b.txt"), std::wstring::npos)
            << failure.narrowText();
    }
    CloseHandle(open);
    EXPECT_TRUE(fs::exists(host("C:\\Tree\\Sub\\b.txt")));
}

TEST_F(ForcedRemovalTest, AFileHeldByAnotherProcessStopsARemovalWithoutRecycler) {
    makeTree();
    ChildProcess holder(fileHolderCommand("C:\\Tree\\Sub\\Deeper\\c.txt", "r,w"));
    // Waiting for this line makes sure that the other process has the file open before the removal
    // starts.
    ASSERT_EQ(holder.readLine(), "holding C:\\Tree\\Sub\\Deeper\\c.txt");
    EXPECT_THROW(removeDir(L"C:\\Tree", true, L""), VSharingViolationException);
    // The holder must be gone before the second attempt, which also shows that a partly removed
    // tree can be removed by a later call.
    holder.stop();
    removeDir(L"C:\\Tree", true, L"");
    EXPECT_FALSE(fs::exists(host("C:\\Tree")));
}

// Windows refuses to delete the file of a running program but allows it to be moved within its
// volume, which is why the recycler has to be on the same drive.
TEST_F(ForcedRemovalTest, ARunningProgramEndsInTheRecyclerOfItsDriveAndTheRestOfTheTreeGoes) {
    makeTree();
    writeWaitingProgram(host("C:\\Tree\\Sub\\Tool.exe"));
    ChildProcess program(L"C:\\Tree\\Sub\\Tool.exe");
    // The program has to be running before the removal, or its file could simply be deleted.
    ASSERT_EQ(program.readLine(), "running");

    std::wstring recycler = getRecyclerDir(L"C:\\Tree");
    ASSERT_EQ(recycler, kRecycler);
    removeDir(L"C:\\Tree", true, recycler);

    EXPECT_FALSE(fs::exists(host("C:\\Tree")));
    std::vector<std::string> left = namesIn(host(platform::toUtf8(kRecycler)));
    ASSERT_EQ(left.size(), 1u) << "only the running program stays";
    // The moved file gets a GUID as its name, in the lower-case 8-4-4-4-12 form, so files of the
    // same name don't collide in the recycler.
    EXPECT_TRUE(std::regex_match(left[0], std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"))) << left[0];
    std::ifstream moved(host(platform::toUtf8(kRecycler) + "\\" + left[0]));
    // The script's first line shows that the file left behind is the program itself.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}).rfind("#!/bin/sh", 0), 0u);
}

TEST_F(ForcedRemovalTest, WithoutForceARefusedMoveIntoTheRecyclerRaisesNamingBothPaths) {
    makeTree();
    std::wstring recycler = getRecyclerDir(L"C:\\Tree");
    // Without FILE_SHARE_DELETE an open file can't be renamed either, so the move into the
    // recycler is refused as well.
    HANDLE open = CreateFileW(L"C:\\Tree\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    try {
        removeDir(L"C:\\Tree", false, recycler);
        FAIL() << "an open file was moved";
    } catch (const VSharingViolationException& failure) {
        // The comparison stops after the recycler's backslash because the name given to the moved
        // file differs from run to run.
        std::wstring expected = L"at Move file 'C:\\Tree\\a.txt' to '" + recycler + L"\\";
        EXPECT_NE(failure.text().find(expected), std::wstring::npos) << failure.narrowText();
    }
    CloseHandle(open);
}

TEST_F(ForcedRemovalTest, LinksInTheTreeAreRemovedWithoutTouchingTheirTargets) {
    makeTree();
    fs::create_directories(host("C:\\Outside\\Inner"));
    std::ofstream(host("C:\\Outside\\Inner\\keep.txt")) << "keep";
    std::ofstream(host("C:\\Outside\\precious.txt")) << "precious";
    setFileAttributes(L"C:\\Outside\\precious.txt", FILE_ATTRIBUTE_READONLY);
    // Kept for comparison: clearing the read-only state through the link would change the
    // permissions of the target.
    fs::perms before = fs::status(host("C:\\Outside\\precious.txt")).permissions();
    fs::create_directory_symlink(host("C:\\Outside"), host("C:\\Tree") / "DirLink");
    fs::create_symlink(host("C:\\Outside\\precious.txt"), host("C:\\Tree\\Sub") / "FileLink");
    // Checks the premise of the test: the link must show up as a reparse point, the mark that
    // tells it from a real directory.
    EXPECT_TRUE(getFileAttributes(L"C:\\Tree\\DirLink") & FILE_ATTRIBUTE_REPARSE_POINT);

    removeTree(L"C:\\Tree", true, L"");

    EXPECT_FALSE(fs::exists(host("C:\\Tree")));
    EXPECT_EQ(namesIn(host("C:\\Outside")), (std::vector<std::string>{"Inner", "precious.txt"}));
    EXPECT_TRUE(fs::exists(host("C:\\Outside\\Inner\\keep.txt")));
    EXPECT_EQ(fs::status(host("C:\\Outside\\precious.txt")).permissions(), before) << "the target stays read-only";
    // The read-only state is checked both in the host's permissions and through the Windows
    // attributes.
    EXPECT_TRUE(getFileAttributes(L"C:\\Outside\\precious.txt") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(ForcedRemovalTest, ALinkGivenAsTheTreeIsRemovedItselfThroughTheRecycler) {
    fs::create_directories(host("C:\\Outside"));
    std::ofstream(host("C:\\Outside\\keep.txt")) << "keep";
    fs::create_directory_symlink(host("C:\\Outside"), host("C:\\") / "Link");
    removeDir(L"C:\\Link", true, getRecyclerDir(L"C:\\Link"));
    // symlink_status looks at the link itself. A plain exists would follow it and could report a
    // leftover link by the state of its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("C:\\") / "Link")));
    EXPECT_TRUE(fs::exists(host("C:\\Outside\\keep.txt")));
    // The link may pass through the recycler but must not stay there.
    EXPECT_TRUE(namesIn(host(platform::toUtf8(kRecycler))).empty());
}

TEST_F(ForcedRemovalTest, TheRecyclerIsOnTheDriveOfThePathAndOpenToEveryoneForItsOwnFiles) {
    fs::create_directories(host("D:\\Work"));
    EXPECT_EQ(getRecyclerDir(L"D:\\Work\\file.txt"), L"D:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}");
    ASSERT_TRUE(SetCurrentDirectoryW(L"D:\\Work"));
    // With D:\Work as the current directory, sub\file.txt counts as D:\Work\sub\file.txt, so drive
    // D is chosen.
    EXPECT_EQ(getRecyclerDir(L"sub\\file.txt"), L"D:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}")
        << "a relative path counts from the current directory";

    // The outer folder and the GUID folder inside it must carry the same entries.
    for (const wchar_t* folder : {L"D:\\Recycler", L"D:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}"}) {
        AclBuffer dacl = getObjectDacl(folder, SE_FILE_OBJECT);
        std::vector<std::tuple<int, int, unsigned, std::wstring>> explicitAces;
        for (DWORD i = 0; i < dacl.aceCount(); ++i) {
            AceBuffer ace = dacl.getAce(static_cast<int>(i));
            // Inherited entries depend on what the drive's root grants, so only those set on the
            // folder itself are compared.
            if (ace.flags() & INHERITED_ACE) continue;
            explicitAces.emplace_back(ace.type(), ace.flags(), ace.mask(), sidText(ace.sid()));
        }
        // Both lists are sorted, so the test fixes which entries exist but not their order.
        std::sort(explicitAces.begin(), explicitAces.end());
        // Each row is type, flags, mask and SID, and type 0 allows. Flags add up: 1 passes an
        // entry to files, 2 to subfolders, and 8 keeps it from applying to the folder itself.
        // Everyone thus has one entry for the folders (2) and a separate one for the files inside
        // (9 = 1 + 8), while the system account and Administrators have full access to both (3).
        decltype(explicitAces) expected = {
            {0, 2, 0x1300E7, L"S-1-1-0"},
            {0, 3, GENERIC_ALL, L"S-1-5-18"},
            {0, 3, GENERIC_ALL, L"S-1-5-32-544"},
            {0, 9, 0x130080, L"S-1-1-0"},
        };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(explicitAces, expected) << platform::toUtf8(folder);
    }
}

}  // namespace
