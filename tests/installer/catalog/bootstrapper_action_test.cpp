// Bootstrapper actions of build descriptions: how an `action` element is read, and how its
// command runs through the machine's command interpreter.
#include "installer/catalog/bootstrapper_action.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "packages/macro_expansion.h"
#include "installer/catalog/build.h"
#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/tinybind.h"
#include "tests/support/logged_machine_fixture.h"
#include "tests/support/test_macros.h"

namespace {

using Bootstrapper::Action_ExecCmd;
using Bootstrapper::ActionOwners;

// A setting value that would run a second command if it were pasted into a command line.
std::string expandTestMacros(const std::string& text) {
    std::string result = text;
    for (const auto& [reference, value] : std::map<std::string, std::string>{
             {"[VALUE]", "a & echo INJECTED"}, {"[admin_password]", "hunter2"}, {"[QUOTED]", "say \"hi\""}}) {
        // Replaces each reference until none is left. The loop ends because no value contains its
        // own reference; a new entry whose value did would make it run forever.
        for (size_t at; (at = result.find(reference)) != std::string::npos;)
            result.replace(at, reference.size(), value);
    }
    return result;
}

// Gives the tests two ways to an action: read parses it from XML, command builds it directly.
// Every log level is captured because many expectations are about log lines.
class BootstrapperActionTest : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        captureEveryLevel();
    }

    ActionOwners read(const std::string& xml, const std::string& parentName = "core") {
        // Parse adds to what the document already holds and RootElement returns the first element,
        // so without Clear a second read in the same test would see the earlier text.
        document_.Clear();
        document_.Parse(xml.c_str());
        ActionOwners actions;
        Bootstrapper::readActions(actions, tinybind::Element(document_.RootElement()), parentName);
        return actions;
    }

    // Fills in only what the tests vary or look for in the log; stage, order, operation and
    // critical keep the defaults of Action_ExecCmd.
    Action_ExecCmd command(const std::string& execCmd, const std::string& arch = "") {
        Action_ExecCmd action;
        action.sequence = "prep";
        action.parentName = "core";
        action.execCmd = execCmd;
        action.arch = arch;
        return action;
    }

    TiXmlDocument document_;
};

// Which architecture is skipped depends on the machine: x64 is skipped on the 32-bit one described
// here, x86 on the 64-bit one of the base fixture.
class BootstrapperActionOn32BitWindows : public BootstrapperActionTest {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"native_architecture", "x86"}, {"process_bitness", "32"}};
    }
};

TEST_F(BootstrapperActionTest, ActionsAreReadInDocumentOrderWithTheirDefaults) {
    // The first action leaves out every optional attribute and so shows the defaults, while the
    // second sets each of them to something else. The package element between them must not take a
    // place in the list.
    ActionOwners actions = read(
        "<bootstrapper>"
        "<action sequence='post' exec-cmd='cmd.exe /c one'/>"
        "<package name='ignored'/>"
        "<action sequence='prep' stage='rollback' sequence-order='-7' operation='remove' critical='false' "
        "exec-cmd='two' arch='x64'/>"
        "</bootstrapper>",
        "quorl-17.5");
    ASSERT_EQ(actions.size(), 2u);
    const auto& first = *actions[0];
    EXPECT_EQ(first.sequence, "post");
    EXPECT_EQ(first.stage, "execute");
    EXPECT_EQ(first.sequenceOrder, 0);
    EXPECT_EQ(first.operation, "install");
    EXPECT_TRUE(first.critical);
    EXPECT_EQ(first.parentName, "quorl-17.5");
    // The cast to a reference throws if the element became another kind of action, which fails the
    // test at this point.
    const auto& second = dynamic_cast<const Action_ExecCmd&>(*actions[1]);
    EXPECT_EQ(second.stage, "rollback");
    EXPECT_EQ(second.sequenceOrder, -7);
    EXPECT_EQ(second.operation, "remove");
    EXPECT_FALSE(second.critical);
    EXPECT_EQ(second.execCmd, "two");
    EXPECT_EQ(second.arch, "x64");
    EXPECT_NE(logged().find(" add action sequence: prep, sequence_order:-7, operation:remove, stage:rollback, "
                            "exec_cmd:two"),
              std::string::npos);
}

TEST_F(BootstrapperActionTest, OnlyTheExactTextFalseMakesAnActionNonCritical) {
    // Anything that only resembles "false", even with another case or a trailing space, leaves the
    // action critical, so a misspelt value errs on the strict side.
    const std::pair<const char*, bool> cases[] = {{"false", false}, {"False", true}, {"FALSE", true}, {"0", true},
                                                  {"no", true},     {"", true},      {"false ", true}};
    for (const auto& [text, critical] : cases)
        EXPECT_EQ(
            read(std::string("<b><action sequence='prep' exec-cmd='x' critical='") + text + "'/></b>")[0]->critical,
            critical)
            << "'" << text << "'";
}

TEST_F(BootstrapperActionTest, BadElementsAreRefusedWhenRead) {
    // A missing attribute is reported as tinybind::err, while a sequence-order that cannot be used
    // is reported as error.
    EXPECT_THROW(read("<b><action exec-cmd='x'/></b>"), tinybind::err);
    EXPECT_THROW(read("<b><action sequence='prep'/></b>"), tinybind::err);
    // The last two values lie one step outside the range of a 32-bit int. The largest value that
    // fits, 2147483647, is accepted below, with a leading plus sign.
    for (const char* order : {"ten", "1.5", "2147483648", "-2147483649"})
        EXPECT_THROW(read(std::string("<b><action sequence='prep' exec-cmd='x' sequence-order='") + order + "'/></b>"),
                     error)
            << order;
    EXPECT_EQ(read("<b><action sequence='prep' exec-cmd='x' sequence-order='+2147483647'/></b>")[0]->sequenceOrder,
              2147483647);
}

TEST_F(BootstrapperActionTest, ExitCodeZeroIsSuccessAndTheOutputIsLogged) {
    EXPECT_TRUE(command("echo hello from prep").execute(noMacros()));
    const std::string log = logged();
    // The finishing line is checked in two pieces around the execution time, which differs from
    // run to run.
    EXPECT_NE(log.find(" Execute bootstrapper action: echo hello from prep"), std::string::npos) << log;
    EXPECT_NE(log.find("Bootstrapper has finished action (exec time: "), std::string::npos) << log;
    EXPECT_NE(log.find(" sec.): parent_name='core', sequence='prep', stage='execute', sequence_order='0', "
                       "operation='install', exec_cmd='echo hello from prep', m_arch='', output: hello from prep"),
              std::string::npos)
        << log;
    EXPECT_FALSE(command("exit 3").execute(noMacros()));
    EXPECT_FALSE(command("exit 3010").execute(noMacros())) << "only 0 counts for bootstrapper commands";
}

TEST_F(BootstrapperActionTest, ACommandThatCannotBeStartedIsAFailure) {
    // COMSPEC names the command interpreter; a path that does not exist makes the start itself
    // fail rather than the command.
    setEnv("COMSPEC", "C:\\Windows\\System32\\no-such-interpreter.exe");
    const bool result = command("echo never").execute(noMacros());
    // Passing nullptr deletes the variable, so the bad interpreter path does not outlast this one
    // command.
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
    EXPECT_FALSE(result);
    const std::string log = logged();
    EXPECT_NE(log.find("Bootstrapper action could not be run: parent_name='core'"), std::string::npos) << log;
    // The finishing line is logged even when nothing could be started, so by itself it does not
    // prove that a command ran.
    EXPECT_NE(log.find("Bootstrapper has finished action"), std::string::npos);
}

TEST_F(BootstrapperActionTest, ArchitectureX86IsSkippedOn64BitWindowsAsAFailure) {
    // A skipped action returns false just as a failed one does; only the log tells them apart. The
    // log is taken before the next commands run, so the missing "Execute" line belongs to this
    // action.
    EXPECT_FALSE(command("echo ran", "x86").execute(noMacros()));
    std::string log = logged();
    EXPECT_NE(log.find("Skip bootstrapper action: parent_name='core'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Execute bootstrapper action"), std::string::npos);
    EXPECT_TRUE(command("echo ran", "x64").execute(noMacros()));
    EXPECT_TRUE(command("echo ran", "X86").execute(noMacros())) << "only the exact text skips";
}

TEST_F(BootstrapperActionOn32BitWindows, ArchitectureX64IsSkippedOn32BitWindows) {
    EXPECT_FALSE(command("echo ran", "x64").execute(noMacros()));
    EXPECT_TRUE(command("echo ran", "x86").execute(noMacros()));
}

TEST_F(BootstrapperActionTest, SettingValuesStayOneArgumentAndPasswordsStayOutOfTheLog) {
    const TestMacros macros(expandTestMacros);
    const std::filesystem::path output = root_ / "echoed";
    // Pasted in unquoted, the value would give "echo a & echo INJECTED > file": the ampersand ends
    // the first command, and the file would hold just INJECTED. As one argument, the whole text
    // reaches the file.
    EXPECT_TRUE(command("echo [VALUE] > '" + output.string() + "'").execute(macros));
    std::ifstream in(output);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "a & echo INJECTED\n") << "the value ran as a second command";

    // The password appears once bare and once inside quotes, and neither form may reach the log.
    // The command "true" succeeds whatever its arguments are, so the result depends only on the
    // substitution.
    EXPECT_TRUE(command("true --password=[admin_password] PASSWORD='[admin_password]'").execute(macros));
    const std::string log = logged();
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;

    // A value that cannot be passed on fails the action instead of running an altered command, and
    // the message names the reference [QUOTED], not its value.
    EXPECT_FALSE(command("echo [QUOTED]").execute(macros)) << "a quote cannot be passed to the interpreter";
    EXPECT_NE(logged().find("The value of [QUOTED] cannot be passed to the command interpreter"), std::string::npos);
}

TEST_F(BootstrapperActionTest, CloneCopiesAndSubstituteReplacesWithoutRescanning) {
    Action_ExecCmd original = command("patch.cmd $MICROUPDATE_VERSION $MICROUPDATE_VERSION", "x64");
    original.critical = false;
    original.sequenceOrder = 4;
    auto copy = original.clone();
    // The replacement contains the searched text, so a search that looked at its own output again
    // would find it once more. Each of the two occurrences must gain exactly one "-2".
    copy->substitute("$MICROUPDATE_VERSION", "$MICROUPDATE_VERSION-2");
    const auto& clone = dynamic_cast<const Action_ExecCmd&>(*copy);
    EXPECT_EQ(clone.execCmd, "patch.cmd $MICROUPDATE_VERSION-2 $MICROUPDATE_VERSION-2");
    // The clone has its own command text; substituting in it leaves the original as it was.
    EXPECT_EQ(original.execCmd, "patch.cmd $MICROUPDATE_VERSION $MICROUPDATE_VERSION");
    EXPECT_EQ(clone.arch, "x64");
    EXPECT_FALSE(clone.critical);
    EXPECT_EQ(clone.sequenceOrder, 4);
    EXPECT_EQ(clone.parentName, "core");
}

TEST_F(BootstrapperActionTest, BuildKeepsItsActionsReadForTheRelease) {
    Build build(nullptr, "Windows-server", "Microsoft", "6.3", "x86_64", "", "", "build.inf3", "");
    document_.Parse(
        "<bootstrapper><action sequence='prep' exec-cmd='a'/><action sequence='post' exec-cmd='b'/>"
        "</bootstrapper>");
    // The parent name is handed in by the caller and ends up in the action, since the XML itself
    // does not carry it.
    build.readBootstrapperActions(tinybind::Element(document_.RootElement()), "quorl-17.5");
    ASSERT_EQ(build.getBootstrapperActions().size(), 2u);
    EXPECT_EQ(build.getBootstrapperActions()[1]->sequence, "post");
    EXPECT_EQ(build.getBootstrapperActions()[1]->parentName, "quorl-17.5");
    // listOf hands out plain pointers to the actions that the build owns, so they must not be used
    // once the build is gone.
    EXPECT_EQ(Bootstrapper::listOf(build.getBootstrapperActions()).at(0), build.getBootstrapperActions()[0].get());
}

}  // namespace
