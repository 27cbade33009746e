/*
 * Checks the error report from collecting to arrival. ReportLog pieces and the details given to
 * ReportError build up in shared static state, compose_report turns them into one text with its
 * secrets masked, and send_report writes the sender program to disk and has it deliver the text to
 * a receiver run by the test. Because that state lasts as long as the process, ReportError::reset
 * stands for the start of a new run wherever one test plays several. Sending also depends on the
 * feedback settings in the registry and on the switches of the process, so these are set before
 * send_report is called.
 */
#include "installer/error_report/error_report.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <boost/format.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "packages/package.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/home/installer_home.h"
#include "installer/options/command_line_options.h"
#include "system/acl_buffer.h"
#include "system/build_constants.h"
#include "system/checked_mark.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/object_security.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/vsid.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/feedback_receiver.h"
#include "tests/support/files.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;

namespace {

using testsupport::FeedbackReceiver;
using testsupport::formField;
using testsupport::readFile;

const wchar_t* const kConfigKey = L"SOFTWARE\\Quorl\\KRV Config\\Config";
// Spelled out in full rather than put together from the build constants, so a change to a constant
// or to the layout shows up here. The two blanks before the 4 are the padding that __DATE__ gives
// to a day of one digit.
const char* const kIdentification = "Zolvane 3.17.29 (built on Aug  4 2015 14:44:38 svn rev. 343808)";

// Every test starts with a saved command line that carries two secrets, a proxy password and a
// password inside a URL, and with the installer's identification already set. The report tests
// rely on both.
class ErrorReportTest : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();  // silent console: level 0 pieces would clutter the test output
        saveCommandLine({"C:\\Installer\\vondrelis_installer.exe", "--proxy-password", "s3cret", "--source",
                         "https://user:pw@updates.example/"});
        ReportError::set_installer_info(build::kVersion, build::kBuildStamp, build::kRevision);
    }

    // ASSERT_EQ leaves just this helper when it fails, not the test that called it, and it can be
    // used here because the helper returns void.
    static void storeSetting(const wchar_t* name, const std::wstring& text) {
        ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, kConfigKey, name, text), ERROR_SUCCESS);
    }
    // The run of a non-interactive mode whose build permits feedback, with "SendFeedback" "true".
    static void enableFeedback() {
        storeSetting(L"SendFeedback", L"true");
        setFeedbackAllowed(true);
        setFeedbackDefaultOn();
    }
    // The installer names the sender by a Windows path; the tests look at the same file through
    // its path on the host.
    fs::path senderOnDisk() const { return host(getInstallerHomeDir() + "\\send-error-report.exe"); }

    // Starts a receiver trusted through a CA of its own and points the sender at it.
    FeedbackReceiver& startReceiver() {
        // The receiver exists before the variables are set because one of them carries its
        // address. Calling this a second time would destroy the first receiver and leave earlier
        // references to it dangling.
        fs::path work = root_ / "receiver";
        testservers::TlsFiles tls = testservers::makeCertificates(work / "tls");
        receiver_.emplace(work, tls);
        setEnv("ZOLVANE_FEEDBACK_URL_FOR_TESTS", receiver_->url());
        setEnv("ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS", tls.caCertificate.string());
        return *receiver_;
    }

    // Stays empty in the tests that send nothing, so those start no server.
    std::optional<FeedbackReceiver> receiver_;
};

// --- Collecting ------------------------------------------------------------------------------------

TEST_F(ErrorReportTest, ReportLogCollectsEveryLevelButLogsOnlyNonNegativeOnes) {
    struct Case {
        int level;
        bool inNotifyBuffer;  // the buffer of levels 0 and 1
    };
    // Level 3 is collected for the report but does not reach the notify buffer, and level -1 goes
    // into the report alone. That makes -1 the level for details that belong in a report but not
    // in the log.
    const Case cases[] = {{0, true}, {1, true}, {3, false}, {-1, false}};
    for (const Case& c : cases) {
        // Both the log and the collected text are emptied in each round, because the collected
        // text is compared for equality and must hold this round's piece alone.
        resetLogState();
        setLogThreshold(LogOutput::console, -1);
        ReportError::reset();
        std::string text = "piece at " + std::to_string(c.level);
        ReportLog(c.level).write(text);
        EXPECT_EQ(ReportError::collected_log(), text);
        EXPECT_EQ(getNotifyBufferText().find(text) != std::string::npos, c.inNotifyBuffer) << c.level;
    }
}

TEST_F(ErrorReportTest, ReportLogInsertersFormatAsAStreamAndSkipEmptyPieces) {
    Package package("php", "8.1.2");
    // The pieces join without separators: endl adds "\n", the empty string adds nothing, and so
    // the blank follows "done!" directly. A package is written as its toString text.
    ReportLog(-1) << "count=" << 42 << std::endl << boost::format("%s!") % "done" << std::string() << " " << package;
    EXPECT_EQ(ReportError::collected_log(), "count=42\ndone! " + package.toString());
}

TEST_F(ErrorReportTest, ReportHoldsMessageIdentificationMaskedCommandLineAndCollectedLog) {
    ReportError::set_source_url("https://user:pw@updates.example/quorl/");
    ReportError::set_to_install("==== Releases ======================\nrel\n");
    ReportError::set_packages("[I] php-8.1\n");
    ReportLog(-1) << "ERROR: \nboom\n";
    // The two lists are treated differently: set_to_install brings its own heading, while the
    // heading above the packages and the closing line are added by compose_report. Each command
    // line argument is followed by a blank, the last one too, hence the blank before the line
    // break. In URLs the user name stays and just the password is masked.
    EXPECT_EQ(ReportError::compose_report("Installation failed"),
              std::string("Installation failed\n") + kIdentification +
                  "\n"
                  "Command line: C:\\Installer\\vondrelis_installer.exe --proxy-password * --source "
                  "https://user:*@updates.example/ \n"
                  "Source URL:   https://user:*@updates.example/quorl/\n"
                  "==== Releases ======================\nrel\n"
                  "==== Packages ======================\n[I] php-8.1\n"
                  "====================================\n\n"
                  "ERROR: \nboom\n");
}

TEST_F(ErrorReportTest, ProductVersionIsKeptOnlyForTheProductTheSettingsName) {
    struct Case {
        const wchar_t* feedbackProduct;  // null: absent ("panel")
        const char* productId;
        bool kept;
    };
    // "hyk-sn" stands for the product "hyk" and "hyk-mn" for "hykmn", while "qzt-sn" does not
    // stand for "qzt". The match is therefore a fixed assignment and not a matter of cutting off
    // the suffix.
    const Case cases[] = {
        {nullptr, "panel", true},    {L"panel", "panel", true}, {L"hyk-sn", "hyk", true}, {L"hyk-mn", "hykmn", true},
        {L"hyk-sn", "panel", false}, {L"hyk-mn", "hyk", false}, {nullptr, "hyk", false},  {L"qzt-sn", "qzt", false},
    };
    for (const Case& c : cases) {
        // Drops the version kept by the row before; otherwise a row that expects none could see
        // the old one.
        ReportError::reset();
        if (c.feedbackProduct) storeSetting(L"SendFeedbackProduct", c.feedbackProduct);
        ReportError::set_product_version(c.productId, "17.8.11");
        EXPECT_EQ(ReportError::product_version(), c.kept ? "17.8.11" : "") << c.productId;
    }
}

// --- Writing the sender ------------------------------------------------------------------------------

TEST_F(ErrorReportTest, SenderIsWrittenOnceAsAnExecutableCopyOfTheBuiltProgram) {
    std::string path = ReportError::write_utility();
    EXPECT_EQ(path, getInstallerHomeDir() + "\\send-error-report.exe");
    ASSERT_TRUE(fs::is_regular_file(senderOnDisk()));
    // Compared byte for byte with the built program, so a shortened or converted copy fails.
    EXPECT_EQ(readFile(senderOnDisk()), readFile(ZOLVANE_BIN_DIR "/send-error-report-for-tests"));
    EXPECT_EQ(fs::status(senderOnDisk()).permissions() & fs::perms::mask, fs::perms(0755));

    // Later calls of the same process leave the file as it is now.
    std::ofstream(senderOnDisk(), std::ios::trunc) << "changed";
    // Within one process the second call returns the path without looking at the file again. After
    // a reset the file is examined, which the next test relies on.
    EXPECT_EQ(ReportError::write_utility(), path);
    EXPECT_EQ(readFile(senderOnDisk()), "changed");
    // Nothing but the sender is left beside it.
    int entries = 0;
    // Counts everything in the directory except the sender, so a temporary file left over from
    // writing would make the count nonzero.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(senderOnDisk().parent_path()))
        entries += entry.path().filename() == "send-error-report.exe" ? 0 : 1;
    EXPECT_EQ(entries, 0);
}

// A later run keeps the sender a run before it wrote, but writes it again as soon as anything
// about it differs from a fresh write.
TEST_F(ErrorReportTest, SenderInPlaceIsKeptAndAnyOtherIsWrittenAgain) {
    // The tests below compare against these bytes, and some of the changes are made from them.
    const std::string built = readFile(ZOLVANE_BIN_DIR "/send-error-report-for-tests");
    const fs::path elsewhere = root_ / "elsewhere.exe";
    struct Case {
        const char* name;
        std::function<void(const fs::path& sender)> change;
        bool kept;
    };
    // Each row changes one property of a freshly written sender and says whether the next run may
    // keep it. The rows cover the content, the size, the mode, the number of names, the kind of
    // file, the stored mark and the access list, so a check dropped from the sender's code fails
    // the row named after it.
    const Case cases[] = {
        {"as written", [](const fs::path&) {}, true},
        {"a byte changed",
         [&](const fs::path& sender) {
             std::string bytes = built;
             // Flipping one bit in the middle keeps the size and both ends as they were, so
             // nothing but a look at the content can tell the difference.
             bytes[bytes.size() / 2] ^= 1;
             std::ofstream(sender, std::ios::binary | std::ios::trunc) << bytes;
         },
         false},
        {"a byte short",
         [&](const fs::path& sender) { std::ofstream(sender, std::ios::binary | std::ios::trunc) << built.substr(1); },
         false},
        {"a byte more", [](const fs::path& sender) { std::ofstream(sender, std::ios::binary | std::ios::app) << "x"; },
         false},
        {"not executable",
         [](const fs::path& sender) { fs::permissions(sender, fs::perms(0644), fs::perm_options::replace); }, false},
        {"a second name", [&](const fs::path& sender) { fs::create_hard_link(sender, elsewhere); }, false},
        {"a link to a copy",
         [&](const fs::path& sender) {
             // The link leads to a copy with the right bytes. Whoever reads through the link sees
             // a perfect sender, so it has to be the link itself that causes the new write.
             fs::copy_file(sender, elsewhere);
             fs::remove(sender);
             fs::create_symlink(elsewhere, sender);
         },
         false},
        {"marked by another program",
         [](const fs::path& sender) {
             // A foreign mark proves nothing about the file, but it is no difference in the sender
             // either: the content is compared, the file stays, and the checks below expect a
             // valid mark on it again.
             const std::string other = "another program's mark";
             ASSERT_EQ(::setxattr(sender.c_str(), "user.zolvane.checked", other.data(), other.size(), 0), 0);
         },
         true},
        {"writable by everyone",
         [&](const fs::path&) {
             // The access list is reached through the Windows path, which is why this change
             // ignores the host path it is given.
             const std::wstring path = wstr(getInstallerHomeDir() + "\\send-error-report.exe");
             AclBuffer dacl = getObjectDacl(path, SE_FILE_OBJECT);
             AceBuffer everyone =
                 AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_WRITE, AccountSid::everyone().sid());
             // The entry is added to the list already in place, so the right to write for everyone
             // is the one thing that differs from a fresh write.
             dacl.addAces(&everyone, 1);
             setObjectDacl(path, SE_FILE_OBJECT, dacl.get());
         },
         false},
    };
    // The modification time serves as the witness. A file that still has this time was kept, and
    // one that was written again has a current time.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const Case& c : cases) {
        // Both files go first, so that each row starts from a fresh write and no link or copy of
        // an earlier row is in the way.
        fs::remove(senderOnDisk());
        fs::remove(elsewhere);
        ReportError::reset();
        ReportError::write_utility();
        c.change(senderOnDisk());
        // Set after the change, because most changes touch the file and would overwrite the time.
        // The "as written" row also shows that an old time alone is no reason to write again.
        fs::last_write_time(senderOnDisk(), longAgo);  // a write gives it a time of now

        // Stands for the start of a later run. Without it the second write_utility would return at
        // once, as within one process, and every row would seem to be kept.
        ReportError::reset();
        ReportError::write_utility();
        EXPECT_EQ(fs::last_write_time(senderOnDisk()) == longAgo, c.kept) << c.name;
        // From here on all rows expect the same end state, kept or not. In the row with a second
        // name the count of one shows that the sender was replaced by a new file and not
        // overwritten in place, which would have changed the other name's content as well.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(senderOnDisk()))) << c.name;
        EXPECT_EQ(fs::hard_link_count(senderOnDisk()), 1u) << c.name;
        EXPECT_EQ(fs::status(senderOnDisk()).permissions() & fs::perms::mask, fs::perms(0755)) << c.name;
        EXPECT_EQ(readFile(senderOnDisk()), built) << c.name;
        EXPECT_TRUE(carriesCheckedMark(senderOnDisk())) << c.name;  // the next run need not read it
    }
}

TEST_F(ErrorReportTest, LinkAtTheSenderPathIsReplacedNotFollowed) {
    fs::path victim = root_ / "victim.txt";
    std::ofstream(victim) << "keep me";
    // Nothing has been written yet in this test, so the directory for the link has to be made by
    // hand.
    fs::create_directories(senderOnDisk().parent_path());
    fs::create_symlink(victim, senderOnDisk());

    ReportError::write_utility();
    // Writing through the link would have put the program into this file. Its old text shows that
    // the link was replaced by a regular file at the sender's own path.
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(senderOnDisk())));
    EXPECT_EQ(fs::file_size(senderOnDisk()), fs::file_size(ZOLVANE_BIN_DIR "/send-error-report-for-tests"));
}

TEST_F(ErrorReportTest, InstallUtilityLogsAFailureInsteadOfRaising) {
    // The inner directory keeps the outer one from being empty, so it can be neither removed by a
    // plain delete nor replaced by renaming a file onto it.
    fs::create_directories(senderOnDisk() / "occupied");  // a directory holds the sender's name
    EXPECT_THROW(ReportError::write_utility(), error);
    setLogThreshold(LogOutput::notify, 2);
    // The same failure that write_utility raises becomes a log entry here, so a sender that cannot
    // be written does not stop the installer.
    EXPECT_NO_THROW(ReportError::install_utility());
    EXPECT_NE(getNotifyBufferText().find("Error occured while trying to install error report utility: "),
              std::string::npos)
        << getNotifyBufferText();
    EXPECT_TRUE(fs::is_directory(senderOnDisk()));
}

// --- Sending ----------------------------------------------------------------------------------------

TEST_F(ErrorReportTest, NothingIsSentAndTheLogIsEmptiedWhenFeedbackIsOffOrNothingWasCollected) {
    struct Case {
        const char* name;
        const wchar_t* sendFeedback;  // null: absent
        bool defaultOn;               // non-interactive mode
        bool collectSomething;
    };
    // The first three rows switch feedback off in different ways, and in each of them something
    // was collected. The last has feedback on but an empty log, so the log alone decides it.
    const Case cases[] = {
        {"capitalised True", L"True", true, true},
        {"console mode, value absent", nullptr, false, true},
        {"false", L"false", true, true},
        {"enabled but empty log", L"true", true, false},
    };
    for (const Case& c : cases) {
        resetFeedbackSwitches();
        ReportError::reset();
        registry key(HKEY_LOCAL_MACHINE, kConfigKey, KEY_ALL_ACCESS, false);
        // Removes what the row before stored, so that a null entry really means an absent value.
        // The result is ignored because there may be nothing to delete.
        RegDeleteValueW(key.handle(), L"SendFeedback");
        if (c.sendFeedback) storeSetting(L"SendFeedback", c.sendFeedback);
        setFeedbackAllowed(true);
        if (c.defaultOn) setFeedbackDefaultOn();
        if (c.collectSomething) ReportLog(-1) << "collected";

        ReportError::send_report("failure");
        // Sending starts by writing the sender; a report that is not sent never gets that far.
        EXPECT_FALSE(fs::exists(senderOnDisk())) << c.name;
        // The text is dropped although it was not sent, so it cannot turn up in the report on a
        // later failure.
        EXPECT_EQ(ReportError::collected_log(), "") << c.name;
    }
}

TEST_F(ErrorReportTest, ReportAfterAFailureReachesTheServiceWithMaskedDetails) {
    FeedbackReceiver& receiver = startReceiver();
    enableFeedback();
    ReportError::set_source_url("https://user:pw@updates.example/quorl/");
    ReportLog(-1) << "ERROR: \n"
                  << "download failed\n";

    ReportError::send_report("Installation failed: download failed");
    // Delivery is waited for and not taken for granted when send_report returns. The assertion
    // comes before the body is used, since the optional is empty if nothing arrived.
    std::optional<std::string> body = receiver.waitForBody(1);
    ASSERT_TRUE(body) << "no report arrived";
    std::string content = formField(*body, "content");
    // rfind with position 0 tests for a prefix: the message and the identification must open the
    // report, not merely occur in it.
    EXPECT_EQ(content.rfind("Installation failed: download failed\n" + std::string(kIdentification) + "\n", 0), 0u)
        << content;
    EXPECT_NE(content.find("Command line: C:\\Installer\\vondrelis_installer.exe --proxy-password * --source "
                           "https://user:*@updates.example/ \n"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("Source URL:   https://user:*@updates.example/quorl/\n"), std::string::npos) << content;
    EXPECT_NE(content.find("ERROR: \ndownload failed\n"), std::string::npos) << content;
    // These two searches cover the whole content, so a secret that got in by another way than the
    // masked lines would be found too.
    EXPECT_EQ(content.find("s3cret"), std::string::npos);
    EXPECT_EQ(content.find(":pw@"), std::string::npos);
    EXPECT_EQ(formField(*body, "content_type_id"), "2");  // started with the word "install"
    // No version was set in this test, and the sender reports that as a word instead of an empty
    // field.
    EXPECT_EQ(formField(*body, "product_version"), "unknown");
}

TEST_F(ErrorReportTest, SecondFailureSendsOnlyWhatWasCollectedSinceTheFirstReport) {
    FeedbackReceiver& receiver = startReceiver();
    enableFeedback();
    // This text must be gone from the second report. It disappears because send_report empties the
    // collected log, not because the test resets anything in between.
    ReportLog(-1) << "first failure's log\n";
    ReportError::send_report("first");
    ASSERT_TRUE(receiver.waitForBody(1)) << "no first report";

    ReportLog(-1) << "second failure's log\n";
    ReportError::send_report("second");
    // The number picks the second body received, so the first report cannot be taken for it.
    std::optional<std::string> body = receiver.waitForBody(2);
    ASSERT_TRUE(body) << "no second report";
    std::string content = formField(*body, "content");
    EXPECT_NE(content.find("second failure's log"), std::string::npos) << content;
    EXPECT_EQ(content.find("first failure's log"), std::string::npos) << content;
}

TEST_F(ErrorReportTest, ProductVersionFromTheCatalogueReachesTheSenderAsOneArgument) {
    FeedbackReceiver& receiver = startReceiver();
    enableFeedback();
    // Needed for the version to be kept at all: set_product_version ignores "hyk" unless this
    // setting names it.
    storeSetting(L"SendFeedbackProduct", L"hyk-sn");
    // A catalogue's version text that a command interpreter would read as a second command.
    const std::string version = "17.8.11\" & echo pwned > C:\\pwned.txt & rem \"";
    ReportError::set_product_version("hyk", version);
    ReportLog(-1) << "log";

    ReportError::send_report("failure");
    std::optional<std::string> body = receiver.waitForBody(1);
    ASSERT_TRUE(body) << "no report arrived";
    // The whole text arrives as one value, with its quotes and ampersands. If it had been split
    // into commands, the version would be shorter and the file checked below could exist.
    EXPECT_EQ(formField(*body, "product_version"), version);
    EXPECT_EQ(formField(*body, "product_id"), "6");
    EXPECT_FALSE(fs::exists(host("C:\\pwned.txt")));
}

TEST_F(ErrorReportTest, LargeReportArrivesWhole) {
    FeedbackReceiver& receiver = startReceiver();
    enableFeedback();
    // 199 characters and a line break make 200 bytes, so 2000 pieces give 400,000 bytes of log.
    const std::string line(199, 'x');
    for (int i = 0; i < 2000; ++i) ReportLog(-1) << line << "\n";  // far beyond a pipe's buffer

    ReportError::send_report("failure");
    std::optional<std::string> body = receiver.waitForBody(1);
    ASSERT_TRUE(body) << "no report arrived";
    std::string content = formField(*body, "content");
    // Measures from the first such line to the end of the content. The log is the last part of the
    // report, so exactly 2000 times 200 bytes must remain; a cut or an added byte changes the
    // figure.
    EXPECT_EQ(content.size() - content.find(line), 2000u * 200u);
}

}  // namespace
