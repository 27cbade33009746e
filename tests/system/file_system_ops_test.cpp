// Attributes, copying and renaming, GUID names, roots, the current and temporary directories,
// and the redirection guard.
#include "system/file_system_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

#include "platform/machine/wide_text.h"
#include "system/file_name.h"
#include "system/object_security.h"
#include "system/vexception.h"
#include "system/vsid.h"
#include "system/wow64_fs_redirection_guard.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

// The system allocates the text, so it is copied and then released with LocalFree. A failed
// conversion returns a marker that makes a comparison fail readably instead of using a null
// pointer.
std::wstring sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<invalid>";
    std::wstring result(text);
    LocalFree(text);
    return result;
}

// Each ACE of the object's DACL as "type,flags,mask,SID", and whether the DACL is protected.
std::vector<std::wstring> daclOf(const std::wstring& path, bool* isProtected = nullptr) {
    // Both pointers are filled by one call, but dacl points into the memory of descriptor, so only
    // the descriptor is freed.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = path;
    EXPECT_EQ(GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    std::vector<std::wstring> aces;
    // An object with no DACL at all yields an empty list, the same result as a DACL without
    // entries.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        GetAce(dacl, i, &raw);
        // Allow and deny entries share this layout of header, mask and SID, so one cast reads
        // both; the type number in the text tells them apart.
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        wchar_t head[64];
        // For example, type 0, flags 3 and mask 0x10000000 give "0,0x3,0x10000000,", to which the
        // SID is added. With %#x a zero is printed as plain 0.
        swprintf(head, 64, L"%u,%#x,%#x,", ace->Header.AceType, ace->Header.AceFlags, static_cast<unsigned>(ace->Mask));
        // The SID lies inline in the entry, starting at SidStart, so the address of that field
        // serves as the SID pointer.
        aces.push_back(head + sidText(const_cast<DWORD*>(&ace->SidStart)));
    }
    if (isProtected) {
        // Protection against inheritance is a control bit of the security descriptor, not part of
        // the DACL, and needs a query of its own.
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        *isProtected = (control & SE_DACL_PROTECTED) != 0;
    }
    // Comes last because the DACL and the entries read above live inside this block.
    LocalFree(descriptor);
    return aces;
}

class FileSystemOpsTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Data"));
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }
    void TearDown() override {
        // TMP reaches the host's own environment, where a Windows path would lead later
        // tests' temporary directories astray.
        if (savedTmp_) SetEnvironmentVariableW(L"TMP", savedTmp_->empty() ? nullptr : savedTmp_->c_str());
        MachineRootFixture::TearDown();
    }

    void setTmp(const wchar_t* value) {
        // Only the first call in a test saves the value; a later one would otherwise record the
        // test's own path as the original.
        if (!savedTmp_) {
            const char* current = std::getenv("TMP");
            savedTmp_ = current ? platform::fromUtf8(current) : std::wstring();
        }
        ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", value));
    }

private:
    // Without a value, setTmp was never called and TearDown leaves TMP alone.
    std::optional<std::wstring> savedTmp_;
};

TEST_F(FileSystemOpsTest, AttributesAreReadAndWrittenAndAMissingPathRaisesWithItsName) {
    setFileAttributes(L"C:\\Data\\File.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // The mask drops other attribute bits that the system may report for the file.
    EXPECT_EQ(getFileAttributes(L"C:\\Data\\File.txt") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    try {
        getFileAttributes(L"C:\\Data\\Missing.txt");
        FAIL();
    } catch (const VFileNotFoundException& failure) {
        EXPECT_NE(failure.text().find(L"at GetFileAttributes(C:\\Data\\Missing.txt)"), std::wstring::npos);
        // The innermost frame names the function that raised the exception.
        EXPECT_EQ(failure.frames().front().function, "getFileAttributes");
    }
    // A missing parent directory gives a different exception from a missing file in an existing
    // directory.
    EXPECT_THROW(setFileAttributes(L"C:\\Nowhere\\File.txt", 0), VPathNotFoundException);
}

// The last argument decides: true refuses an existing target, which must still read "target"
// afterwards, and false overwrites it with "content".
TEST_F(FileSystemOpsTest, CopyFileKeepsAnExistingTargetWhenAskedTo) {
    std::ofstream(host("C:\\Data\\Target.txt")) << "target";
    try {
        copyFile(L"C:\\Data\\File.txt", L"C:\\Data\\Target.txt", true);
        FAIL();
    } catch (const VFileExistsException& failure) {
        EXPECT_NE(failure.text().find(L"at copy file C:\\Data\\File.txt to C:\\Data\\Target.txt"), std::wstring::npos);
    }
    std::ifstream kept(host("C:\\Data\\Target.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "target");
    copyFile(L"C:\\Data\\File.txt", L"C:\\Data\\Target.txt", false);
    std::ifstream copied(host("C:\\Data\\Target.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "content");
}

TEST_F(FileSystemOpsTest, RenameFileReplacesNothing) {
    std::ofstream(host("C:\\Data\\Taken.txt")) << "taken";
    try {
        renameFile(L"C:\\Data\\File.txt", L"C:\\Data\\Taken.txt");
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_NE(failure.text().find(L"at rename file C:\\Data\\File.txt to C:\\Data\\Taken.txt"), std::wstring::npos);
    }
    // The refused attempt must have left the source in place, or this second rename would fail.
    renameFile(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt");
    EXPECT_TRUE(fs::exists(host("C:\\Data\\Renamed.txt")));
}

TEST_F(FileSystemOpsTest, GuidStringsAreLowerCaseHyphenatedAndNeverRepeat) {
    const std::wregex form(L"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    for (bool random : {true, false}) {
        SCOPED_TRACE(random ? "random" : "sequential");
        // Begins empty for each mode, so 200 random and 200 sequential strings are each checked
        // for repeats among themselves.
        std::set<std::wstring> seen;
        for (int i = 0; i < 200; ++i) {
            std::wstring guid = createGuidString(random);
            EXPECT_TRUE(std::regex_match(guid, form)) << platform::toUtf8(guid);
            EXPECT_TRUE(seen.insert(guid).second) << "repeated " << platform::toUtf8(guid);
        }
    }
}

TEST_F(FileSystemOpsTest, TheRootOfAPathIsItsDriveOrShare) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files\\App\\x.exe", L"C:\\"},
        {L"d:\\", L"d:\\"},
        {L"\\\\server\\share\\dir\\file", L"\\\\server\\share"},
        {L"\\\\?\\C:\\very\\long", L"\\\\?\\C:\\"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share"},
        {L"\\dir\\file", L"\\"},
    };
    for (const auto& [path, root] : cases) EXPECT_EQ(VFileName::root(path), root) << platform::toUtf8(path);
    try {
        // A relative path has no root to return, so the call raises an exception.
        VFileName::root(L"relative\\file");
        FAIL();
    } catch (const vexception& failure) {
        EXPECT_EQ(failure.text(), L"PathStripToRoot failed for fileName=relative\\file");
    }
}

TEST_F(FileSystemOpsTest, TheCurrentDirectoryIsTheOneLastSet) {
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Data"));
    EXPECT_EQ(VDirectory::current(), L"C:\\Data");
}

TEST_F(FileSystemOpsTest, AMissingTemporaryDirectoryIsMadeForAdministratorsAndSystemOnly) {
    setTmp(L"C:\\Work\\Temp");
    // The result ends in a backslash although TMP has none.
    EXPECT_EQ(tempPath(), L"C:\\Work\\Temp\\");
    ASSERT_TRUE(fs::is_directory(host("C:\\Work\\Temp")));
    bool isProtected = false;
    // Both entries are of type 0 (allow), flags 0x3 pass them on to files and subdirectories, and
    // mask 0x10000000 is GENERIC_ALL. The SIDs are the Administrators group and the system
    // account.
    EXPECT_EQ(daclOf(L"C:\\Work\\Temp", &isProtected),
              (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-5-32-544", L"0,0x3,0x10000000,S-1-5-18"}));
    EXPECT_TRUE(isProtected) << "nothing the drive grants users may flow into it";
}

TEST_F(FileSystemOpsTest, AnExistingTemporaryDirectoryIsLeftAsItIs) {
    setTmp(L"C:\\Data");
    // Read before tempPath runs, so that any change it made to the permissions would show in the
    // second comparison.
    std::vector<std::wstring> before = daclOf(L"C:\\Data");
    EXPECT_EQ(tempPath(), L"C:\\Data\\");
    EXPECT_EQ(daclOf(L"C:\\Data"), before);
}

// Describes a 32-bit process on 64-bit Windows, the combination in which access to System32 is
// redirected.
class RedirectedProcessTest : public MachineRootFixture {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"native_architecture", "x64"}, {"process_bitness", "32"}};
    }
};

TEST_F(RedirectedProcessTest, TheGuardTurnsRedirectionOffOnlyInARedirectedProcess) {
    Wow64FsRedirectionGuard guard;
    EXPECT_TRUE(guard.disabled());
}

// disabled() tells whether redirection was actually switched off, not just that a guard exists; a
// native process has none to switch off.
TEST_F(FileSystemOpsTest, TheGuardDoesNothingInANativeProcess) {
    Wow64FsRedirectionGuard guard;
    EXPECT_FALSE(guard.disabled());
}

}  // namespace
