/*
 * Checks how the choice to send error reports is stored and read. The setters write text values
 * under one registry key, the getters turn them into a state or a product name, and
 * isFeedbackEnabled joins the stored choice with two switches held in the process, which tests
 * reset between rows. Reading and writing treat failure differently: a value that cannot be read
 * counts as undecided, while a failed write raises an error.
 */
#include "installer/error_report/feedback_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "system/error.h"
#include "system/registry.h"
#include "system/text.h"
#include "tests/installer/installer_fixture.h"

namespace {

const wchar_t* const kConfigKey = L"SOFTWARE\\Quorl\\KRV Config\\Config";

class FeedbackSettingsTest : public InstallerFixture {
protected:
    // An empty optional writes nothing and does not remove a value already there. Rows for an
    // absent value must therefore come before the rows that store one.
    static void store(const wchar_t* name, const std::optional<std::wstring>& text) {
        if (text) {
            ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, kConfigKey, name, *text), ERROR_SUCCESS);
        }
    }
    // Asks for REG_SZ, so a setter that stored another type would fail here. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    static std::wstring stored(const wchar_t* name) {
        std::wstring text;
        EXPECT_EQ(registry::lookup(HKEY_LOCAL_MACHINE, kConfigKey, name, text, REG_SZ), ERROR_SUCCESS) << name;
        return text;
    }
    // Makes every later registry access of this machine fail: the hive file becomes a directory.
    void breakRegistry() {
        // With a directory inside it, the path can neither be read as a file nor be replaced by
        // renaming a file onto it, so loading and saving both fail.
        std::filesystem::path hive = root_ / "registry" / "HKEY_LOCAL_MACHINE.reg";
        std::filesystem::remove(hive);
        std::filesystem::create_directories(hive / "broken");
    }
};

TEST_F(FeedbackSettingsTest, StateIsZeroOnlyForExactlyTrue) {
    struct Case {
        std::optional<std::wstring> value;
        int state;
    };
    // State 2 means no decision, 0 permission and 1 any other text. The comparison is exact:
    // another case or a trailing blank, as in "true ", counts as a refusal.
    const Case cases[] = {{std::nullopt, 2}, {L"true", 0}, {L"True", 1}, {L"TRUE", 1},
                          {L"false", 1},     {L"", 1},     {L"true ", 1}};
    for (const Case& c : cases) {
        store(L"SendFeedback", c.value);
        EXPECT_EQ(getSendFeedbackState(), c.state) << (c.value ? cstr(*c.value) : "absent");
        EXPECT_EQ(isFeedbackUnset(), c.state == 2);
    }
}

TEST_F(FeedbackSettingsTest, UnreadableValueCountsAsUndecided) {
    registry key(HKEY_LOCAL_MACHINE, kConfigKey, KEY_ALL_ACCESS, false);
    // The values exist but are numbers, not text. They are treated like absent ones, which gives
    // state 2 and the default product.
    key.set(L"SendFeedback", DWORD{1});
    key.set(L"SendFeedbackProduct", DWORD{6});
    EXPECT_EQ(getSendFeedbackState(), 2);
    EXPECT_EQ(getFeedbackProduct(), "panel");
}

TEST_F(FeedbackSettingsTest, EnabledNeedsTheBuildAndAnAllowingOrDefaultedChoice) {
    struct Case {
        std::optional<std::wstring> value;
        bool buildAllows;
        bool defaultOn;  // the non-interactive mode; console and web leave it off
        bool enabled;
    };
    // The build switch can veto everything. After that "true" is enough by itself, an absent value
    // needs the default to be on, and any other text refuses even then. The absent rows come first
    // because store() cannot take a value away again.
    const Case cases[] = {
        {std::nullopt, true, true, true}, {std::nullopt, true, false, false}, {std::nullopt, false, true, false},
        {L"true", true, false, true},     {L"true", true, true, true},        {L"true", false, true, false},
        {L"True", true, true, false},     {L"false", true, true, false},
    };
    for (const Case& c : cases) {
        resetFeedbackSwitches();
        store(L"SendFeedback", c.value);
        setFeedbackAllowed(c.buildAllows);
        if (c.defaultOn) setFeedbackDefaultOn();
        EXPECT_EQ(isFeedbackEnabled(), c.enabled)
            << (c.value ? cstr(*c.value) : "absent") << " build " << c.buildAllows << " default " << c.defaultOn;
    }
}

TEST_F(FeedbackSettingsTest, WritersStoreTheThreeValues) {
    setSendFeedback(true);
    EXPECT_EQ(stored(L"SendFeedback"), L"true");
    EXPECT_EQ(getSendFeedbackState(), 0);
    setSendFeedback(false);
    EXPECT_EQ(stored(L"SendFeedback"), L"false");
    setFeedbackProduct("hyk-sn");
    EXPECT_EQ(stored(L"SendFeedbackProduct"), L"hyk-sn");
    EXPECT_EQ(getFeedbackProduct(), "hyk-sn");
    setFeedbackGroupId("team 7");
    EXPECT_EQ(stored(L"SendFeedbackGroupId"), L"team 7");
}

TEST_F(FeedbackSettingsTest, EmptyOrAbsentProductReadsAsPanel) {
    // The absent case has to be read before the setter below creates the value.
    EXPECT_EQ(getFeedbackProduct(), "panel");
    setFeedbackProduct("");
    // The empty text is stored as it is; "panel" is put in its place on reading, not on writing.
    EXPECT_EQ(stored(L"SendFeedbackProduct"), L"");
    EXPECT_EQ(getFeedbackProduct(), "panel");
}

TEST_F(FeedbackSettingsTest, FailedWriteRaisesInsteadOfPassingForStored) {
    breakRegistry();
    EXPECT_THROW(setSendFeedback(true), error);
    EXPECT_THROW(setFeedbackProduct("hyk-sn"), error);
    EXPECT_THROW(setFeedbackGroupId("g"), error);
    // Written out as a try block because the class and the text of the error are examined, which
    // EXPECT_THROW does not allow. The text must name the value that could not be stored.
    try {
        setSendFeedback(false);
        ADD_FAILURE() << "a failed write passed for a stored one";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorSystem);
        EXPECT_NE(failure.text().find("SendFeedback"), std::string::npos) << failure.text();
    }
    // Reads of the broken store count as not decided.
    EXPECT_EQ(getSendFeedbackState(), 2);
    EXPECT_EQ(getFeedbackProduct(), "panel");
}

}  // namespace
