/*
 * Checks reading version information out of executable images. A test builds a version resource in
 * memory, wraps it in an image with test_pe::peImage and has install write it under C:\App. The
 * platform calls then run in a fixed order: ask for the size, fill a block of that size, and query
 * values inside the block. Failures are mostly checked at the first step, through sizeFailure,
 * where a missing file, a broken image and an absent or foreign resource each have to give their
 * own code.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/pe_image_builder.h"

namespace {

class FileVersionTest : public MachineRootFixture {
protected:
    // Writes the image as C:\App\name and returns that Windows path.
    std::wstring install(const std::string& name, const test_pe::Bytes& bytes) {
        // The name is used as it is on the host and widened character by character for the Windows
        // path, so it should be plain ASCII.
        test_pe::writeFile(root_ / "drives/c/App" / name, bytes);
        return L"C:\\App\\" + std::wstring(name.begin(), name.end());
    }

    // The block GetFileVersionInfoW fills; empty when a call fails.
    std::vector<DWORD> block(const std::wstring& path) {
        // Starts at 1 so that the check for 0 below proves the call wrote to it.
        DWORD handle = 1;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0) return {};
        EXPECT_EQ(handle, 0u);
        // Rounds up to whole DWORDs: 10 bytes become (10 + 3) / 4 = 3 elements, or 12 bytes. DWORD
        // elements also keep the block aligned for the structures read from it.
        std::vector<DWORD> data((size + 3) / 4);
        if (!GetFileVersionInfoW(path.c_str(), handle, size, data.data())) return {};
        return data;
    }

    // The queried pointer leads into data, so data must outlive it; the returned string is a copy.
    // For texts the length counts characters with the terminator.
    std::wstring text(const std::vector<DWORD>& data, const std::wstring& subBlock) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), subBlock.c_str(), &value, &length)) return L"<absent>";
        const wchar_t* characters = static_cast<const wchar_t*>(value);
        EXPECT_EQ(length, std::wcslen(characters) + 1);
        return characters;
    }

    // Returns the last error of a size query that has to fail; a size other than 0 is itself
    // reported as a test failure.
    DWORD sizeFailure(const std::wstring& path) {
        SetLastError(0);
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), &handle), 0u);
        return GetLastError();
    }

    // U+1F600 lies above U+FFFF and takes two UTF-16 units in the resource, so it shows whether
    // such pairs survive being read back.
    const std::vector<std::pair<std::wstring, std::wstring>> strings_ = {
        {L"FileVersion", L"3.17.29.343808"},
        {L"ProductName", L"Caf\u00e9 \U0001F600 Panel"},
        {L"CompanyName", L"Example"}};
};

TEST_F(FileVersionTest, FixedFileInfoOfBothImageFormatsHoldsTheFileVersion) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        auto path =
            install(wide ? "app64.exe" : "app32.exe", test_pe::peImage(test_pe::versionResource(3, 17, 29, 7), wide));
        auto data = block(path);
        ASSERT_FALSE(data.empty()) << GetLastError();
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        // A lone backslash names the root of the block, whose value is the fixed file information.
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
        // Each DWORD packs two parts, the first in the high half: 3 and 17 give 0x00030011, then
        // 29 and 7 give 0x001D0007.
        EXPECT_EQ(info->dwFileVersionMS, (3u << 16) | 17u);
        EXPECT_EQ(info->dwFileVersionLS, (29u << 16) | 7u);
    }
}

TEST_F(FileVersionTest, StringTableValuesComeBackAsWideTexts) {
    auto data = block(install("app.exe", test_pe::peImage(test_pe::versionResource(1, 0, 0, 0, strings_))));
    ASSERT_FALSE(data.empty());
    // The middle part joins language 0409 and code page 04b0 in hex. The last row asks for
    // language 0419, which the image does not hold, so even FileVersion is absent.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"\\StringFileInfo\\040904b0\\FileVersion", L"3.17.29.343808"},
        {L"\\StringFileInfo\\040904B0\\productname", L"Caf\u00e9 \U0001F600 Panel"},  // names ignore case
        {L"\\StringFileInfo\\040904b0\\CompanyName", L"Example"},
        {L"\\StringFileInfo\\040904b0\\LegalCopyright", L"<absent>"},
        {L"\\StringFileInfo\\041904b0\\FileVersion", L"<absent>"},
    };
    for (const auto& [subBlock, expected] : cases) EXPECT_EQ(text(data, subBlock), expected) << subBlock.size();
}

TEST_F(FileVersionTest, TranslationListsLanguageAndCodePage) {
    auto data = block(install("app.exe", test_pe::peImage(test_pe::versionResource(1, 0, 0, 0, strings_))));
    ASSERT_FALSE(data.empty());
    WORD* pair = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&pair), &length));
    // This length is in bytes, unlike that of a text: one pair of two 2-byte values, language
    // first.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 0x04B0);
}

TEST_F(FileVersionTest, UnreadableFilesFailWithTheirOwnCodes) {
    std::string text = "just text, no image";
    test_pe::Bytes notImage(text.begin(), text.end());
    auto truncated = test_pe::peImage(test_pe::versionResource(1, 2, 3, 4));
    truncated.resize(0x200 + 0x50);  // cut inside the resource directory's data entry
    auto badMagic = test_pe::peImage(test_pe::versionResource(1, 2, 3, 4));
    // The DOS header takes the first 0x40 bytes and stays intact, so the damage is met only after
    // it.
    badMagic[0x40] = 'X';

    // install runs while the list is being built, so the files are in place before the first
    // query. plain.exe is an image with empty resource data, which is a different failure from a
    // broken image.
    const std::vector<std::pair<std::wstring, DWORD>> cases = {
        {L"C:\\App\\missing.exe", DWORD{ERROR_FILE_NOT_FOUND}},
        {L"C:\\NoSuchDir\\missing.exe", DWORD{ERROR_PATH_NOT_FOUND}},
        {install("text.exe", notImage), DWORD{ERROR_BAD_EXE_FORMAT}},
        {install("badmagic.exe", badMagic), DWORD{ERROR_BAD_EXE_FORMAT}},
        {install("truncated.exe", truncated), DWORD{ERROR_BAD_EXE_FORMAT}},
        {install("plain.exe", test_pe::peImage(test_pe::Bytes{})), DWORD{ERROR_RESOURCE_TYPE_NOT_FOUND}},
    };
    for (const auto& [path, code] : cases) EXPECT_EQ(sizeFailure(path), code) << path.size();
}

TEST_F(FileVersionTest, ShortBufferIsRefused) {
    auto path = install("app.exe", test_pe::peImage(test_pe::versionResource(1, 0, 0, 0)));
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    SetLastError(0);
    // The buffer really holds size bytes and only the number passed is one too small, so the
    // refusal must come from comparing it with the needed size.
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), handle, size - 1, data.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(FileVersionTest, ResourceThatIsNoVersionInfoIsRejected) {
    // The value is ordinary fixed file information and only the key of the root node is foreign.
    // The resource is therefore found, but its data is rejected, which gives another code than an
    // image without the resource.
    test_pe::Node other{L"SOMETHING_ELSE", test_pe::fixedFileInfo(1, 0, 0, 0), false, {}};
    EXPECT_EQ(sizeFailure(install("odd.exe", test_pe::peImage(test_pe::serialize(other)))),
              static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace
