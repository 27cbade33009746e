/*
 * Exercises the error class: its text lines, its four codes (class, again, state, support), its
 * tags and the report built from them. Insertions extend the newest line, and text() prints from
 * newest to oldest, while messages() starts with the oldest. Catchers put lines on top with
 * addContext or pushMessage, and addFooter adds one at the bottom. The checked_pointer tests then
 * expect the same error type when a null pointer is dereferenced.
 */
#include "system/error.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include "system/build_constants.h"
#include "system/checked_pointer.h"
#include "system/translate.h"

namespace {

// The sentences come from the catalogue in force, whatever it is.
std::string sentence(const char* key) { return translate(key); }

TEST(ErrorTest, InsertionsAppendToTheNewestLine) {
    error e(2, 1, 1, 1);
    // The unsigned number is beyond the signed 32-bit range, so it would print as negative if it
    // were converted to int on the way.
    e << "value " << std::string("x") << '=' << -12 << ' ' << 4000000000u << ' ' << boost::format("%s/%d") % "a" % 7;
    EXPECT_EQ(e.text(), "value x=-12 4000000000 a/7\n");
}

// The four codes stand in the order of the error constructor; expectedAfterText is what report()
// adds behind the message line.
struct ReportCase {
    const char* rule;
    int cls, again, state, support;
    std::string expectedAfterText;
};

TEST(ErrorTest, ReportAddsTheSentencesOfItsCodesExceptForUserErrors) {
    // States 1, 2 and 3 select stable, unsure and broken, and support 1, 2 and 3 select none,
    // maybe and need. Again adds a sentence only for 2. State 0 drops its sentence but leaves the
    // line break, whereas codes out of range add nothing at all. Class 2 silences every code.
    const ReportCase cases[] = {
        {"user error: the text alone", 2, 1, 1, 1, ""},
        {"user error ignores every code", 2, 2, 3, 3, ""},
        {"lock held elsewhere", 4, 2, 1, 1,
         sentence("error_sys_stable") + "\n" + sentence("error_rep_again") + "\n" + sentence("error_supp_none")},
        {"system failure", 4, 1, 1, 2, sentence("error_sys_stable") + "\n" + sentence("error_supp_maybe")},
        {"internal, broken", 3, 1, 3, 3, sentence("error_sys_broken") + "\n" + sentence("error_supp_need")},
        {"unsure state", 5, 1, 2, 2, sentence("error_sys_unsure") + "\n" + sentence("error_supp_maybe")},
        {"state 0: no state sentence", 3, 1, 0, 3, "\n" + sentence("error_supp_need")},
        {"codes out of range add nothing", 9, 7, 4, -1, ""},
    };
    for (const ReportCase& c : cases) {
        error e(c.cls, c.again, c.state, c.support);
        e << "it failed";
        EXPECT_EQ(e.report(), "it failed\n" + c.expectedAfterText) << c.rule;
    }
    error defaultMade;
    defaultMade << "plain";
    EXPECT_EQ(defaultMade.report(), "plain\n");
}

// A code of 0 counts as unset. The error starts with 2, 0, 1, 0 and the context brings 5, 1, 3, 2,
// so again becomes 1 and support 2, while class 2 and state 1 stay.
TEST(ErrorTest, ContextIsPrintedFirstAndFillsOnlyUnsetCodes) {
    error e(2, 0, 1, 0);
    e << "first";
    e.addContext(5, 1, 3, 2) << "second";
    EXPECT_EQ(e.text(), "second\nfirst\n");
    EXPECT_EQ(e.getClass(), 2);
    EXPECT_EQ(e.getAgain(), 1);
    EXPECT_EQ(e.getState(), 1);
    EXPECT_EQ(e.getSupport(), 2);
}

TEST(ErrorTest, FooterAddsAnEmptyOldestLineWhileTextStillGoesToTheNewest) {
    error e;
    e << "first";
    // The footer also fills the codes a default error leaves unset, which is where the class name
    // "packages" comes from.
    e.addFooter(6, 1, 2, 3);
    e << " second";
    ASSERT_EQ(e.messages().size(), 2u);
    EXPECT_EQ(e.messages().front(), "");
    EXPECT_EQ(e.text(), "first second\n\n");
    EXPECT_EQ(e.className(), "packages");
}

TEST(ErrorTest, PushMessageStartsANewLineAndKeepsTheCodes) {
    error e(4, 1, 1, 2);
    e << "old";
    e.pushMessage() << "new";
    EXPECT_EQ(e.text(), "new\nold\n");
    EXPECT_EQ(e.getClass(), 4);
    EXPECT_EQ(e.getSupport(), 2);
}

TEST(ErrorTest, ClassNames) {
    // Numbers outside 1 to 6, negative ones included, must give the fallback name.
    const std::pair<int, const char*> cases[] = {{1, "repository"},     {2, "user"},           {3, "internal"},
                                                 {4, "system"},         {5, "dependencies"},   {6, "packages"},
                                                 {0, "e_class broken"}, {9, "e_class broken"}, {-1, "e_class broken"}};
    for (const auto& [cls, name] : cases) EXPECT_EQ(error(cls, 1, 1, 1).className(), name) << cls;
}

TEST(ErrorTest, TagsAreASetAndTravelWithCopies) {
    error e(2, 1, 1, 1);
    e.addTag(kTagNoReport);
    e.addTag(kTagNoReport);
    EXPECT_EQ(e.tags().size(), 1u);
    error copy = e;
    EXPECT_TRUE(copy.hasTag(kTagNoReport));
    EXPECT_FALSE(copy.hasTag(kTagNotLoggedAgain));
}

TEST(ErrorTest, RethrownErrorKeepsLinesAddedByTheCatcher) {
    try {
        try {
            throw error(4, 1, 1, 2) << "inner";
        } catch (error& e) {
            // The catch is by reference and the bare throw passes on the same object, so the added
            // line survives; a copy caught by value would lose it.
            e.addContext(0, 0, 0, 0) << "outer";
            throw;
        }
    } catch (const error& e) {
        EXPECT_EQ(e.text(), "outer\ninner\n");
    }
}

TEST(ErrorTest, InternalErrorNamesRevisionFileAndLine) {
    // The macro records the line on which it stands, so it has to stay directly below this one.
    const int line = __LINE__ + 1;
    const error e = ZO_INTERNAL_ERROR();
    EXPECT_EQ(e.text(), "An internal error occured in zol-vane, rev." + std::to_string(build::kRevision) + " " +
                            __FILE__ + ", line " + std::to_string(line) + "\n");
    EXPECT_EQ(e.getClass(), 3);
    EXPECT_EQ(e.getAgain(), 1);
    EXPECT_EQ(e.getState(), 1);
    EXPECT_EQ(e.getSupport(), 3);
}

TEST(CheckedPointerTest, DereferenceReturnsTheHeldPointer) {
    std::string text = "held";
    checked_pointer<std::string> pointer(&text);
    EXPECT_EQ(pointer->size(), 4u);
    // Comparing addresses proves that the held object itself is returned and not a copy.
    EXPECT_EQ(&*pointer, &text);
}

TEST(CheckedPointerTest, NullDereferenceRaisesTheNullPointerError) {
    checked_pointer<std::string> pointer;
    // Both operators are tried, since each has to check the pointer for itself.
    for (bool arrow : {true, false}) {
        try {
            if (arrow)
                (void)pointer->size();
            else
                (void)*pointer;
            ADD_FAILURE() << "no error raised";
        } catch (const error& e) {
            EXPECT_EQ(e.getClass(), 3);
            EXPECT_EQ(e.getState(), 0);
            EXPECT_EQ(e.getSupport(), 3);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // check.
            EXPECT_EQ(e.text().rfind("Try of use NULL pointer: ", 0), 0u) << e.text();
            EXPECT_NE(e.text().find("checked_pointer.h:"), std::string::npos) << e.text();
            // With state 0 the report must not claim that the system is stable.
            EXPECT_EQ(e.report().find(sentence("error_sys_stable")), std::string::npos);
        }
    }
}

}  // namespace
