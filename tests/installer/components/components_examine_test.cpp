/*
 * Files examinations into a pre and a post list by scope and component mode, runs the scripts of
 * the pre list and turns their exit codes into results. The fixture serves scripts under the
 * prefix that the entries carry and adds components to a manager. `ComponentsExamine` collects its
 * lists from that manager when it is constructed, so components, requests and build examinations
 * must be set before it. Exit code 0 leaves no result, 1 records a failure and 2 a critical one; a
 * script that cannot be started is recorded as a failure that is not critical.
 */
#include "installer/components/components_examine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/net/downloader.h"
#include "installer/net/file_fetcher.h"
#include "tests/installer/components/components_test_support.h"

namespace {

// Options come before the launcher here but after it in `ExamineEntry`, so the two are swapped on
// the way. The fixed prefix matches the directory that `script` serves from.
ExamineEntry entry(const std::string& scope, const std::string& name, const std::string& script = "check.sh",
                   const std::string& options = "", const std::string& launcher = "") {
    return ExamineEntry{scope, name, script, launcher, options, "product/1.0/"};
}

class ExamineTest : public ComponentsFixture {
protected:
    void SetUp() override {
        ComponentsFixture::SetUp();
        setLogThreshold(LogOutput::console, -1);
        release_ = makeRelease("quorl");
        build_ = makeBuild(release_, catalog_xml::buildDescription());
    }

    // A script of the update source, next to the build description.
    void script(const std::string& name, const std::string& body) {
        serve("product/1.0/" + name, "#!/bin/sh\n" + body + "\n");
        // Adds the owner's execute bit to the permissions the file already has, so that the script
        // can be started directly.
        std::filesystem::permissions(served_ / "product/1.0" / name, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }

    // A component requested for install (or in `mode`) with `examinations`.
    ZoComponentPtr component(const std::string& id, const std::vector<ExamineEntry>& examinations,
                             ComponentMode mode = kComponentModeInstall, bool request = true) {
        // The mode is not set by hand: `componentInMode` registers packages that make the state
        // check arrive at it. Without the request below, a component stays unselected whatever its
        // mode.
        ZoComponentPtr made = componentInMode(build_, id, mode);
        made->examinations = examinations;
        if (request) made->setRequest(REQ_INSTALL);
        manager_.nodes.push_back(made);
        return made;
    }

    // Joins name and context, as in "disk@core", so one comparison covers the order, the entry and
    // whom it was filed for.
    static std::vector<std::string> names(const std::vector<ExamineItem>& items) {
        std::vector<std::string> list;
        for (const ExamineItem& item : items) list.push_back(item.entry.name + "@" + item.context);
        return list;
    }

    ComponentManager manager_;
    ReleasePtr release_;
    BuildPtr build_;
};

TEST_F(ExamineTest, ScopesApplyToTheModes) {
    struct Case {
        std::string scope;
        int mode;
        std::string filed;  // "pre", "post" or ""
    };
    // Install scopes match mode 1 and upgrade scopes mode 2, while the "any" scopes also take 3
    // but not 4. A scope must match exactly: "pre" alone and the upper-case form are filed
    // nowhere.
    const std::vector<Case> cases = {
        {"pre_install", 1, "pre"},   {"pre_install", 2, ""},  {"pre_upgrade", 2, "pre"}, {"pre_upgrade", 3, ""},
        {"pre_any", 1, "pre"},       {"pre_any", 3, "pre"},   {"pre_any", 4, ""},        {"post_install", 1, "post"},
        {"post_upgrade", 2, "post"}, {"post_any", 2, "post"}, {"post_any", 4, ""},       {"pre", 1, ""},
        {"PRE_ANY", 1, ""},
    };
    FileFetcher fetcher = localFetcher();
    for (const Case& c : cases) {
        // A new object for each case starts with empty lists, since the manager holds no
        // components here.
        ComponentsExamine examine(manager_, fetcher);
        examine.add(entry(c.scope, "x"), c.mode, "ctx");
        // The pre list is looked at first, so an entry found in either list yields one word to
        // compare.
        const std::string filed = !examine.getPreList().empty() ? "pre" : !examine.getPostList().empty() ? "post" : "";
        EXPECT_EQ(filed, c.filed) << c.scope << " " << c.mode;
    }
}

TEST_F(ExamineTest, SelectedComponentsFileTheirOwnAndTheirBuildsOnce) {
    // Both selected components share this build, yet its two entries must appear once, with the
    // release name as their context.
    build_->setExaminations({entry("pre_any", "system"), entry("post_install", "report")});
    component("core", {entry("pre_install", "disk"), entry("pre_upgrade", "upgrade-only")});
    component("web", {entry("pre_install", "disk"), entry("pre_install", "disk", "check.sh", "--web")});
    // The last argument leaves out the request, so even a fitting scope is not filed.
    component("idle", {entry("pre_install", "not-requested")}, kComponentModeInstall, false);
    // This one is requested, but an up-to-date component has nothing to install, and "pre_any"
    // does not cover it.
    component("current", {entry("pre_any", "up-to-date")}, kComponentModeUp2date);
    logged();
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    // The build's entry comes first, then the components in manager order. Disk is kept for core
    // and for web because the contexts differ, while web's two disk entries give one item although
    // their options differ.
    EXPECT_EQ(names(examine.getPreList()), (std::vector<std::string>{"system@Release R1", "disk@core", "disk@web"}));
    EXPECT_EQ(names(examine.getPostList()), std::vector<std::string>{"report@Release R1"});
    EXPECT_NE(
        logged().find("Examination added: disk, context=web, script=product/1.0/check.sh, launcher=, options=--web\n"),
        std::string::npos);
}

TEST_F(ExamineTest, UpgradedComponentsFileUpgradeChecks) {
    component("core", {entry("pre_install", "fresh"), entry("pre_upgrade", "upgrade"), entry("pre_any", "any")},
              kComponentModeUpgrade);
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    // The install scope drops out in upgrade mode, and the remaining two keep the order in which
    // the component listed them.
    EXPECT_EQ(names(examine.getPreList()), (std::vector<std::string>{"upgrade@core", "any@core"}));
}

TEST_F(ExamineTest, ScriptsRunAndTheirExitCodesDecide) {
    script("pass.sh", "echo fine; exit 0");
    script("fail.sh", "echo looked; echo 'low disk\n  on C:' >&2; exit 1");
    script("stop.sh", "echo 'stop' >&2; exit 2");
    // The launcher receives the script's path as its first argument and the options as its second,
    // and passes both on to the shell.
    script("checks/run.sh", "exec sh \"$1\" \"$2\"");
    // Succeeds only when the option arrives unchanged. If it got lost on the way through the
    // launcher, a fourth result would appear below.
    script("checks/with-argument.sh", "[ \"$1\" = --quick ] && exit 0; echo \"got $1\" >&2; exit 1");
    // Five entries: two should pass, two fail by exit code, and checks/missing.sh is never served.
    component("core", {entry("pre_any", "passing", "pass.sh"), entry("pre_any", "failing", "fail.sh"),
                       entry("pre_any", "critical", "stop.sh"), entry("pre_any", "missing", "checks/missing.sh"),
                       entry("pre_any", "launched", "checks/with-argument.sh", "--quick", "checks/run.sh")});
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    logged();

    EXPECT_FALSE(examine.doPreExamine());
    const std::vector<ExamineResult>& results = examine.getResults();
    // Passing and launched leave no result. The remaining three keep the order of their entries.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].name, "failing");
    EXPECT_EQ(results[0].output, "looked\n");
    EXPECT_EQ(results[0].error, "low disk\n  on C:\n");
    EXPECT_FALSE(results[0].critical);
    EXPECT_EQ(results[1].name, "critical");
    EXPECT_TRUE(results[1].critical);
    EXPECT_EQ(results[2].name, "missing");
    EXPECT_FALSE(results[2].critical);
    // Searching backwards from position 0 tests for a prefix; the reason that follows the first
    // line is left open.
    EXPECT_EQ(results[2].error.rfind("Failed to launch the checking script 'missing.sh'.\n", 0), 0u)
        << results[2].error;
    const std::string log = logged();
    EXPECT_NE(log.find("Examination executed [\"" + (served_ / "product/1.0/pass.sh").string() +
                       "\" ] with code 0\n Output:\nfine\n\n Error:\n\n"),
              std::string::npos)
        << log;

    // Stop.sh exits with 2, which is enough to fail the critical check too.
    EXPECT_FALSE(examine.doPreExamineAndCheckForCriticalIssues());
    // The script's own indent before "on C:" is trimmed and replaced by the formatter's two
    // spaces. The standard output "looked" is not part of the text.
    const std::string formatted = ExamineResultFormatter().format(examine.getResults());
    EXPECT_EQ(formatted.rfind("failing\n  low disk\n  on C:\ncritical\n  stop\nmissing\n  Failed to launch the "
                              "checking script 'missing.sh'.\n  ",
                              0),
              0u)
        << formatted;
}

TEST_F(ExamineTest, BatchScriptsRunByTheirLinesAsOnWindows) {
    for (const char* name : {"disk-space.cmd", "system.cmd"}) {
        // Binary mode keeps the samples' bytes, line ends included, as they are when served.
        std::ifstream sample(kSampleSource / "quorl/17.5/checks" / name, std::ios::binary);
        serve(std::string("product/1.0/checks/") + name, std::string(std::istreambuf_iterator<char>(sample), {}));
    }
    // Writes one line to standard error and leaves with code 2, so it should be recorded as
    // critical.
    serve("product/1.0/checks/stop.bat", "@echo off\r\nrem no room\r\necho full >&2\r\nexit /b 2\r\n");
    component("core", {entry("pre_install", "disk space", "checks/disk-space.cmd"),
                       entry("pre_any", "system", "checks/system.cmd"), entry("pre_any", "stop", "checks/stop.bat")});
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);

    EXPECT_FALSE(examine.doPreExamine());
    // The two sample scripts pass, so stop is the single result.
    ASSERT_EQ(examine.getResults().size(), 1u);
    EXPECT_EQ(examine.getResults()[0].name, "stop");
    // Neither the blank before the redirection nor the carriage return of the script's line may
    // reach the captured text.
    EXPECT_EQ(examine.getResults()[0].error, "full\n");
    EXPECT_TRUE(examine.getResults()[0].critical);
}

TEST_F(ExamineTest, NonCriticalFailuresPassTheCriticalCheck) {
    script("fail.sh", "exit 1");
    component("core", {entry("pre_any", "failing", "fail.sh")});
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    // Exit code 1 does not block here, but the failure is still recorded, so a caller can show it.
    // The plain `doPreExamine` below answers no for the same script.
    EXPECT_TRUE(examine.doPreExamineAndCheckForCriticalIssues());
    EXPECT_EQ(examine.getResults().size(), 1u);
    EXPECT_FALSE(examine.doPreExamine());
}

TEST_F(ExamineTest, NothingToExamineAnswersYes) {
    // A post entry alone leaves the pre list empty, which is the case under test.
    component("core", {entry("post_any", "later")});
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    // The comparison below covers the whole log, so messages from setting up the lists must be
    // cleared first.
    logged();
    EXPECT_TRUE(examine.doPreExamine());
    EXPECT_TRUE(examine.doPreExamineAndCheckForCriticalIssues());
    EXPECT_EQ(logged(),
              "ComponentsExamine::doPreExamine: no components for examination\n"
              "ComponentsExamine::doPreExamineAndCheckForCriticalIssues: no components for examination\n");
}

TEST_F(ExamineTest, ScriptNamesReachTheInterpreterQuoted) {
    // Unquoted, the blanks and the ampersand would split this name into several words and
    // commands. It must run as one name and pass.
    script("two words & more.sh", "exit 0");
    // The Windows command interpreter expands %PATH% even inside quotes, so quoting cannot protect
    // this name and it is refused. The script would exit with 0, so a result for it shows that it
    // did not run.
    script("percent%PATH%.sh", "exit 0");
    component("core",
              {entry("pre_any", "spaced", "two words & more.sh"), entry("pre_any", "percent", "percent%PATH%.sh")});
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    EXPECT_FALSE(examine.doPreExamine());
    ASSERT_EQ(examine.getResults().size(), 1u);
    EXPECT_EQ(examine.getResults()[0].name, "percent");
    EXPECT_NE(examine.getResults()[0].error.find("cannot be given to the command interpreter"), std::string::npos);
}

TEST_F(ExamineTest, ScriptNamesStayInsideTheUpdateSource) {
    // The script leaves a marker file when it runs, which gives proof that does not depend on the
    // reported results.
    writeFile(root_ / "outside.sh", "#!/bin/sh\ntouch " + (root_ / "ran").string() + "\n");
    // It is made executable so that a missing permission cannot be what stops it.
    std::filesystem::permissions(root_ / "outside.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // From product/1.0/, three steps up lead one level above the served directory. /bin/true would
    // succeed if started and leave no result, so two results mean that both were refused.
    component("core", {entry("pre_any", "escaping", "../../../outside.sh"), entry("pre_any", "absolute", "/bin/true")});
    FileFetcher fetcher = localFetcher();
    ComponentsExamine examine(manager_, fetcher);
    EXPECT_FALSE(examine.doPreExamine());
    ASSERT_EQ(examine.getResults().size(), 2u);
    // The message gives the bare file name, without the path that was asked for.
    EXPECT_EQ(examine.getResults()[0].error.rfind("Failed to launch the checking script 'outside.sh'.\n", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(root_ / "ran"));
    // The check was not made: the log says so, not only the result.
    const std::string log = logged();
    EXPECT_NE(log.find("Examination escaping was not run: Failed to launch the checking script 'outside.sh'.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Examination absolute was not run: "), std::string::npos) << log;
}

TEST_F(ExamineTest, ScriptsOverPlainHttpAreNamedInAWarningBeforeTheyRun) {
    script("pass.sh", "exit 0");
    component("core", {entry("pre_any", "passing", "pass.sh")});
    // Unlike the local fetcher of the other tests, this one gets the script from the fixture's
    // HTTP server, which counts requests.
    FileFetcher fetcher = httpFetcher();
    ComponentsExamine examine(manager_, fetcher);
    logged();
    // The answer is ignored, since the log and the number of requests are what matter here.
    examine.doPreExamine();
    const std::string log = logged();
    const std::size_t warning = log.find(
        "Warning: the checking script product/1.0/pass.sh comes over an unencrypted connection without a "
        "checksum and runs with administrator rights.\n");
    ASSERT_NE(warning, std::string::npos) << log;
    // The warning has to stand before the line that reports the run.
    EXPECT_LT(warning, log.find("Examination executed"));
    // One request means that the script is not fetched again between the warning and the run.
    EXPECT_EQ(http().requestCount("/product/1.0/pass.sh"), 1);
}

TEST_F(ExamineTest, ScriptsOverHttpsNeedATrustedServer) {
    script("pass.sh", "exit 0");
    component("core", {entry("pre_any", "passing", "pass.sh")});
    // The certificates are made for this test and the fetcher is not told about them, so it has no
    // ground to trust the server.
    const testservers::TlsFiles tls = testservers::makeCertificates(root_ / "tls");
    // It serves the same directory, so the script does exist there and the connection is what
    // fails.
    testservers::HttpTestServer https(served_, root_ / "https", &tls);
    FileFetcher fetcher(https.url(), "C:\\target");
    ComponentsExamine examine(manager_, fetcher);
    logged();
    // Pass.sh would exit with 0, so a negative answer already shows that it was not run.
    EXPECT_FALSE(examine.doPreExamine());
    ASSERT_EQ(examine.getResults().size(), 1u);
    EXPECT_EQ(examine.getResults()[0].error.rfind("Failed to launch the checking script 'pass.sh'.\n", 0), 0u);
    const std::string log = logged();
    EXPECT_EQ(log.find("Examination executed"), std::string::npos) << log;
    // The warning is for plain HTTP; a refused HTTPS server must not trigger it.
    EXPECT_EQ(log.find("unencrypted"), std::string::npos);
}

TEST_F(ExamineTest, ResultsFormatAsNamesWithIndentedTrimmedErrorLines) {
    // The fields are name, output, error and the critical flag. Output and flag leave no trace in
    // the text, and a result without error lines shows its name alone.
    const std::vector<ExamineResult> results = {{"disk", "ignored output", "  first  \nsecond\n\tthird", false},
                                                {"quiet", "out", "", true}};
    EXPECT_EQ(ExamineResultFormatter().format(results), "disk\n  first\n  second\n  third\nquiet\n");
    EXPECT_EQ(ExamineResultFormatter().format({}), "");
}

TEST_F(ExamineTest, LocationsJoinThePrefixAndTheNames) {
    EXPECT_EQ(examineScriptLocation(entry("pre_any", "x", "checks/a.cmd")), "product/1.0/checks/a.cmd");
    // Without a launcher the location is empty, not the bare prefix, so callers can tell that
    // there is none.
    EXPECT_EQ(examineLauncherLocation(entry("pre_any", "x")), "");
    EXPECT_EQ(examineLauncherLocation(entry("pre_any", "x", "a", "", "run.exe")), "product/1.0/run.exe");
    // `TreeLoader` appends a slash to the description's directory, so an empty directory gives the
    // prefix "/". The location must then be "a.cmd", relative to the source, and not "/a.cmd".
    ExamineEntry atRoot{"pre_any", "x", "a.cmd", "", "", "/"};
    EXPECT_EQ(examineScriptLocation(atRoot), "a.cmd");
}

}  // namespace
