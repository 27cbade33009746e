#include "installer/options/rc_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/installer/options/options_test_support.h"

namespace {

using RcLineTest = OptionsFixture;

struct Setting {
    std::string name;
    std::string value;
};

// Every setting of `text`, in order.
std::vector<Setting> settingsOf(const std::string& text) {
    std::istringstream stream(text);
    std::vector<Setting> settings;
    Setting setting;
    while (parseRcLine(stream, setting.name, setting.value)) settings.push_back(setting);
    return settings;
}

error lineError(const std::string& line) {
    return OptionsFixture::errorOf([&] { settingsOf(line); });
}

TEST(RcLineSyntax, ReadsNameAndValueOfEachForm) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"TARGET=C:\\dir", "TARGET", "C:\\dir"},
        {"  TARGET \t=  C:\\dir   # comment", "TARGET", "C:\\dir"},
        {"TARGET=C:\\dir#comment", "TARGET", "C:\\dir"},
        {"SOURCE = \"a value  with # and blanks\"", "SOURCE", "a value  with # and blanks"},
        {"TARGET = \"C:\\\\Program Files\\\\x\"", "TARGET", "C:\\Program Files\\x"},
        {"TARGET = \"say \\\"hi\\\"\"", "TARGET", "say \"hi\""},
        {"NOTIFY_EMAIL = one  two   ", "NOTIFY_EMAIL", "one  two"},
        {"NOTIFY_EMAIL = a\"b c\"", "NOTIFY_EMAIL", "a\"b c\""},
        {"NOTIFY_EMAIL = \"a\"\"b\"", "NOTIFY_EMAIL", "ab"},
        {"NOTIFY_EMAIL = \"a b\" c", "NOTIFY_EMAIL", "a b c"},
        {"Name_2=x\r", "Name_2", "x"},
        {"K=\"\"", "K", ""},
    };
    for (const Case& c : cases) {
        std::vector<Setting> settings = settingsOf(c.line);
        ASSERT_EQ(settings.size(), 1u) << c.line;
        EXPECT_EQ(settings[0].name, c.name) << c.line;
        EXPECT_EQ(settings[0].value, c.value) << c.line;
    }
}

TEST(RcLineSyntax, SkipsEmptyBlankAndCommentLines) {
    std::vector<Setting> settings = settingsOf("\n   \n \t # note\n#TARGET=x\nDEBUG=yes\n\n");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].name, "DEBUG");
    EXPECT_EQ(settingsOf("").size(), 0u);
}

TEST_F(RcLineTest, LinesThatAreNoSettingRaiseTheirMessage) {
    struct Case {
        const char* line;
        std::string text;
        int cls;
    };
    const Case cases[] = {
        {"TARGET", filled("err_rc_line", {"TARGET"}), kErrorUser},
        {"TARGET  # only a name", filled("err_rc_line", {"TARGET  # only a name"}), kErrorUser},
        {"TARGET C:\\dir", filled("err_rc_eqsign", {"TARGET C:\\dir"}), kErrorUser},
        {"TARGET =  ", filled("err_rc_value", {"TARGET =  "}), kErrorUser},
        {"TARGET = # none", filled("err_rc_value", {"TARGET = # none"}), kErrorUser},
        {"1TARGET = x", translate("err_rc_param"), kErrorUser},
        {"=x", translate("err_rc_param"), kErrorUser},
        {"TARGET = \"open", translate("err_noquote_closed"), 0},
        {"TARGET = \"open\\\"", translate("err_noquote_closed"), 0},
        {"TARGET = \"open\\", translate("err_noquote_closed"), 0},
    };
    for (const Case& c : cases) {
        error raised = lineError(c.line);
        EXPECT_EQ(raised.text(), c.text + "\n") << c.line;
        EXPECT_EQ(raised.getClass(), c.cls) << c.line;
    }
}

TEST_F(RcLineTest, EnglishTextsOfTheLineErrors) {
    EXPECT_EQ(lineError("TARGET x").text(),
              "'TARGET x'.\nAn equal sign (=) is missing.\nAll lines should be in the format "
              "'parameter_name=parameter_value'.\n");
    EXPECT_EQ(lineError("T=\"x").text(), "A closing quotation mark was not found.\n");
}

TEST_F(RcLineTest, LineErrorOfAPasswordSettingDoesNotShowTheValue) {
    error raised = lineError("PROXY_PASSWORD s3cret");
    EXPECT_EQ(raised.text().find("s3cret"), std::string::npos) << raised.text();
    EXPECT_NE(raised.text().find("PROXY_PASSWORD"), std::string::npos);
}

TEST_F(RcLineTest, LineErrorShowsNothingAfterTheFirstEqualSignOfALineThatMentionsASecret) {
    // The name ends at a character that names cannot hold, so the secret word follows it.
    const char* const lines[] = {"PROXY-PASSWORD=s3cret", "proxy password=s3cret", "PROXY.PASSWD = s3cret",
                                 "proxy passwd s3cret", "PROXY_PWD # s3cret"};
    for (const char* line : lines) {
        error raised = lineError(line);
        EXPECT_EQ(raised.text().find("s3cret"), std::string::npos) << raised.text();
        EXPECT_NE(raised.text().find("*"), std::string::npos) << raised.text();
    }
}

TEST_F(RcLineTest, YesNoAcceptsOnlyFourExactWords) {
    EXPECT_TRUE(parseYesNo("DEBUG", "yes"));
    EXPECT_TRUE(parseYesNo("DEBUG", "YES"));
    EXPECT_FALSE(parseYesNo("DEBUG", "no"));
    EXPECT_FALSE(parseYesNo("DEBUG", "NO"));
    for (const char* value : {"Yes", "No", "true", "1", "", " yes"}) {
        error raised = errorOf([&] { parseYesNo("DEBUG", value); });
        EXPECT_EQ(raised.text(), filled("err_bool_val", {value, "DEBUG"}) + "\n") << value;
        EXPECT_EQ(raised.getClass(), kErrorUser);
        EXPECT_EQ(raised.getSupport(), 2);
    }
}

}  // namespace
