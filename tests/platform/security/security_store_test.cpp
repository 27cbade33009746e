#include "platform/security/security_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/host_errors.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class SecurityStoreTest : public MachineRootFixture {
protected:
    void writeObjects(const std::string& text) {
        std::filesystem::create_directories(root_ / "security");
        std::ofstream(root_ / "security" / "objects", std::ios::binary) << text;
    }
};

TEST_F(SecurityStoreTest, AnObjectLineWithoutItsPathIsMalformed) {
    // Written back, such an entry would be a blank line and vanish.
    for (const char* text : {"\towner=S-1-5-18\n", "\t\n", "C:\\A\tprotected=1\n\tgroup=S-1-5-18\n"}) {
        writeObjects(text);
        try {
            secstore::readObjects();
            ADD_FAILURE() << "read " << text;
        } catch (const platform::Win32Failure& failure) {
            EXPECT_EQ(failure.code, static_cast<DWORD>(ERROR_INVALID_DATA)) << text;
        }
    }
}

TEST_F(SecurityStoreTest, AFieldNamedTwiceTakesItsLaterValue) {
    writeObjects("C:\\A\tdacl=0,0x3,0x1F01FF,S-1-5-18\towner=S-1-5-18\tdacl=null\towner=S-1-1-0\n");
    const secstore::ObjectEntry entry = secstore::readObjects().at(L"C:\\A");
    EXPECT_TRUE(entry.nullDacl);
    EXPECT_TRUE(entry.dacl.empty());
    EXPECT_EQ(entry.owner, secstore::everyoneSid());
}

}  // namespace
