// The "execute" and "install-exe-package" actions with real child processes of the emulated
// machine: exit codes, log lines, working directory, architecture, masking, and expanded values
// that stay single arguments.
#include "installer/engine/program_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "packages/macro_expansion.h"
#include "installer/home/installer_home.h"
#include "system/process_runner.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/files.h"

namespace {

// Each test writes small shell scripts under Windows program names, feeds the action's XML through
// run() or action(), then checks both the returned number and the log text. The scripts stand in
// for installers, so what they print shows up in the log line's output field.
class ProgramActionsTest : public EngineFixture {
protected:
    // The script's status can carry only 8 bits, so the full exit code goes through the file named
    // by ZOLVANE_EXIT_CODE_FILE: 3010 would otherwise arrive as 3010 & 255 = 194.
    void SetUp() override {
        EngineFixture::SetUp();
        // Prints its arguments one per line in brackets, then ends with $EXIT_WITH (default 0).
        writeProgram("C:\\tools\\args.exe",
                     "for a in \"$@\"; do echo \"[$a]\"; done\n"
                     "code=${EXIT_WITH:-0}; echo $code > \"$ZOLVANE_EXIT_CODE_FILE\"; exit $((code & 255))");
    }

    // Gives the action's own result, which is not always the program's exit code: a program that
    // ends with 3010 gives 0 here.
    std::int32_t run(const std::string& xml) { return action(xml)->Perform(); }

    // Runs args.exe with `commandLine` and the exit code `code`.
    std::int32_t runArgs(const std::string& commandLine, unsigned code = 0, const std::string& more = "") {
        // commandLine lands inside a single-quoted XML attribute, so it may hold double quotes but
        // no bare single quote or ampersand. The text in more follows the closing quote directly
        // and must begin with a blank.
        writeProgram("C:\\tools\\exit.exe", "echo out; " + exitWith(code));
        if (code != 0)
            return run("<execute program='C:\\tools\\exit.exe' command-line='" + commandLine + "'" + more + "/>");
        // Only args.exe echoes its arguments; with a nonzero code exit.exe runs instead, prints
        // "out" and ignores them.
        return run("<execute program='C:\\tools\\args.exe' command-line='" + commandLine + "'" + more + "/>");
    }
};

// Overrides the emulated machine's settings so that both Windows and the installer process count
// as 32-bit.
class ProgramActionsOn32BitWindows : public ProgramActionsTest {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"native_architecture", "x86"}, {"process_bitness", "32"}};
    }
};

TEST_F(ProgramActionsTest, SuccessLogsTheActionLineWithTheOutput) {
    EXPECT_EQ(runArgs("one \"two words\""), 0);
    const std::string log = logged();
    EXPECT_NE(log.find("Package action: Execute, package: sample, exec time: "), std::string::npos) << log;
    // The line is matched in two pieces because the measured time stands between them. Attributes
    // left out of the XML are logged as empty, and the output shows that the quoted pair of words
    // arrived as one argument.
    EXPECT_NE(log.find(" sec. desc: program='C:\\tools\\args.exe', command-line='one \"two words\"', working-dir='', "
                       "context='', arch='', output='[one]\n[two words]\n'"),
              std::string::npos)
        << log;
}

// 3010 and 1641 are the Windows Installer codes for success with a reboot required or begun, so
// they become 0 and leave only a log line. Other nonzero codes come back unchanged and are logged
// in decimal and hexadecimal, 1603 as 0x00000643. Code 0 has no extra line, hence the null
// pointer.
TEST_F(ProgramActionsTest, ExitCodesFollowTheInstallerContract) {
    const struct {
        unsigned code;
        std::int32_t result;
        const char* line;
    } cases[] = {
        {0, 0, nullptr},
        {3010, 0, "Installation of package sample requests a reboot."},
        {1641, 0, "Installation of package sample requests a reboot."},
        {1, 1, "C:\\tools\\exit.exe /q failed with error 1(0x00000001). Output: out\n"},
        {1603, 1603, "C:\\tools\\exit.exe /q failed with error 1603(0x00000643). Output: out\n"},
    };
    for (const auto& c : cases) {
        writeProgram("C:\\tools\\exit.exe", "echo out; " + exitWith(c.code));
        EXPECT_EQ(run("<execute program='C:\\tools\\exit.exe' command-line='/q'/>"), c.result) << c.code;
        const std::string log = logged();
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << c.code << "\n" << log;
        }
        // The action line is expected for each code, failing ones included, in addition to the
        // error line.
        EXPECT_NE(log.find("Package action: Execute"), std::string::npos) << c.code;
    }
    EXPECT_NE(ReportError::collected_log().find("failed with error 1603(0x00000643)"), std::string::npos)
        << "failures reach the user and the error report";
}

TEST_F(ProgramActionsTest, StandardErrorFollowsTheOutputAfterAMarker) {
    writeProgram("C:\\tools\\noisy.exe", "echo to out; echo to err >&2");
    EXPECT_EQ(run("<execute program='C:\\tools\\noisy.exe' command-line=''/>"), 0);
    // The first newline is the program's own; the second belongs to the marker, which therefore
    // starts on a fresh line after a blank one.
    EXPECT_NE(logged().find("output='to out\n\nSTDERR:to err\n'"), std::string::npos);
}

TEST_F(ProgramActionsTest, WorkingDirectoryIsTheHomeDirectoryUnlessGiven) {
    setDefaultCommandDirectory(&getInstallerHomeDir);  // as the program's wiring does
    writeProgram("C:\\tools\\where.exe", "pwd");
    package_.setProperty("WORK", "C:\\work dir");
    // The directory has to exist before the action runs, since a process cannot be started in a
    // missing one.
    std::filesystem::create_directories(host("C:\\work dir"));
    EXPECT_EQ(run("<execute program='C:\\tools\\where.exe' command-line=''/>"), 0);
    EXPECT_NE(logged().find("output='" + host(getInstallerHomeDir()).string() + "\n'"), std::string::npos);
    EXPECT_EQ(run("<execute program='C:\\tools\\where.exe' command-line='' working-dir='[WORK]'/>"), 0);
    const std::string log = logged();
    // The log shows the working directory with [WORK] already expanded and as a Windows path,
    // whereas the script's pwd prints the matching host path.
    EXPECT_NE(log.find("working-dir='C:\\work dir'"), std::string::npos) << log;
    EXPECT_NE(log.find("output='" + host("C:\\work dir").string() + "\n'"), std::string::npos) << log;
}

TEST_F(ProgramActionsTest, ArchitectureX86IsSkippedOn64BitWindowsWithSuccess) {
    // Each run appends one line to a host file, so the file's content counts the runs; a skip
    // leaves it empty even though the action returns 0.
    writeProgram("C:\\tools\\mark.exe", "echo ran >> '" + (root_ / "ran").string() + "'");
    EXPECT_EQ(run("<execute program='C:\\tools\\mark.exe' command-line='' arch='x86'/>"), 0);
    EXPECT_NE(logged().find("Skip package action: Execute, package: sample, desc: program='C:\\tools\\mark.exe', "
                            "command-line='', working-dir='', context='', arch='x86'"),
              std::string::npos);
    EXPECT_EQ(testsupport::readFile(root_ / "ran"), "");
    // The comparison is case-sensitive: 'X86' is not taken for 'x86', so the program runs. With
    // the x64 run below that makes two lines in the file.
    EXPECT_EQ(run("<execute program='C:\\tools\\mark.exe' command-line='' arch='X86'/>"), 0);
    EXPECT_EQ(run("<execute program='C:\\tools\\mark.exe' command-line='' arch='x64' context='x64'/>"), 0);
    EXPECT_EQ(testsupport::readFile(root_ / "ran"), "ran\nran\n");
}

TEST_F(ProgramActionsOn32BitWindows, ArchitectureX64IsSkippedOn32BitWindows) {
    EXPECT_EQ(run("<execute program='C:\\tools\\args.exe' command-line='' arch='x64'/>"), 0);
    EXPECT_NE(logged().find("Skip package action: Execute"), std::string::npos);
    EXPECT_EQ(run("<execute program='C:\\tools\\args.exe' command-line='' arch='x86'/>"), 0);
    // The search is case-sensitive, so the earlier "Skip package action" line, with its small p,
    // cannot satisfy it.
    EXPECT_NE(logged().find("Package action: Execute"), std::string::npos);
}

TEST_F(ProgramActionsTest, ExpandedValuesStayOneArgumentAndReachNoInterpreter) {
    // The quotes inside the value would close a naively quoted argument and expose the ampersands,
    // so they have to be escaped when the command line is built.
    package_.setProperty("VALUE", "a b\" & echo INJECTED & \"c");
    // The trailing backslash is an edge case of Windows quoting: the blank in the path calls for
    // quotes, and a single backslash before the closing quote would escape it.
    package_.setProperty("DIR", "C:\\Program Files\\Quorl\\");
    package_.setProperty("TOOLS", "C:\\tools");
    EXPECT_EQ(run("<execute program='[TOOLS]\\args.exe' command-line='--value [VALUE] --dir=[DIR] &amp; echo x'/>"), 0);
    // Six arguments are expected. The template is split before or independently of its values, so
    // its own ampersand, echo and x arrive as three plain arguments.
    EXPECT_NE(logged().find("output='[--value]\n[a b\" & echo INJECTED & \"c]\n[--dir=C:\\Program Files\\Quorl\\]\n"
                            "[&]\n[echo]\n[x]\n'"),
              std::string::npos)
        << "a value is one argument, and no interpreter reads the template's operators";
}

TEST_F(ProgramActionsTest, PasswordsAreMaskedInSuccessAndFailureLines) {
    package_.setProperty("admin_password", "hunter2");
    package_.setProperty("SECRET", "s3cret");
    // Covers three shapes: an option with its value after an equals sign, a quoted assignment, and
    // a value that is an argument of its own.
    const std::string commandLine =
        "--user admin --password=[SECRET] PASSWORD=&apos;[SECRET]&apos; --pass [admin_password]";
    // The script does not print its arguments, so a password found in the log could only come from
    // the logged command line.
    writeProgram("C:\\tools\\exit.exe", exitWith(0));
    EXPECT_EQ(run("<execute program='C:\\tools\\exit.exe' command-line=\"" + commandLine + "\"/>"), 0);
    writeProgram("C:\\tools\\exit.exe", exitWith(2));
    EXPECT_EQ(run("<execute program='C:\\tools\\exit.exe' command-line=\"" + commandLine + "\"/>"), 2);
    const std::string log = logged();
    // Only the value is replaced by the asterisk; the option's name stays readable. The failure
    // line must show the same masked form after the program's path.
    EXPECT_NE(log.find("command-line='--user admin \"--password=*\" \"PASSWORD=*\" --pass *'"), std::string::npos)
        << log;
    EXPECT_NE(log.find("C:\\tools\\exit.exe --user admin \"--password=*\" \"PASSWORD=*\" --pass * failed with error 2"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(ReportError::collected_log().find("s3cret"), std::string::npos);
}

// A setting that is secret by its type or behaviour hides its value whatever its name: the
// run's macros' answer (MacroExpander::isSecret) counts beside the secret names.
TEST_F(ProgramActionsTest, SecretSettingsAreMaskedWhateverTheirNames) {
    // The first function expands macros and the second tells which names are secret. admin_login
    // is not among them, so its value root stays visible and shows that masking is selective.
    macros_.answer([](const std::string& text) { return text == "[admin_key]" ? std::string("k3yValue") : text; },
                   [](const std::string& name) { return name == "admin_key"; });
    package_.setProperty("admin_login", "root");
    writeProgram("C:\\tools\\exit.exe", exitWith(0));
    EXPECT_EQ(run("<execute program='C:\\tools\\exit.exe' command-line='--key [admin_key] --user [admin_login]'/>"), 0);
    const std::string log = logged();
    EXPECT_NE(log.find("command-line='--key * --user root'"), std::string::npos) << log;
    EXPECT_EQ(log.find("k3yValue"), std::string::npos) << log;
}

TEST_F(ProgramActionsTest, AProgramThatCannotBeStartedFailsTheAction) {
    auto missing = action(
        "<actions sequence='install'><execute program='C:\\tools\\none.exe' command-line=''/>"
        "</actions>");
    // There is no exit code when no process was started, so the action gives -1.
    EXPECT_EQ(missing->Perform(), -1);
    EXPECT_NE(logged().find("execute \"C:\\tools\\none.exe\""), std::string::npos);
}

TEST_F(ProgramActionsTest, ExeInstallerIsThePackagesFile) {
    writeProgram("C:\\packages\\mail-setup.exe", "echo \"installing $*\"; echo warning >&2; " + exitWith(3010));
    // This action has no program attribute: the package's file name decides what runs.
    package_.setFileName("C:\\packages\\mail-setup.exe");
    package_.setProperty("LEVEL", "full mode");
    EXPECT_EQ(run("<install-exe-package command-line='/quiet /level [LEVEL]'/>"), 0);
    std::string log = logged();
    EXPECT_NE(log.find("Installation of package sample requests a reboot."), std::string::npos) << log;
    EXPECT_NE(log.find("Package action: InstallExe, package: sample, exec time: "), std::string::npos);
    // LEVEL contains a blank, so it is logged in quotes as one argument; the script's $* joins its
    // arguments with blanks, which is why the output shows no quotes.
    EXPECT_NE(log.find(" sec. desc: file='C:\\packages\\mail-setup.exe', command-line='/quiet /level \"full mode\"', "
                       "output='installing /quiet /level full mode\n\nSTDERR:warning\n'"),
              std::string::npos)
        << log;

    writeProgram("C:\\packages\\mail-setup.exe", "echo broken; " + exitWith(5));
    // The command line may be left out altogether. The exit code 5 is returned as it is, with an
    // error text that names the package file.
    EXPECT_EQ(run("<install-exe-package/>"), 5);
    EXPECT_NE(logged().find("Unable to install exe package 'C:\\packages\\mail-setup.exe' with error 5(0x00000005). "
                            "Output: broken\n"),
              std::string::npos);
}

}  // namespace
