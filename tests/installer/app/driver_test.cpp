#include "installer/app/driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "installer/options/options.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "tests/installer/installer_fixture.h"

namespace {

class DriverTest : public InstallerFixture {
protected:
    // Runs the program in this process; returns its exit code and what it printed.
    int runProgram(std::vector<std::string> arguments, std::string& printed) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        testing::internal::CaptureStdout();
        int code = driver::main(static_cast<int>(argv.size()), argv.data());
        printed = testing::internal::GetCapturedStdout();
        return code;
    }
};

TEST_F(DriverTest, ChildrenOfTheProgramSeeItsVersion) {
    std::string printed;
    ASSERT_EQ(0, runProgram({"vondrelis_installer", "--version"}, printed));
    EXPECT_EQ(printed, "Quorl Installer 3.17.29 (built on Aug  4 2015 14:44:38)\n");

    std::ostringstream output;
    try {
        ASSERT_EQ(0u, runCommand("echo \"$ZOLVANE_VERSION\"", false, true, &output));
    } catch (const error& failure) {
        FAIL() << failure.text();
    }
    EXPECT_EQ(output.str(), "3.17.29\n");
}

TEST_F(DriverTest, BannerNamesTheBuildTheTimeZoneAndEveryArgumentWithPasswordsMasked) {
    std::vector<std::string> arguments = {"vondrelis_installer", "--proxy-password", "s3cret", "--version"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    std::string banner = driver::startBanner(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(
        banner.rfind(
            "\n\nQuorl Installer 3.17.29 (built on Aug  4 2015 14:44:38 svn rev. 343808) started at (timezone UTC) ",
            0),
        0u)
        << banner;
    EXPECT_NE(banner.find("\nCommand line arguments: vondrelis_installer --proxy-password * --version "),
              std::string::npos)
        << banner;
    EXPECT_EQ(banner.find("s3cret"), std::string::npos);
}

TEST_F(DriverTest, NotifyMailTellsTheOutcomeOnThisHostAndCarriesTheRunsImportantLines) {
    Options::instance().notifyEmail = "admin@example.com";
    LogLine(1) << "Installing the mail component";
    LogLine(2) << "a detail for the log file only";
    const struct {
        bool success;
        const char* subject;
    } cases[] = {{true, "The Panel was successfully updated at localhost"},
                 {false, "Failed to update the Panel at localhost"}};
    for (const auto& wanted : cases) {
        const std::optional<NotifyMail> mail = sendNotifyMail(wanted.success);
        ASSERT_TRUE(mail) << wanted.subject;
        EXPECT_EQ("admin@example.com", mail->address);
        EXPECT_EQ(wanted.subject, mail->subject);
        EXPECT_NE(std::string::npos, mail->body.find("Installing the mail component")) << mail->body;
        EXPECT_EQ(std::string::npos, mail->body.find("a detail for the log file only")) << mail->body;
        const std::string signature = "\n\n---\nQuorl Installer.";
        ASSERT_GE(mail->body.size(), signature.size());
        EXPECT_EQ(signature, mail->body.substr(mail->body.size() - signature.size()));
    }
    EXPECT_NE(std::string::npos, getNotifyBufferText().find("A message was sent to admin@example.com"));
}

TEST_F(DriverTest, NoNotifyMailWithoutAnAddress) {
    EXPECT_FALSE(sendNotifyMail(true));
    EXPECT_EQ(std::string::npos, getNotifyBufferText().find("A message was sent"));
}

}  // namespace
