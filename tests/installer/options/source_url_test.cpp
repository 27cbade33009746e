#include "installer/options/source_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/net/file_fetcher.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"

namespace {

class SourceUrlTest : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        setLogThreshold(LogOutput::capture, 3);
        std::filesystem::create_directories(host("C:\\src\\sub"));
        std::ofstream(host("C:\\src\\products.inf3")) << "catalogue";
    }
};

TEST_F(SourceUrlTest, LocationsAreNormalisedIntoLocalOrNetworkForm) {
    struct Case {
        std::string given;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"http://", ""},
        {"ftp://", ""},
        {"updates.example.test", "http://updates.example.test/"},
        {"http://host/dir", "http://host/dir/"},
        {"http://host/dir/", "http://host/dir/"},
        {"ftp://host/dir", "ftp://host/dir/"},
        {"http://host/dir/products.inf3", "http://host/dir/products.inf3"},
        {"http://host.inf3", "http://host.inf3/"},
        {"HTTP://host/dir", "HTTP://host/dir/"},
        {"https://host/dir", "https://host/dir/"},
        {"C:/nowhere/x", "http://C:/nowhere/x/"},
        {"C:\\nowhere\\x", "C:\\nowhere\\x"},
        {"/no/such/host/directory", "/no/such/host/directory"},
        {"C:\\src", "C:\\src\\"},
        {"C:\\src\\", "C:\\src\\"},
        {"c:\\src\\sub\\..\\", "C:\\src\\"},
        {"file://C:\\src", "C:\\src\\"},
        {"file://C:\\nowhere", "C:\\nowhere"},
        {"C:\\src\\products.inf3", "C:\\src\\products.inf3"},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceUrl(c.given).text(), c.expected) << "given " << c.given;
}

// One separator ends a local directory, whichever kind the user wrote: the fetcher reads below
// it, and the paths of the log and the error report are made from it.
TEST_F(SourceUrlTest, AnExistingHostDirectoryBecomesLocalWithOneSeparator) {
    const std::string directory = (root_ / "hostsource").string();
    std::filesystem::create_directories(directory);
    struct Case {
        std::string given;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {directory, directory + "\\"},
        {directory + "/", directory + "/"},
        {directory + "\\", directory + "/"},  // the complete form of a host path uses "/"
        {"file://" + directory + "/", directory + "/"},
    };
    for (const Case& c : cases) {
        const SourceUrl location(c.given);
        EXPECT_EQ(location.text(), c.expected) << c.given;
        EXPECT_EQ(location.getBaseDirectory(), c.expected) << c.given;
        EXPECT_EQ(FileFetcher(location, "C:\\target").getSources().front(), c.expected) << c.given;
    }
}

TEST_F(SourceUrlTest, BaseDirectoryAndFileNameFollowTheLocationKind) {
    struct Case {
        std::string location;
        std::string baseDirectory;
        std::string fileName;
    };
    const std::vector<Case> cases = {
        {"C:\\src\\products.inf3", "C:\\src\\", "products.inf3"},
        {"C:\\src\\", "C:\\src\\", ""},
        {"C:\\src/sub/products.inf3", "C:\\src/sub\\", "products.inf3"},
        {"/srv/src/products.inf3", "/srv/src\\", "products.inf3"},
        {"http://host/dir/products.inf3", "http://host/dir/", "products.inf3"},
        {"http://host/dir/", "http://host/dir/", ""},
        {"http://host/a\\b/c.inf3", "http://host/a\\b/", "c.inf3"},
    };
    for (const auto& c : cases) {
        SourceUrl location(c.location);
        ASSERT_EQ(location.text(), c.location) << "the case must already be in normal form";
        EXPECT_EQ(location.getBaseDirectory(), c.baseDirectory) << c.location;
        EXPECT_EQ(location.getFileName(), c.fileName) << c.location;
    }
}

TEST_F(SourceUrlTest, AbsolutePathsAreDriveFormsAndHostPaths) {
    struct Case {
        std::string location;
        bool absolute;
    };
    const std::vector<Case> cases = {{"C:\\x", true}, {"/x", true}, {"C:/x", false}, {"http://h/", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(SourceUrl(c.location).isAbsolutePath(), c.absolute) << c.location;
}

TEST_F(SourceUrlTest, EmptyLocationLogsOnlyTheOriginal) {
    LogCapture capture;
    SourceUrl location("");
    EXPECT_EQ(capture.readNewLines(), "SourceUrl: original source url is ~empty\n");
}

TEST_F(SourceUrlTest, LogShowsTheWayTakenAndNeverThePassword) {
    LogCapture capture;
    SourceUrl location("http://user:secret@host/dir");
    std::string log = capture.readNewLines();
    EXPECT_EQ(location.text(), "http://user:secret@host/dir/");
    EXPECT_NE(log.find("DEBUG: SourceUrl: process as network source, 'http://' or 'ftp://' proto specified."),
              std::string::npos);
    EXPECT_NE(log.find("SourceUrl: fixed url is http://user:*@host/dir/"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(SourceUrlTest, PasswordOfEveryLocationFormStaysOutOfTheLogAndTheShownText) {
    setLogThreshold(LogOutput::capture, 3);  // the debug lines too
    const std::vector<std::string> locations = {
        "u:Pw9x@host/",           "http:/u:Pw9x@host/",        "//u:Pw9x@host/",
        "http:\\\\u:Pw9x@host\\", "file://u:Pw9x@host/share",  "file://u:/Pw9x@host/share",
        "user:/Pw9x@host/",       "http://u:a/Pw9x?q#f@host/", "u:a/b@Pw9x@host/x",
    };
    for (const std::string& given : locations) {
        LogCapture capture;
        SourceUrl location(given);
        const std::string log = capture.readNewLines();
        EXPECT_EQ(log.find("Pw9x"), std::string::npos) << given << ":\n" << log;
        EXPECT_EQ(location.shown().find("Pw9x"), std::string::npos) << given << " shown as " << location.shown();
        EXPECT_NE(location.text().find("Pw9x"), std::string::npos) << "the location itself keeps its password";
    }
}

TEST_F(SourceUrlTest, FetcherReadsFromTheLocationsDirectory) {
    FileFetcher fetcher(SourceUrl("C:\\src\\products.inf3"), "C:\\target");
    EXPECT_EQ(fetcher.getSources().front(), "C:\\src\\");
    EXPECT_EQ(FileFetcher(SourceUrl("http://host/dir/products.inf3"), "C:\\t").getSources().front(),
              "http://host/dir/");
}

}  // namespace
