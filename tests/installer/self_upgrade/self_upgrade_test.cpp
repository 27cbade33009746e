/*
 * Exercises the self-upgrade step by step inside the test process: recording a catalogue's
 * requirement, choosing and checking a cached installer, probing its version and building the
 * restart arguments. Reading a catalogue through check fills a shared requirement record, which
 * cached_binary_name consults later, so the order of calls within a test matters.
 * switch_to_cached_version joins the steps: it picks a name, verifies checksum and access rights,
 * probes the version, and then starts the file or removes it. A successful start would end the
 * test process, so the cases here all stop short of one.
 */
#include "installer/self_upgrade/self_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/catalog/build_manager.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/options/source_url.h"
#include "system/acl_buffer.h"
#include "system/object_security.h"
#include "system/opsys.h"
#include "system/vsid.h"
#include "tests/installer/self_upgrade/self_upgrade_test_support.h"

namespace fs = std::filesystem;

namespace {

// Files are reached in two forms: homeFile gives a path for std::filesystem, while home_ with a
// backslash gives the Windows path that SelfUpgrade takes. Both name the same file.
class SelfUpgradeTest : public SelfUpgradeFixture {
protected:
    // Lets Everyone write `path` (a Windows path of this machine).
    static void letEveryoneWrite(const std::string& path) {
        // Extends the existing list instead of replacing it, so the entry for Everyone is the only
        // change a test makes.
        AclBuffer dacl = getObjectDacl(wstr(path), SE_FILE_OBJECT);
        AceBuffer everyone = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_WRITE, AccountSid::everyone().sid());
        dacl.addAces(&everyone, 1);
        setObjectDacl(wstr(path), SE_FILE_OBJECT, dacl.get());
    }

    static std::string upperCase(std::string text) {
        // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    // Only builds the Windows path for a version; it neither creates the file nor checks for it.
    std::string cached(const std::string& version) const { return home_ + "\\vondrelis_installer_" + version + ".exe"; }
};

TEST_F(SelfUpgradeTest, TheRequirementIsRecordedWithItsDefaults) {
    check("<component/>");
    EXPECT_EQ(SelfUpgrade::requiredInstaller().version, "");
    // 3.17.20 is older than the running 3.17.29, so it is recorded without interrupting the
    // reading.
    check("<required_installer version=\"3.17.20\"/>");
    // The reference follows the shared record, so the expectations after later check calls see the
    // new values without fetching it again.
    const SelfUpgrade::RequiredInstaller& required = SelfUpgrade::requiredInstaller();
    EXPECT_EQ(required.version, "3.17.20");
    EXPECT_EQ(required.binaryDirectory, "Vondrelis_Installer");
    EXPECT_EQ(required.binaryName, SelfUpgrade::default_binary_name());
    EXPECT_EQ(required.md5, "");
    // Without an element the record stays; an empty version empties the version alone.
    check("");
    EXPECT_EQ(required.version, "3.17.20");
    // Neither "other.exe" nor version 1 reaches the record: the empty version of required_zolvane
    // settles the matter, and the name returns to its default.
    check("<required_zolvane version=\"\" binary_name=\"other.exe\"/><required_installer version=\"1\"/>");
    EXPECT_EQ(required.version, "");
    EXPECT_EQ(required.binaryName, SelfUpgrade::default_binary_name());
    // A newer requirement interrupts the reading; an equal one does not.
    check("<required_zolvane version=\"3.17.29\"/>");
    // The exception comes after the record is filled; the four fields checked next are what an
    // upgrade has to work from.
    EXPECT_THROW(check("<required_zolvane version=\"3.17.30\" binary_directory=\"a/b\" binary_name=\"z.exe\" "
                       "md5=\"0123456789abcdef0123456789abcdef\"/>"),
                 SelfUpgrade::NeedSelfUpgrade);
    EXPECT_EQ(required.version, "3.17.30");
    EXPECT_EQ(required.binaryDirectory, "a/b");
    EXPECT_EQ(required.binaryName, "z.exe");
    EXPECT_EQ(required.md5, "0123456789abcdef0123456789abcdef");
    // With self-upgrade off, 3.17.31 is newer than the running version but only logs a message.
    // This comes last because the option stays off for later check calls.
    Options::instance().selfUpgrade = false;
    check("<required_zolvane version=\"3.17.31\"/>");
    EXPECT_TRUE(contains(logged(), "but won't upgrade self due --disable-self-upgrade"));
}

TEST_F(SelfUpgradeTest, NamesThatWouldLeaveTheirDirectoryAndVersionsThatAreNotNumbersAreRefused) {
    // The first four entries have a malformed version, the next six a name that is more than a
    // plain file name, and the last three a directory that climbs or is absolute. A nested
    // directory such as "a/b" is accepted in the test above, while a name such as "sub/x.exe" is
    // not.
    const std::string refused[] = {
        "version=\"3.17.30-1\"",
        "version=\"3.17.30/../../x\"",
        "version=\"x\"",
        "version=\"3..17\"",
        "version=\"3.17.30\" binary_name=\"../vondrelis_installer.exe\"",
        "version=\"3.17.30\" binary_name=\"sub/x.exe\"",
        "version=\"3.17.30\" binary_name=\"sub\\x.exe\"",
        "version=\"3.17.30\" binary_name=\"C:x.exe\"",
        "version=\"3.17.30\" binary_name=\"/x.exe\"",
        "version=\"3.17.30\" binary_name=\"..\"",
        "version=\"3.17.30\" binary_directory=\"../..\"",
        "version=\"3.17.30\" binary_directory=\"/srv\"",
        "version=\"3.17.30\" binary_directory=\"C:\\Windows\"",
    };
    for (const std::string& attributes : refused) {
        std::string text = errorText([&] { check("<required_zolvane " + attributes + "/>"); });
        EXPECT_TRUE(contains(text, "Unable to obtain the latest version of Quorl Installer: ")) << attributes << text;
        // A refused element must not leave its version behind, since a recorded version also
        // decides which cached name is chosen.
        EXPECT_EQ(SelfUpgrade::requiredInstaller().version, "") << attributes;
    }
}

TEST_F(SelfUpgradeTest, TheDefaultNameShortensTheVersionsOfLinuxFamilies) {
    // Debian keeps two version parts (6.0.10 gives 6.0) and CentOS one (6.5 gives 6), while SuSE
    // and Windows keep the whole version. i586 and i686 both become i386.
    const struct {
        const char* name;
        const char* vendor;
        const char* version;
        const char* arch;
        const char* expected;
    } cases[] = {
        {"Linux", "Debian", "7.8", "i686", "vondrelis_installer_Debian_7.8_i386.exe"},
        {"Linux", "Debian", "6.0.10", "x86_64", "vondrelis_installer_Debian_6.0_x86_64.exe"},
        {"Linux", "CentOS", "6.5", "i586", "vondrelis_installer_CentOS_6_i386.exe"},
        {"Linux", "SuSE", "11.3.1", "x86_64", "vondrelis_installer_SuSE_11.3.1_x86_64.exe"},
        {"Windows-server", "Microsoft", "6.3.1", "x86_64", "vondrelis_installer_Microsoft_6.3.1_x86_64.exe"},
    };
    for (const auto& c : cases) {
        Opsys::setNameOverride(c.name);
        Opsys::setVendorOverride(c.vendor);
        Opsys::setVersionOverride(c.version);
        Opsys::setArchOverride(c.arch);
        // Drops the platform detected for the previous case, so that the overrides just set take
        // effect.
        Opsys::forgetDetection();
        EXPECT_EQ(SelfUpgrade::default_binary_name(), c.expected);
    }
}

TEST_F(SelfUpgradeTest, TheCacheOffersTheNewestStrictlyNewerInstallerOrTheRequiredOne) {
    // With nothing cached, the answer is the name for the running version itself.
    EXPECT_EQ(SelfUpgrade::cached_binary_name(), "vondrelis_installer_3.17.29.exe");
    // The files hold only "x", so the choice rests on names. 3.17.31 beats 3.17.30, and 3.17.20 is
    // too old. 3.18 has only two parts, one name starts with a capital letter and one ends in
    // .md5sum, so these are passed over despite their higher numbers.
    for (const char* name :
         {"vondrelis_installer_3.17.20.exe", "vondrelis_installer_3.17.31.exe", "vondrelis_installer_3.17.30.exe",
          "vondrelis_installer_3.18.exe", "Vondrelis_installer_3.19.0.exe", "vondrelis_installer_3.19.0.exe.md5sum"})
        testsupport::writeFile(homeFile(name), "x");
    // A directory with a matching name and the highest version must not be offered either.
    fs::create_directories(homeFile("vondrelis_installer_3.20.0.exe"));
    EXPECT_EQ(SelfUpgrade::cached_binary_name(), "vondrelis_installer_3.17.31.exe");
    EXPECT_THROW(check("<required_zolvane version=\"3.17.40\"/>"), SelfUpgrade::NeedSelfUpgrade);
    // The required version wins over the cached 3.17.31 even though no 3.17.40 file exists yet, so
    // callers still have to check that the file is there.
    EXPECT_EQ(SelfUpgrade::cached_binary_name(), "vondrelis_installer_3.17.40.exe");
    // The directory ends in a backslash, so a file name can be appended directly.
    EXPECT_EQ(SelfUpgrade::cache_directory(), home_ + "\\");
}

TEST_F(SelfUpgradeTest, AChecksumFileGivesItsFirstLineAndAnEmptyOneIsAnError) {
    testsupport::writeFile(homeFile("a.md5sum"), "0123456789abcdef0123456789abcdef\nsecond line\n");
    EXPECT_EQ(SelfUpgrade::read_md5sum(home_ + "\\a.md5sum"), "0123456789abcdef0123456789abcdef");
    // The whole line is kept, including a file name after the digest, and a missing final newline
    // does no harm. Such a line later fails the exact comparison in isTrustedCacheFile.
    testsupport::writeFile(homeFile("b.md5sum"), "0123456789abcdef0123456789abcdef  installer.exe");
    EXPECT_EQ(SelfUpgrade::read_md5sum(home_ + "\\b.md5sum"), "0123456789abcdef0123456789abcdef  installer.exe");
    // The first line is empty although text follows; that gives the same error as an absent file.
    testsupport::writeFile(homeFile("c.md5sum"), "\nx");
    for (const char* name : {"c.md5sum", "absent.md5sum"})
        EXPECT_EQ(errorText([&] { SelfUpgrade::read_md5sum(home_ + "\\" + name); }),
                  "Unable to download the MD5 sum for the new Quorl Installer binary.\n");
}

TEST_F(SelfUpgradeTest, ACachedFileIsTrustedOnlyWithItsExactChecksumAndNoOtherWriter) {
    testsupport::writeFile(homeFile("i.exe"), "program");
    testsupport::writeFile(homeFile("i.exe.md5sum"), md5Hex("program"));
    const std::string path = home_ + "\\i.exe";
    std::string why;
    EXPECT_TRUE(SelfUpgrade::isTrustedCacheFile(path, md5Hex("program"), why)) << why;
    // An empty value, another file's digest, trailing text, upper case and a missing first
    // character are all refused: the comparison is exact and case-sensitive.
    for (const std::string& md5 : {std::string(), md5Hex("other"), md5Hex("program") + " i.exe",
                                   upperCase(md5Hex("program")), md5Hex("program").substr(1)})
        EXPECT_FALSE(SelfUpgrade::isTrustedCacheFile(path, md5, why)) << md5;

    // The program file is unchanged here. Its checksum file must be protected as well, because
    // whoever can rewrite it can make it match a different program.
    letEveryoneWrite(path + ".md5sum");
    EXPECT_FALSE(SelfUpgrade::isTrustedCacheFile(path, md5Hex("program"), why));
    EXPECT_TRUE(contains(why, "Everyone")) << why;
}

TEST_F(SelfUpgradeTest, TheVersionProbeRunsTheProgramWithOneArgument) {
    EXPECT_EQ(SelfUpgrade::probe_version(currentProgram().string()), "3.17.29");
    EXPECT_EQ(SelfUpgrade::probe_version(newerProgram().string()), "3.17.30");
    // This program exits with 0 but prints nothing, so a successful exit alone does not count as a
    // version.
    testsupport::writeFile(homeFile("silent.exe"), "#!/bin/sh\nexit 0\n");
    fs::permissions(homeFile("silent.exe"), fs::perms::owner_all, fs::perm_options::add);
    // A silent program and an absent one both give an empty string and a warning, not an
    // exception.
    for (const std::string& path : {home_ + "\\silent.exe", home_ + "\\absent.exe"}) {
        EXPECT_EQ(SelfUpgrade::probe_version(path), "");
        EXPECT_TRUE(contains(logged(), "Warning: unable to get version from ZO executable " + path));
    }
}

TEST_F(SelfUpgradeTest, TheRestartArgumentsCarryTheStateOfTheRun) {
    // The saved command line comes first in the result, so the options of the original start
    // survive and the state is appended after them.
    saveCommandLine(std::vector<std::string>{"C:\\run\\vondrelis_installer.exe", "--truncate-log"});
    ProxySettings proxy{"proxy.example", 3128, "user", "secret"};
    std::vector<std::string> expected = {"C:\\run\\vondrelis_installer.exe",
                                         "--truncate-log",
                                         "--source",
                                         "http://127.0.0.1:1/",
                                         "--target",
                                         "C:\\target",
                                         "--proxy-host",
                                         "proxy.example",
                                         "--proxy-port",
                                         "3128",
                                         "--proxy-user",
                                         "user",
                                         "--proxy-password",
                                         "secret",
                                         "--disable-browser",
                                         "--set-user-interaction-mode",
                                         "webUI"};
    // The null catalogue means that no selections are added. The password stands in clear here
    // because the new process needs its real value.
    EXPECT_EQ(
        SelfUpgrade::get_arguments_with_state("webUI", SourceUrl("http://127.0.0.1:1/"), "C:\\target", proxy, nullptr),
        expected);
    // A user without a host passes nothing of the proxy on.
    proxy.host.clear();
    auto arguments =
        SelfUpgrade::get_arguments_with_state("textUI", SourceUrl("http://127.0.0.1:1/"), "C:\\t", proxy, nullptr);
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--proxy-user"), 0);
    // The interaction mode stays last even when the proxy options are left out.
    EXPECT_EQ(arguments.back(), "textUI");
}

TEST_F(SelfUpgradeTest, TheRestartArgumentsNameTheProductOfEachSelectedReleaseUnlessItIsTheMainOne) {
    serve("products.inf3",
          "<vendors><vendor><products>"
          "<product id=\"panel\" name=\"Panel\" reference=\"panel.inf3\"/>"
          "<product id=\"web\" name=\"Web\" reference=\"web.inf3\"/>"
          "<product id=\"mail\" name=\"Mail\" reference=\"mail.inf3\"/>"
          "</products></vendor></vendors>");
    auto product = [](const std::string& id, const std::string& releases) {
        return "<product id=\"" + id + "\"><keypackages><keypackage>k</keypackage></keypackages>" + releases +
               "</product>";
    };
    // The build names the platform the release is for; the catalogue has to offer each release,
    // because findRelease's result is used below without a check.
    auto releaseOf = [](const std::string& id, const std::string& version) {
        return "<release id=\"" + id + "\" name=\"" + id + "\" version=\"" + version +
               "\" upgrade_allowed_from=\"1\"><build os_name=\"Windows-server\" os_vendor=\"Microsoft\" "
               "os_version=\"6.3\" os_arch=\"x86_64\" config=\"b.inf3\"/></release>";
    };
    serve("panel.inf3", product("panel", releaseOf("p1", "1") + releaseOf("p2", "2")));
    serve("web.inf3", product("web", releaseOf("w1", "1") + releaseOf("w2", "2")));
    serve("mail.inf3", product("mail", releaseOf("m1", "1")));
    FileFetcher fetcher(served_.string() + "/", "C:\\target");
    BuildManager catalogue(fetcher, "");
    // p2 is selected after the web releases on purpose: the result must follow the catalogue's
    // product order, not the order of selection.
    for (const char* id : {"p1", "w1", "w2", "p2", "m1"}) catalogue.findRelease(id)->setSelected(true);
    saveCommandLine(std::vector<std::string>{"installer"});
    auto arguments = SelfUpgrade::get_arguments_with_state("textUI", SourceUrl(served_.string() + "/"), "C:\\t",
                                                           ProxySettings(), &catalogue);
    // Skips five leading entries (program, --source and its value, --target and its value) and
    // three trailing ones (--disable-browser, the mode option and its value). The empty proxy
    // settings add nothing; a proxy host would shift these offsets.
    std::vector<std::string> selections(arguments.begin() + 5, arguments.end() - 3);
    // The panel releases come without a product option, and "web" is named once ahead of both its
    // releases.
    EXPECT_EQ(selections,
              (std::vector<std::string>{"--select-release-id", "p1", "--select-release-id", "p2", "--select-product-id",
                                        "web", "--select-release-id", "w1", "--select-release-id", "w2",
                                        "--select-product-id", "mail", "--select-release-id", "m1"}));
}

TEST_F(SelfUpgradeTest, AStartWithoutANewerTrustedInstallerInTheCacheGoesOn) {
    // Nothing cached; then an older one, which is removed; then one whose checksum is wrong or
    // that others may write, which is removed without being run.
    SelfUpgrade::switch_to_cached_version();
    // The file name only makes it a candidate. The probe's answer of 3.17.29 is not newer than the
    // running version, so the file is cleaned out.
    cache(currentProgram(), "3.17.31");  // claims a newer version, answers 3.17.29
    SelfUpgrade::switch_to_cached_version();
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.31.exe")));
    EXPECT_TRUE(contains(logged(), "DEBUG: SelfUpgrade: not execute from cache, clean it."));

    // This program really is newer, so the removal can come only from the checksum.
    cache(newerProgram(), "3.17.30", md5Hex("something else"));
    SelfUpgrade::switch_to_cached_version();
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));
    EXPECT_TRUE(contains(logged(), "is not run and is removed: its MD5 sum"));

    cache(newerProgram(), "3.17.30", " ");
    // An empty checksum file, which read_md5sum reports as an error, must lead to removal as well
    // and must not stop the start.
    testsupport::writeFile(homeFile("vondrelis_installer_3.17.30.exe.md5sum"), "");
    SelfUpgrade::switch_to_cached_version();
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));

    cache(newerProgram(), "3.17.30");
    // Only the access rights are wrong this time.
    letEveryoneWrite(cached("3.17.30"));
    SelfUpgrade::switch_to_cached_version();
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe")));
    // The checksum file goes with its program, so no stale one is left for a later download.
    EXPECT_FALSE(fs::exists(homeFile("vondrelis_installer_3.17.30.exe.md5sum")));
    EXPECT_TRUE(contains(logged(), "may be changed by"));
}

TEST_F(SelfUpgradeTest, AFailedStartOfTheCachedInstallerIsLoggedAndTheRunGoesOn) {
    // It answers the probe, then can no longer be run: its interpreter removes itself. (Taking its
    // execute bits would not do: a program's start makes an .exe runnable, as on Windows; the
    // start then succeeded and its exit ended the test's process as a pass.)
    const fs::path interpreter = root_ / "answers-once.sh";
    // The script deletes itself before it prints 3.17.99, so the first run answers the probe and
    // the second finds no interpreter.
    testsupport::writeFile(interpreter, "#!/bin/sh\nrm -f \"$0\"\necho 3.17.99\n");
    fs::permissions(interpreter, fs::perms::owner_all, fs::perm_options::add);
    // The cached file is nothing but a line naming that interpreter, so it cannot run once the
    // interpreter is gone.
    const std::string script = "#!" + interpreter.string() + "\n";
    const auto file = homeFile("vondrelis_installer_3.17.99.exe");
    testsupport::writeFile(file, script);
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    // The digest covers the exact script text with its newline, so the file passes the checksum
    // check and gets as far as the probe.
    testsupport::writeFile(file.string() + ".md5sum", md5Hex(script));
    // Returning from this call is itself part of the test, since a start that succeeded would not
    // come back.
    SelfUpgrade::switch_to_cached_version();
    std::string log = logged();
    // The first message shows that the probe was accepted and the switch decided; the second shows
    // that the start then failed.
    EXPECT_TRUE(contains(log, "DEBUG: SelfUpgrade: in cache is more recent, switch to it")) << log;
    EXPECT_TRUE(contains(log, "Warning: unable to execute version from ZO self-upgrade cache")) << log;
}

}  // namespace
