/*
 * Sets, reads and removes environment variables and keeps an empty value apart from a missing one.
 * getEnv answers empty text for both, while findEnv answers nullopt for the missing one. Windows
 * reports a length of zero in either case, so only the last error tells them apart.
 */
#include "system/environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class EnvironmentTest : public MachineRootFixture {};

TEST_F(EnvironmentTest, SetValueReadsBackIncludingLongAndUtf8Values) {
    std::string longValue(1000, 'v');
    setEnv("ZO_TEXT_TEST_LONG", longValue);
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_LONG"), longValue);
    setEnv("ZO_TEXT_TEST_UTF8", "M\xc3\xbcller \xe2\x82\xac");
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_UTF8"), "M\xc3\xbcller \xe2\x82\xac");
    // With its terminator this value needs 256 characters, so a buffer of that size would be
    // exactly full.
    std::string exact(255, 'e');
    setEnv("ZO_TEXT_TEST_EXACT", exact);
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_EXACT"), exact);
}

TEST_F(EnvironmentTest, MissingVariableReadsAsEmptyText) { EXPECT_EQ(getEnv("ZO_TEXT_TEST_NEVER_SET"), ""); }

TEST_F(EnvironmentTest, EmptyValueReadsAsEmptyTextDespiteAStaleLastError) {
    setEnv("ZO_TEXT_TEST_EMPTY", "");
    // A successful read of an empty value need not reset the last error, so this old code could be
    // mistaken for a failure of the read.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_EMPTY"), "");
}

TEST_F(EnvironmentTest, EmptyValueIsFoundAndAMissingVariableIsNot) {
    setEnv("ZO_TEXT_TEST_EMPTY", "");
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(findEnv("ZO_TEXT_TEST_EMPTY"), std::optional<std::string>(""));
    setEnv("ZO_TEXT_TEST_SET", "v");
    EXPECT_EQ(findEnv("ZO_TEXT_TEST_SET"), std::optional<std::string>("v"));
    // A null value deletes the variable through the API itself, so this check does not depend on
    // unsetEnv.
    SetEnvironmentVariableW(L"ZO_TEXT_TEST_SET", nullptr);
    EXPECT_EQ(findEnv("ZO_TEXT_TEST_SET"), std::nullopt);
    EXPECT_EQ(findEnv("ZO_TEXT_TEST_NEVER_SET"), std::nullopt);
}

TEST_F(EnvironmentTest, FailureToSetNamesTheVariableButNeverShowsTheValue) {
    try {
        setEnv("ZO_TEXT=TEST", "s3cretValue");  // "=" inside a name is refused
        FAIL() << "a name with '=' was accepted";
    } catch (const std::runtime_error& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find("ZO_TEXT=TEST"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cretValue"), std::string::npos) << text;
    }
}

TEST_F(EnvironmentTest, RemovedVariableIsGoneAndRemovingAMissingOneIsNoFailure) {
    setEnv("ZO_TEXT_TEST_REMOVED", "value");
    unsetEnv("ZO_TEXT_TEST_REMOVED");
    // Zero is also the answer for an empty value; only the last error, read before another API
    // call can replace it, proves the variable is gone.
    EXPECT_EQ(GetEnvironmentVariableW(L"ZO_TEXT_TEST_REMOVED", nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    unsetEnv("ZO_TEXT_TEST_REMOVED");
}

}  // namespace
