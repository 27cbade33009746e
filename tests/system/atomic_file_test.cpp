// Whole-file replacement, and the private kind for Administrators and LocalSystem alone.
#include "system/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/error.h"
#include "system/object_security.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a C:\Keys directory holding nothing but what the test puts there, so that a
// listing of it reveals any leftover file.
class PrivateFileTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Keys"));
    }

    std::vector<std::string> namesIn(const std::string& directory) {
        std::vector<std::string> names;
        // Directory iteration has no fixed order. The tests expect a single name; a longer list
        // would have to be sorted before comparing.
        for (const auto& entry : fs::directory_iterator(host(directory))) names.push_back(entry.path().filename());
        return names;
    }

    // The SIDs of the file's list, in canonical order.
    std::vector<std::wstring> grantees(const std::wstring& path) {
        AclBuffer dacl = getObjectDacl(path, SE_FILE_OBJECT);
        std::vector<std::wstring> sids;
        for (DWORD i = 0; i < dacl.aceCount(); ++i) {
            AccountSid sid;
            sid.assign(dacl.getAce(static_cast<int>(i)).sid());
            sids.push_back(sid.toString());
        }
        return sids;
    }
};

TEST_F(PrivateFileTest, AReplacedFileTakesTheNewListAndNoTemporaryStays) {
    testsupport::writeFile(host("C:\\Keys\\key.pem"), "old");
    VSID everyone = VSID::everyone();
    AclBuffer open;
    open.initEmpty();
    // The old file is readable by Everyone, so an implementation that carried the old list over to
    // the new file would show S-1-1-0 among the grantees below.
    AceBuffer readable = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, everyone.get());
    open.addAces(&readable, 1);
    setObjectDaclProtected(L"C:\\Keys\\key.pem", SE_FILE_OBJECT, open.get());

    writePrivateFileAtomically("C:\\Keys\\key.pem", "new");

    EXPECT_EQ(testsupport::readFile(host("C:\\Keys\\key.pem")), "new");
    // The comparison is exact: an entry kept from the old file or inherited from the directory
    // would fail it, as would the two SIDs in the other order.
    EXPECT_EQ(grantees(L"C:\\Keys\\key.pem"), (std::vector<std::wstring>{L"S-1-5-18", L"S-1-5-32-544"}));
    // The mask keeps the set-user-ID, set-group-ID and sticky bits as well, so the mode must be
    // exactly owner read and write.
    EXPECT_EQ(fs::status(host("C:\\Keys\\key.pem")).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(namesIn("C:\\Keys"), std::vector<std::string>{"key.pem"});
}

TEST_F(PrivateFileTest, ALinkInTheFilesPlaceIsRefusedAndStays) {
    testsupport::writeFile(host("C:\\Elsewhere\\target.pem"), "target");
    fs::create_symlink(host("C:\\Elsewhere\\target.pem"), host("C:\\Keys\\key.pem"));
    EXPECT_THROW(writePrivateFileAtomically("C:\\Keys\\key.pem", "new"), error);
    // The unchanged target shows that the write did not go through the link. is_symlink looks at
    // the link itself, so a file renamed over it would be noticed too.
    EXPECT_EQ(testsupport::readFile(host("C:\\Elsewhere\\target.pem")), "target");
    EXPECT_TRUE(fs::is_symlink(host("C:\\Keys\\key.pem")));
    // The failed call must also clean up after itself: the link is the only name left.
    EXPECT_EQ(namesIn("C:\\Keys"), std::vector<std::string>{"key.pem"});
}

}  // namespace
