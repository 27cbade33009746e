/*
 * Checks the Windows environment calls on top of the host's process environment: names that ignore
 * case, empty against missing values, size queries, expansion of %NAME% and the listing of all
 * variables. The helpers variable and expanded turn each call into a string, with markers for
 * failure. Changes affect the whole process, so the fixture removes its variables after each test.
 * A second fixture repeats some lookups as a 32-bit process.
 */
#include "platform/kernel/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// The value, or "<missing>" with the code when the call fails.
std::wstring variable(const wchar_t* name) {
    wchar_t buffer[256];
    SetLastError(ERROR_ACCESS_DENIED);  // a stale code from an earlier call
    DWORD length = GetEnvironmentVariableW(name, buffer, 256);
    // A length of zero means either an empty value or a missing variable. The call must clear the
    // stale code for an empty value, so a code that is still set means failure.
    if (length == 0 && GetLastError() != ERROR_SUCCESS) return L"<missing " + std::to_wstring(GetLastError()) + L">";
    return std::wstring(buffer, length);
}

std::wstring expanded(const wchar_t* text) {
    wchar_t buffer[512];
    DWORD needed = ExpandEnvironmentStringsW(text, buffer, 512);
    // The returned count includes the terminator, hence one less for the text.
    return needed ? std::wstring(buffer, needed - 1) : L"<failed>";
}

class EnvironmentTest : public MachineRootFixture {
protected:
    void TearDown() override {
        // A null value removes a variable, so nothing set here reaches a later test in the same
        // process.
        for (const wchar_t* name : {L"ZoTestVar", L"ZO_EMPTY", L"ZO_OTHER"}) SetEnvironmentVariableW(name, nullptr);
        MachineRootFixture::TearDown();
    }
};

}  // namespace

TEST_F(EnvironmentTest, NamesIgnoreCaseAndKeepTheCaseFirstGiven) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZoTestVar", L"one"));
    EXPECT_EQ(variable(L"ZOTESTVAR"), L"one");
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZOTESTVAR", L"two"));
    EXPECT_EQ(variable(L"zotestvar"), L"two");
    // The second assignment used capitals, yet the entry keeps the spelling of the first and only
    // the value changes.
    auto block = machine::environmentBlock();
    EXPECT_NE(std::find(block.begin(), block.end(), L"ZoTestVar=two"), block.end());
}

TEST_F(EnvironmentTest, EmptyValueIsFoundAndClearsAStaleLastError) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_EMPTY", L""));
    EXPECT_EQ(variable(L"ZO_EMPTY"), L"");
    // 203 is ERROR_ENVVAR_NOT_FOUND, which has replaced the stale code.
    EXPECT_EQ(variable(L"ZO_NEVER_SET"), L"<missing 203>");
}

TEST_F(EnvironmentTest, NullValueRemovesTheVariable) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_OTHER", L"x"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"zo_other", nullptr));
    EXPECT_EQ(variable(L"ZO_OTHER"), L"<missing 203>");
    EXPECT_EQ(std::getenv("ZO_OTHER"), nullptr);
}

TEST_F(EnvironmentTest, ChangesReachTheHostEnvironment) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_OTHER", L"caf\u00e9"));
    ASSERT_NE(std::getenv("ZO_OTHER"), nullptr);
    // The host holds values in UTF-8, where the last letter takes two bytes.
    EXPECT_STREQ(std::getenv("ZO_OTHER"), "caf\xC3\xA9");
}

TEST_F(EnvironmentTest, ShortBufferAsksForTheSizeWithTerminator) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_OTHER", L"12345"));
    wchar_t buffer[3];
    // Five characters and the terminator need 6. The same answer comes for a short buffer and for
    // none.
    EXPECT_EQ(GetEnvironmentVariableW(L"ZO_OTHER", buffer, 3), 6u);
    EXPECT_EQ(GetEnvironmentVariableW(L"ZO_OTHER", nullptr, 0), 6u);
}

TEST_F(EnvironmentTest, InvalidNamesAreRefused) {
    // "=" separates name and value in an entry, so a name cannot contain it.
    EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetEnvironmentVariableW(L"", L"x"));
}

TEST_F(EnvironmentTest, HostVariablesAreSeenAndWindowsOnesAreAdded) {
    EXPECT_EQ(variable(L"ZOLVANE_MACHINE_ROOT"), std::wstring(root_.wstring()));
    EXPECT_EQ(variable(L"SystemRoot"), L"C:\\Windows");
    EXPECT_EQ(variable(L"TEMP"), L"C:\\Windows\\TEMP");
    EXPECT_EQ(variable(L"ProgramW6432"), L"C:\\Program Files");
    EXPECT_EQ(variable(L"ProgramFiles"), L"C:\\Program Files");
}

TEST_F(EnvironmentTest, ExpandReplacesKnownNamesAndKeepsTheRest) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_OTHER", L"val"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_EMPTY", L""));
    // When a name is unknown, its closing percent sign can still open the next one. In
    // "%ZO_NEVER_SET%ZO_OTHER%" the first sign and name stay as text, then "%ZO_OTHER%" is
    // replaced by "val".
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"%ZO_OTHER%\\x", L"val\\x"},
        {L"%zo_other%%ZO_OTHER%", L"valval"},
        {L"a%ZO_EMPTY%b", L"ab"},
        {L"%ZO_NEVER_SET%", L"%ZO_NEVER_SET%"},
        {L"%ZO_NEVER_SET%ZO_OTHER%", L"%ZO_NEVER_SETval"},
        {L"100% sure", L"100% sure"},
        {L"%%", L"%%"},
        {L"%SystemRoot%\\System32", L"C:\\Windows\\System32"},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(expanded(text), result) << text;
}

TEST_F(EnvironmentTest, ExpandAnswersTheSizeWhenTheBufferIsShort) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_OTHER", L"value"));
    wchar_t buffer[2];
    // The text expands to "value!", 6 characters, and the terminator makes 7.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%ZO_OTHER%!", buffer, 2), 7u);
}

TEST_F(EnvironmentTest, StringsBlockListsEveryVariable) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_OTHER", L"in block"));
    LPWSTR block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    bool found = false;
    // The block is a run of terminated strings ended by an empty one, so each step skips the text
    // and its terminator.
    for (LPWSTR entry = block; *entry; entry += std::wcslen(entry) + 1)
        found |= std::wstring(entry) == L"ZO_OTHER=in block";
    EXPECT_TRUE(found);
    EXPECT_TRUE(FreeEnvironmentStringsW(block));
}

class Wow64MachineTest : public MachineRootFixture {
protected:
    // Runs the machine with a 32-bit process, where ProgramFiles and ProgramW6432 differ; in the
    // tests above both name the same directory.
    std::map<std::string, std::string> machineSettings() const override { return {{"process_bitness", "32"}}; }
};

TEST_F(Wow64MachineTest, ThirtyTwoBitProcessSeesTheX86ProgramFiles) {
    EXPECT_EQ(variable(L"ProgramFiles"), L"C:\\Program Files (x86)");
    EXPECT_EQ(variable(L"ProgramW6432"), L"C:\\Program Files");
    EXPECT_EQ(variable(L"PROCESSOR_ARCHITECTURE"), L"x86");
}
