// A package's "actions" element: how its children are read, how failures of critical and
// non-critical children are reported, and how a sequence ends.
#include "installer/engine/action_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/engine/program_actions.h"
#include "system/error.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/files.h"

namespace {

// Gives the tests a program whose effects can be read back: which children ran, in which order,
// and with which exit code. The journal shows the run from outside, the captured log shows what
// was reported.
class ActionSequenceTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The first argument is appended to the journal and the second becomes the exit code, 0
        // when it is missing. A command line of "two 42" thus adds the line "two" and ends with
        // 42.
        writeProgram("C:\\tools\\say.exe", "echo \"$1\" >> '" + (root_ / "journal").string() + "'; exit \"${2:-0}\"");
    }

    // An "execute" child that appends `word` to the journal and ends with `code`.
    static std::string step(const std::string& word, int code, const std::string& critical = "") {
        // The critical attribute is written when a value is passed; without it the child takes the
        // default, which counts as critical.
        return "<execute program='C:\\tools\\say.exe' command-line='" + word + " " + std::to_string(code) + "'" +
               (critical.empty() ? "" : " critical='" + critical + "'") + "/>";
    }

    std::string journal() { return testsupport::readFile(root_ / "journal"); }
};

TEST_F(ActionSequenceTest, EmptySequenceSucceedsWithoutALine) {
    auto sequence = action("<actions sequence='install'/>");
    ASSERT_NE(sequence, nullptr);
    // What reading the element may have logged is dropped here, so the empty text compared below
    // is about Perform alone.
    logged();
    EXPECT_EQ(sequence->Perform(), 0);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(dynamic_cast<ActionsSequence&>(*sequence).getSequence(), "install");
}

TEST_F(ActionSequenceTest, OnlyTheExactTextFalseMakesAChildNonCritical) {
    const std::pair<const char*, bool> cases[] = {{"false", false}, {"False", true}, {"0", true},
                                                  {"no", true},     {"", true},      {"FALSE", true}};
    for (const auto& [text, critical] : cases) {
        auto made = action(std::string("<sleep duration='0' critical='") + text + "'/>");
        EXPECT_EQ(made->isCritical(), critical) << "'" << text << "'";
    }
    EXPECT_TRUE(action("<sleep duration='0'/>")->isCritical());
}

TEST_F(ActionSequenceTest, NonCriticalFailureIsReportedWithItsCodeAndTheSequenceGoesOn) {
    auto sequence = action("<actions sequence='install'>" + step("one", 5, "false") + step("two", 0) + "</actions>");
    EXPECT_EQ(sequence->Perform(), 0);
    EXPECT_EQ(journal(), "one\ntwo\n");
    const std::string log = logged();
    // The same child is read once more to get its text as the log prints it: double quotes in
    // place of the single ones of the source, and a space before the closing slash.
    const std::string element = action(step("one", 5, "false"))->getElementText();
    EXPECT_EQ(element, "<execute program=\"C:\\tools\\say.exe\" command-line=\"one 5\" critical=\"false\" />");
    // The code appears in decimal and as eight hexadecimal digits, so 5 is 5(0x00000005) and 42
    // further down is 42(0x0000002a).
    EXPECT_NE(log.find("Action '" + element + "' failed with error 5(0x00000005)"), std::string::npos) << log;
    EXPECT_NE(ReportError::collected_log().find("failed with error 5(0x00000005)"), std::string::npos)
        << "the failure is kept for the error report";
}

TEST_F(ActionSequenceTest, CriticalFailureEndsTheSequenceWithItsCode) {
    auto sequence =
        action("<actions sequence='install'>" + step("one", 0) + step("two", 42) + step("three", 0) + "</actions>");
    EXPECT_EQ(sequence->Perform(), 42);
    // "three" is missing: the child after the critical failure is not started, while the failing
    // one has already written its word.
    EXPECT_EQ(journal(), "one\ntwo\n");
    EXPECT_NE(logged().find("failed with error 42(0x0000002a)"), std::string::npos);
}

TEST_F(ActionSequenceTest, AnExceptionCountsAsMinusOneAndIsLoggedWithTheAction) {
    const std::string longKey(300, 'k');  // longer than a key name may be: the key cannot be made
    const std::string write =
        "<write-registry-string root='HKLM' key='SOFTWARE\\" + longKey + "' value-name='v' value-data='d'/>";
    // The write child has no critical attribute, so its failure ends the sequence before "after"
    // can write to the journal.
    auto sequence = action("<actions sequence='install'>" + write + step("after", 0) + "</actions>");
    EXPECT_EQ(sequence->Perform(), -1);
    EXPECT_EQ(journal(), "");
    const std::string log = logged();
    const size_t exception = log.find("The parameter is incorrect. (Error code 87) at RegCreateKeyEx");
    EXPECT_NE(exception, std::string::npos) << log;
    // Both positions are taken in one captured text, which lets the last check prove the order:
    // the cause first, then the action that failed with -1, printed as 0xffffffff.
    const size_t failure =
        log.find("Action '" + action(write)->getElementText() + "' failed with error -1(0xffffffff)");
    EXPECT_NE(failure, std::string::npos) << log;
    EXPECT_LT(exception, failure);
}

TEST_F(ActionSequenceTest, DisplayNamesAreExpandedWhenReadAndShownBeforeEachChild) {
    package_.setProperty("PRODUCT", "Quorl");
    auto sequence = action(
        "<actions sequence='install'>"
        "<sleep duration='0' displayname='Configuring [PRODUCT]'/>"
        "<actions sequence='nested' displayname='Nested part'><sleep duration='0' displayname='Inner'/></actions>"
        "</actions>");
    // Changed after the read and before Perform: the old value in the output shows that the name
    // was expanded while the element was read.
    package_.setProperty("PRODUCT", "changed");
    setLogThreshold(LogOutput::capture, 0);
    EXPECT_EQ(sequence->Perform(), 0);
    // A nested sequence shows its own name before those of its children, so the names come out
    // depth first.
    EXPECT_EQ(logged(), "Configuring Quorl\nNested part\nInner\n");
}

TEST_F(ActionSequenceTest, UnknownChildMakesTheDescriptionUnreadable) {
    try {
        action("<actions sequence='install'><sleep duration='1'/><reboot now='yes'/></actions>");
        FAIL() << "read";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorInternal);
        EXPECT_EQ(failure.getSupport(), kSupportNeeded);
        EXPECT_EQ(failure.text(), "Unable to parse 'action' element reboot \n");
    }
    EXPECT_EQ(action("<reboot/>"), nullptr) << "the factory makes nothing of an unknown tag";
    EXPECT_EQ(action("<Sleep duration='1'/>"), nullptr) << "tags are compared with their case";
    // The sequence attribute is required; without it the XML binding throws its own error type
    // instead of the installer's.
    EXPECT_THROW(action("<actions/>"), tinybind::err);
}

TEST_F(ActionSequenceTest, FactoryMakesEveryKindOfTheVocabulary) {
    const char* const elements[] = {
        "<actions sequence='s'/>",
        "<execute program='p' command-line=''/>",
        "<install-exe-package command-line=''/>",
        "<install-msi-file msi-path='a.msi' command-line=''/>",
        "<install-msi-package command-line=''/>",
        "<remove-msi-package product-code='{0}'/>",
        "<service-control name='s' action='start'/>",
        "<write-registry-string root='HKLM' key='k' value-name='n' value-data='d'/>",
        "<write-registry-dword root='HKCU' key='k' value-name='n' value-data='1'/>",
        "<sleep duration='1'/>",
    };
    for (const char* element : elements) {
        auto made = action(element);
        ASSERT_NE(made, nullptr) << element;
        EXPECT_EQ(made->getElementText().substr(0, 4), std::string(element).substr(0, 4));
        // Addresses are compared: an action refers to the package it was made for and not to a
        // copy.
        EXPECT_EQ(&made->getPackage(), &package_);
    }
    EXPECT_NE(dynamic_cast<Action_Execute*>(action(elements[1]).get()), nullptr);
}

}  // namespace
