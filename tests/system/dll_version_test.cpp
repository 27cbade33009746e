/*
 * Builds small PE images below the machine root and reads their version with getDllVersion through
 * Windows paths. One test checks the packed number; the others reach three different failures: no
 * file, no version resource, and a resource without its fixed part.
 */
#include "system/dll_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/api/windows.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/pe_image_builder.h"

namespace {

class DllVersionTest : public MachineRootFixture {};

// Each part takes 16 bits with the major number on top, so 3.17.29.65535 packs to
// 0x00030011001DFFFF. The last part is the largest that fits and would expose sign extension into
// its neighbours.
TEST_F(DllVersionTest, DllVersionPacksTheFixedFileVersion) {
    test_pe::writeFile(host("C:\\App\\app.exe"), test_pe::peImage(test_pe::versionResource(3, 17, 29, 65535)));
    EXPECT_EQ(getDllVersion(L"C:\\App\\app.exe"),
              (uint64_t{3} << 48) | (uint64_t{17} << 32) | (uint64_t{29} << 16) | 65535);
}

TEST_F(DllVersionTest, DllVersionOfAMissingFileNamesTheFile) {
    // The directory is created so that only the file itself is missing.
    std::filesystem::create_directories(host("C:\\App"));
    try {
        getDllVersion(L"C:\\App\\missing.exe");
        FAIL();
    } catch (const VFileNotFoundException& failure) {
        EXPECT_NE(failure.text().find(L"GetFileVersionInfoSize for file 'C:\\App\\missing.exe'"), std::wstring::npos);
        ASSERT_FALSE(failure.frames().empty());
        EXPECT_EQ(failure.frames().back().function, "getDllVersion");
        EXPECT_EQ(failure.frames().back().context, L"");
    }
}

TEST_F(DllVersionTest, DllVersionOfAnImageWithoutVersionRaisesByTheCode) {
    test_pe::writeFile(host("C:\\App\\plain.exe"), test_pe::peImage(test_pe::Bytes{}));
    try {
        getDllVersion(L"C:\\App\\plain.exe");
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    }
}

TEST_F(DllVersionTest, DllVersionWithoutFixedPartRaisesTheQueryFailure) {
    // The resource has its name but no value, so it is found and loaded, and the failure comes
    // only from the query for the fixed part.
    test_pe::Node root{L"VS_VERSION_INFO", {}, false, {}};
    test_pe::writeFile(host("C:\\App\\nofixed.exe"), test_pe::peImage(test_pe::serialize(root)));
    try {
        getDllVersion(L"C:\\App\\nofixed.exe");
        FAIL();
    } catch (const vexception& failure) {
        EXPECT_EQ(failure.text(), L"VerQueryValue for file 'C:\\App\\nofixed.exe' failed");
    }
}

}  // namespace
