/*
 * Runs Regexp over pattern and text pairs and over the failures it must raise. A pattern is
 * compiled by the constructor, so a bad one raises there as an error object, while match only
 * raises for a null text. Expected results are checked through the error's class, again, state and
 * support codes and its translated text, which is why the fixture installs the translator before
 * each test.
 */
#include "system/regexp.h"

#include <gtest/gtest.h>

#include <optional>

#include "messages/messages.h"
#include "system/error.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class RegexpTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        // Must follow the base SetUp. The tests below compare message text, and
        // Messages::translate is what supplies it.
        setTranslator(&Messages::translate);
    }
};

struct MatchCase {
    std::string pattern;
    std::string text;
    bool matches;
};

TEST_F(RegexpTest, MatchesExtendedNewlineSensitiveCaseSensitivePatterns) {
    // Newlines split the text into lines: "^abc$" matches the second line of "first line\nabc",
    // while "a.c" does not match "a\nc" because the dot stops at a newline.
    const MatchCase cases[] = {
        {"^abc$", "abc", true},
        {"^abc$", "first line\nabc", true},
        {"^abc$", "abc\nlast line", true},
        {"^abc$", "abcd", false},
        {"b", "abc", true},  // not anchored
        {"ABC", "abc", false},
        {"abc", "ABC", false},
        {"a.c", "a\nc", false},
        {"^(ab)+c$", "ababc", true},
        {"^x{2,3}$", "xxx", true},
        {"^x{2,3}$", "xxxx", false},
        {"^[0-9]+$", "2015", true},
        {"^[0-9]+$", "", false},
        {"mail|panel", "control panel", true},
        {"", "anything", true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(Regexp(c.pattern).match(c.text), c.matches) << c.pattern << " ~ " << c.text;
}

std::optional<error> compileError(const std::string& pattern) {
    try {
        Regexp compiled(pattern);
    } catch (const error& failure) {
        return failure;
    }
    return std::nullopt;
}

TEST_F(RegexpTest, APatternThatDoesNotCompileRaisesNamingThePattern) {
    for (const std::string pattern : {"[a", "(a", "a{2"}) {
        std::optional<error> failure = compileError(pattern);
        ASSERT_TRUE(failure) << pattern;
        EXPECT_EQ(failure->getClass(), 0);
        EXPECT_EQ(failure->getAgain(), 1);
        EXPECT_EQ(failure->getState(), 1);
        EXPECT_EQ(failure->getSupport(), 2);
        std::string prefix = "Unable to compile the regular expression '" + pattern + "': ";
        std::string text = failure->text();
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        // The text must go on for at least two characters after the prefix, so a message ending at
        // the colon fails.
        EXPECT_GT(text.size(), prefix.size() + 1) << "the library's text is missing: " << text;
    }
}

TEST_F(RegexpTest, ANullTextIsAnInternalError) {
    try {
        Regexp("a").match(static_cast<const char*>(nullptr));
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 3);
        EXPECT_EQ(failure.getSupport(), 3);
        EXPECT_NE(failure.text().find("Internal installer error"), std::string::npos) << failure.text();
    }
}

TEST_F(RegexpTest, MatchAnyIsTrueWhenOnePatternMatches) {
    std::vector<Regexp> patterns{Regexp("^tmp"), Regexp("\\.bak$")};
    EXPECT_TRUE(Regexp::matchAny(patterns, "file.bak"));
    EXPECT_TRUE(Regexp::matchAny(patterns, "tmpfile"));
    EXPECT_FALSE(Regexp::matchAny(patterns, "file.txt"));
    // With no patterns there is nothing to match, so the answer is false even for an empty text.
    EXPECT_FALSE(Regexp::matchAny(std::vector<Regexp>{}, "anything"));
    EXPECT_FALSE(Regexp::matchAny(std::list<Regexp>{}, ""));
    EXPECT_TRUE(Regexp::matchAny(std::list<Regexp>{Regexp("x"), Regexp("y")}, "y"));
}

TEST_F(RegexpTest, CopiesShareOneBodyThatOutlivesTheOriginal) {
    std::optional<Regexp> original(std::in_place, "^a+$");
    Regexp copy = *original;
    EXPECT_TRUE(copy.sharesBodyWith(*original));
    EXPECT_FALSE(copy.sharesBodyWith(Regexp("^a+$")));
    // Destroying the original first shows that the copy keeps the shared compiled body alive.
    original.reset();
    EXPECT_TRUE(copy.match("aaa"));
    EXPECT_FALSE(copy.match("aab"));
}

}  // namespace
