// The self-upgrade with real programs: version 3.17.29 reads an update source that requires
// 3.17.30, downloads it from the loopback HTTP server or a local source, restarts into it, and
// the next start of 3.17.29 switches to the cached 3.17.30.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "system/acl_buffer.h"
#include "system/object_security.h"
#include "system/vsid.h"
#include "tests/installer/self_upgrade/self_upgrade_test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test starts real child programs and judges them by exit code, printed text, log and the
// files left in the home directory.
class SelfUpgradeRunTest : public SelfUpgradeFixture {
protected:
    // A catalogue requiring `version` with the attributes given, and the newer program below the
    // source as `binaryName` with its ".md5sum".
    void serveRequirement(const std::string& version, const std::string& attributes,
                          const fs::path& binary = newerProgram(),
                          const std::string& binaryName = "vondrelis_installer_3.17.30.exe") {
        // The attributes are pasted unchanged into the element, so callers pass complete
        // name="value" text or an empty string.
        serve("products.inf3", "<vendors><required_zolvane version=\"" + version + "\" binary_name=\"" + binaryName +
                                   "\" " + attributes + "/><vendor><products/></vendor></vendors>");
        fs::create_directories(served_ / "Vondrelis_Installer");
        fs::copy_file(binary, served_ / "Vondrelis_Installer" / binaryName, fs::copy_options::overwrite_existing);
        // The checksum is taken from the binary actually copied, so it matches even when a test
        // serves a different program under the 3.17.30 name.
        serve("Vondrelis_Installer/" + binaryName + ".md5sum", getFileMd5String(binary.string()) + "\n");
    }

    // The environment text goes before the quoted program path as NAME=value assignments. The
    // arguments stand outside those quotes, so a value with backslashes needs its own, as in
    // --target 'C:\Site'.
    std::string upgradeRun(const std::string& arguments, const std::string& environment = "") {
        Outcome outcome = run(environment + " '" + program("zolvane-self-upgrade-run").string() + "' " + arguments);
        code_ = outcome.code;
        return outcome.output;
    }

    // Runs 3.17.29 directly. The tests here give it no source, so a 3.17.30 answer can come only
    // from the cache.
    std::string start(const std::string& arguments) {
        Outcome outcome = run("'" + currentProgram().string() + "' " + arguments);
        code_ = outcome.code;
        return outcome.output;
    }

    // Exit code of the latest child, overwritten by upgradeRun and start; check it before starting
    // another one.
    int code_ = -1;
};

TEST_F(SelfUpgradeRunTest, ARunRestartsIntoTheRequiredInstallerAndTheNextStartSwitchesToIt) {
    // Without attributes the directory falls back to Vondrelis_Installer, which is where
    // serveRequirement puts the binary.
    serveRequirement("3.17.30", "");
    std::string output = upgradeRun("--source " + http().url() + " --version");
    EXPECT_EQ(code_, 0) << output;
    EXPECT_TRUE(contains(output, "Getting new version of Quorl Installer...")) << output;
    EXPECT_TRUE(contains(output, "Quorl Installer 3.17.30 (built on")) << output;
    // The element carries no md5, so the checksum has to come from the server, and one request is
    // enough.
    EXPECT_EQ(http().requestCount("/Vondrelis_Installer/vondrelis_installer_3.17.30.exe.md5sum"), 1);
    EXPECT_EQ(getFileMd5String(homeFile("vondrelis_installer_3.17.30.exe").string()),
              getFileMd5String(newerProgram().string()));
    // The cached installer is for Administrators and LocalSystem alone.
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(wstr(home_ + "\\vondrelis_installer_3.17.30.exe"), SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(dacl.findAceBySid(AccountSid::everyone().sid(), 0), -1);
    EXPECT_TRUE(sameSid(owner.sid(), AccountSid::administrators().sid()));

    // The next start of 3.17.29 hands its run to the cached 3.17.30, which stays where it is.
    output = start("--version");
    EXPECT_EQ(code_, 0) << output;
    EXPECT_TRUE(contains(output, "Quorl Installer 3.17.30 (built on")) << output;
    EXPECT_TRUE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));
    // Not with self-upgrade disabled, nor for the bare version answer.
    EXPECT_TRUE(contains(start("--disable-self-upgrade --version"), "Quorl Installer 3.17.29 (built on"));
    // The cache still holds 3.17.30 here, so a switch would print that version instead. The exact
    // comparison also rules out any extra output.
    EXPECT_EQ(start("--print-version-of-this-binary"), "3.17.29\n");
}

TEST_F(SelfUpgradeRunTest, TheRestartCarriesTheStateMasksThePasswordAndReleasesTheLock) {
    serveRequirement("3.17.30", "binary_directory=\"Vondrelis_Installer\"");
    // The source is a plain directory with a trailing slash, so this covers the local download as
    // well. The password is a distinctive word that the log is searched for below.
    std::string output = upgradeRun("--source " + served_.string() +
                                        "/ --target 'C:\\Site' --proxy-host 127.0.0.1 --proxy-port 9 --proxy-user u "
                                        "--proxy-password s3cret --debug",
                                    "ZOLVANE_TEST_RESTART=state ZOLVANE_TEST_WEB_SESSION=session42");
    // The new process ran the console wizard at the releases, which found no answer on its
    // closed input: its exit code is the run's.
    EXPECT_EQ(code_, 1) << output;
    EXPECT_TRUE(contains(output, "The input stream was closed")) << output;
    // The restarted process would report the lock as busy if the first one still held it.
    EXPECT_FALSE(contains(output, "busy")) << output;
    std::string log = logFile();
    EXPECT_TRUE(contains(log, "Quorl Installer 3.17.30 (built on")) << log;
    // The state follows in the order get_arguments_with_state builds it, with the interaction mode
    // last. Only the logged copy has the password replaced by an asterisk.
    EXPECT_TRUE(contains(log,
                         "--target C:\\Site --proxy-host 127.0.0.1 --proxy-port 9 --proxy-user u "
                         "--proxy-password * --disable-browser --set-user-interaction-mode textUI"))
        << log;
    // The log also holds the arguments quoted one by one, and that form needs the same masking.
    EXPECT_TRUE(contains(log, "'--proxy-password' '*'")) << log;
    EXPECT_FALSE(contains(log, "s3cret")) << log;
}

TEST_F(SelfUpgradeRunTest, ADownloadThatAnswersAnOlderVersionIsRefused) {
    // Serves 3.17.29 under the 3.17.30 name with a matching checksum, so only the version the
    // program answers can cause the refusal.
    serveRequirement("3.17.30", "", currentProgram());
    std::string output = upgradeRun("--source " + http().url() + " --version");
    EXPECT_EQ(code_, 1) << output;
    EXPECT_TRUE(contains(output, "The required version '3.17.30' was not found on the server.")) << output;
    EXPECT_TRUE(contains(output, "The version 3.17.29 that was downloaded is not suitable")) << output;
    EXPECT_FALSE(contains(output, "Quorl Installer 3.17.30")) << output;
}

TEST_F(SelfUpgradeRunTest, AWrongChecksumOnTheSourceStopsTheDownload) {
    // The served .md5sum file is correct, so the run fails only if the md5 attribute takes
    // precedence over it.
    serveRequirement("3.17.30", "md5=\"0123456789abcdef0123456789abcdef\"");
    std::string output = upgradeRun("--source " + http().url() + " --version");
    EXPECT_EQ(code_, 1) << output;
    EXPECT_TRUE(contains(output, "The required version '3.17.30' was not found on the server.")) << output;
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));
}

TEST_F(SelfUpgradeRunTest, AnInstallerNameThatLeavesItsDirectoryIsRefusedAndNothingIsWritten) {
    // The names climb to the parent, name a drive without a separator, and start at the root. No
    // binary is served, so the message must come from the name check and not from a failed
    // download.
    for (const std::string name : {"../outside.exe", "C:outside.exe", "/tmp/outside.exe"}) {
        serve("products.inf3", "<vendors><required_zolvane version=\"3.17.30\" binary_name=\"" + name +
                                   "\"/><vendor><products/></vendor></vendors>");
        std::string output = upgradeRun("--source " + http().url() + " --version");
        EXPECT_EQ(code_, 1) << name << output;
        EXPECT_TRUE(contains(output, "is not a file name")) << name << output;
    }
    // This is where "../outside.exe" would land if it were simply appended to the cache directory.
    EXPECT_FALSE(fs::exists(host(home_ + "\\..\\outside.exe")));
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));
}

TEST_F(SelfUpgradeRunTest, ACachedInstallerWithAWrongChecksumOrOpenToEveryoneIsRemovedAndNotRun) {
    // The program itself is intact and newer; the wrong checksum beside it is the only reason to
    // reject it.
    cache(newerProgram(), "3.17.30", "0123456789abcdef0123456789abcdef");
    std::string output = start("--version");
    EXPECT_TRUE(contains(output, "Quorl Installer 3.17.29 (built on")) << output << logFile();
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));

    // The previous start removed the cached file, so it has to be put back before its access
    // rights are changed.
    cache(newerProgram(), "3.17.30");
    const std::wstring path = wstr(home_ + "\\vondrelis_installer_3.17.30.exe");
    // The new entry is added to the existing list, so access for Everyone is the only difference
    // from an accepted file.
    AclBuffer dacl = getObjectDacl(path, SE_FILE_OBJECT);
    AceBuffer everyone = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, AccountSid::everyone().sid());
    dacl.addAces(&everyone, 1);
    setObjectDacl(path, SE_FILE_OBJECT, dacl.get());
    std::string why;
    // Asked before the start, because the start removes the file. The checksum passed is the right
    // one, which leaves the access rights as the cause.
    EXPECT_FALSE(SelfUpgrade::isTrustedCacheFile(cstr(path), getFileMd5String(newerProgram().string()), why)) << why;
    output = start("--version");
    EXPECT_TRUE(contains(output, "Quorl Installer 3.17.29 (built on")) << output << logFile();
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));
    EXPECT_TRUE(contains(logFile(), "could be changed by others than Administrators")) << logFile();
}

}  // namespace
