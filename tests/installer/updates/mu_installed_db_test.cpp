/*
 * Checks the record of installed patches: what loading, recording, flushing and saving leave in
 * memory, in microupdates.xml and in the installed patches value. The database is one shared
 * instance that loads the file when it is first used, so a test has to write its file before the
 * first instance() call, or call reset() to have it loaded anew. Recording a patch or adding a new
 * release makes the database dirty, and flush writes it and clears that mark.
 */
#include "installer/updates/mu_installed_db.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "system/tinybind.h"
#include "tests/installer/updates/updates_test_support.h"

namespace fs = std::filesystem;
namespace pt = boost::posix_time;

namespace {

class MUInstalledDBTest : public UpdatesFixture {
protected:
    // Records patch `patchVersion` of the release.
    static void record(const std::string& product, const std::string& version, const std::string& patchVersion,
                       const std::string& timestamp = "") {
        MUInstalledDB::instance().setInstalled(product, version, Version(patchVersion), timestamp);
    }
    // True up to the last recorded patch: with 3 recorded last, 2 and 3 count as installed and 4
    // does not.
    static bool installed(const std::string& product, const std::string& version, const std::string& patchVersion) {
        return MUInstalledDB::instance().isInstalled(product, version, Version(patchVersion));
    }
    // Equality with the last recorded patch is required here, so with 3 recorded last, 2 is
    // refused.
    static bool exactly(const std::string& product, const std::string& version, const std::string& patchVersion) {
        return MUInstalledDB::instance().isInstalledExactly(product, version, Version(patchVersion));
    }

    void writeDatabase(const std::string& text) { testsupport::writeFile(homeFile("microupdates.xml"), text); }
    std::string databaseText() const { return testsupport::readFile(homeFile("microupdates.xml")); }

    // An unknown release gives a null pointer, which becomes "none" so that a failed expectation
    // prints a text instead of crashing the test.
    static std::string lastVersion(const std::string& id, const std::string& version) {
        const auto* last = MUInstalledDB::instance().getLastInstalledPatch(id, version);
        return last ? last->version.toFullString() : "none";
    }
};

TEST_F(MUInstalledDBTest, WithoutFileTheDatabaseIsEmptyAndKnowsNoRelease) {
    MUInstalledDB& db = MUInstalledDB::instance();
    EXPECT_TRUE(db.products().empty());
    EXPECT_EQ(db.getLastInstalledPatch("panel", "12.0.18"), nullptr);
    EXPECT_TRUE(db.getLastInstalledTime("panel", "12.0.18").is_not_a_date_time());
    EXPECT_FALSE(installed("panel", "12.0.18", "1"));
}

TEST_F(MUInstalledDBTest, SavedFileHasTheDeclarationAndOneIndentedElementPerLine) {
    MUInstalledDB& db = MUInstalledDB::instance();
    // The patch is pushed straight into the product that prod() refers to, because setInstalled
    // takes no installation time and the expected text needs a fixed one.
    db.prod("panel", "12.0.18", pt::from_iso_string("20150804T144438"))
        .patches.push_back({Version("12-1"), "stamp<&>", pt::from_iso_string("20150805T010203")});
    db.prod("web", "1.0", pt::not_a_date_time);
    db.save_db_to_file(MUInstalledDB::dbPath());

    // The whole text is compared. Version 12-1 is written as 12, without its release part, the
    // reserved characters of the timestamp are escaped, and a missing time is spelled out as
    // not-a-date-time. A product without patches becomes a single closed element.
    EXPECT_EQ(databaseText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
              "<patches>\n"
              "    <product id=\"panel\" version=\"12.0.18\" installed-at=\"20150804T144438\">\n"
              "        <patch version=\"12\" timestamp=\"stamp&lt;&amp;&gt;\" installed-at=\"20150805T010203\" />\n"
              "    </product>\n"
              "    <product id=\"web\" version=\"1.0\" installed-at=\"not-a-date-time\" />\n"
              "</patches>\n");
    EXPECT_EQ(installedPatchesValue(), "panel-12.0.18-12");
    // Written through a file of its own directory, nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(homeFile(""))) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"microupdates.xml"});
}

TEST_F(MUInstalledDBTest, LoadingKeepsEveryPatchUntilTheFirstRecordingKeepsOnlyTheLastOfEachRelease) {
    writeDatabase(
        "<patches><product id=\"panel\" version=\"12.0.18\" installed-at=\"20150804T144438\">"
        "<patch version=\"1\" timestamp=\"a\" installed-at=\"garbage\"/><patch version=\"2\"/><patch version=\"3\"/>"
        "</product><product id=\"web\" version=\"1.0\"><patch version=\"7\"/><patch version=\"8\"/></product>"
        "<product id=\"panel\" version=\"12.0.18\" installed-at=\"20990101T000000\"><patch version=\"4\"/></product>"
        "</patches>");
    MUInstalledDB& db = MUInstalledDB::instance();
    ASSERT_EQ(db.products().size(), 2u);  // the second panel element merged into the first
    // Three patches of the first panel element and one of the second.
    EXPECT_EQ(db.products().front().patches.size(), 4u);
    // On merging, the first element's time stays and the 2099 one of the second is dropped.
    EXPECT_EQ(db.getLastInstalledTime("panel", "12.0.18"), pt::from_iso_string("20150804T144438"));
    EXPECT_TRUE(db.getLastInstalledTime("web", "1.0").is_not_a_date_time());
    EXPECT_TRUE(db.products().front().patches.front().installedAt.is_not_a_date_time());
    // Neither the merging nor the unreadable time "garbage" counts as a change, so reading alone
    // gives flush no reason to rewrite the file.
    EXPECT_FALSE(db.isDirty());

    // One recording trims the other releases too: panel goes from four patches to one and web from
    // two to one. The one kept is the last in file order, for panel the 4 that came from the
    // merged element.
    record("other", "2.0", "1", "t");
    EXPECT_TRUE(db.isDirty());
    for (const auto& product : db.products()) EXPECT_EQ(product.patches.size(), 1u) << product.id;
    EXPECT_EQ(lastVersion("panel", "12.0.18"), "4");
    EXPECT_EQ(lastVersion("web", "1.0"), "8");
    EXPECT_EQ(lastVersion("other", "2.0"), "1");
    EXPECT_EQ(db.products().back().patches.back().timestamp, "t");
}

TEST_F(MUInstalledDBTest, TheLastRecordedPatchIsTheLastOneWhateverItsVersion) {
    record("panel", "12.0.18", "5");
    // The lower version replaces the higher one as the last, so 4 is no longer installed although
    // 5 was recorded before.
    record("panel", "12.0.18", "3");
    EXPECT_EQ(lastVersion("panel", "12.0.18"), "3");
    EXPECT_FALSE(installed("panel", "12.0.18", "4"));
    // Patch versions are compared as versions, so 03 equals 3, whereas the version of a release
    // has to match as text.
    EXPECT_TRUE(installed("panel", "12.0.18", "03"));
    EXPECT_TRUE(installed("panel", "12.0.18", "2"));
    EXPECT_TRUE(exactly("panel", "12.0.18", "3"));
    EXPECT_FALSE(exactly("panel", "12.0.18", "2"));
}

TEST_F(MUInstalledDBTest, ReleasesAreFoundByTheExactTextsOfIdAndVersion) {
    MUInstalledDB& db = MUInstalledDB::instance();
    record("panel", "12.0.18", "5");
    // The refused spellings differ from the recorded release by an added "-0", a capital letter or
    // a leading zero; each of these is a different release to find and to isInstalled.
    const struct {
        const char* id;
        const char* version;
        bool found;
    } cases[] = {{"panel", "12.0.18", true},
                 {"panel", "12.0.18-0", false},
                 {"Panel", "12.0.18", false},
                 {"panel", "12.00.18", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(db.find(c.id, c.version) != db.products().end(), c.found) << c.id << " " << c.version;
        EXPECT_EQ(installed(c.id, c.version, "1"), c.found) << c.id << " " << c.version;
    }
}

TEST_F(MUInstalledDBTest, OnlyTheNewestReleaseOfAProductIsWrittenAndAllStayAnswerable) {
    MUInstalledDB& db = MUInstalledDB::instance();
    // The newer release is recorded first, so picking the last recorded one instead of the highest
    // version would write 12.0.18 and fail.
    record("panel", "12.5.30", "2");
    record("panel", "12.0.18", "9");
    record("web", "1.0", "1-3");
    db.flush();

    // One entry for each product, parted by a blank; patch 1-3 of web loses its release part.
    EXPECT_EQ(installedPatchesValue(), "panel-12.5.30-2 web-1.0-1");
    std::string text = databaseText();
    EXPECT_TRUE(contains(text, "version=\"12.5.30\"")) << text;
    EXPECT_FALSE(contains(text, "12.0.18")) << text;
    // Leaving the older release out of the file does not take it out of memory, where this answer
    // comes from.
    EXPECT_EQ(lastVersion("panel", "12.0.18"), "9");
    EXPECT_FALSE(db.isDirty());
}

TEST_F(MUInstalledDBTest, FlushWritesOnlyWhatChangedAndAnEmptyDatabaseWritesNothing) {
    MUInstalledDB::instance().flush();
    EXPECT_FALSE(fs::exists(homeFile("microupdates.xml")));
    EXPECT_EQ(installedPatchesValue(), "(absent)");
    // Even a direct save, which does not go through flush, creates no file while there are no
    // products.
    MUInstalledDB::instance().save_db_to_file(MUInstalledDB::dbPath());
    EXPECT_FALSE(fs::exists(homeFile("microupdates.xml")));

    MUInstalledDB::instance().addProduct("panel", "12.0.18");
    MUInstalledDB::instance().flush();
    EXPECT_TRUE(contains(databaseText(), "<product id=\"panel\" version=\"12.0.18\""));
    // Empty is not "(absent)": the value has been written by now, but a product without patches
    // adds nothing to it.
    EXPECT_EQ(installedPatchesValue(), "");

    // A database that was only read stays as the file has it.
    writeDatabase("<patches><product id=\"x\" version=\"1\"/></patches>");
    MUInstalledDB::reset();
    // The release is already in the loaded file, so adding it changes nothing. Had it made the
    // database dirty, flush would have rewritten the file with a declaration and indentation.
    MUInstalledDB::instance().addProduct("x", "1");
    MUInstalledDB::instance().flush();
    EXPECT_EQ(databaseText(), "<patches><product id=\"x\" version=\"1\"/></patches>");
}

TEST_F(MUInstalledDBTest, ADirectoryPathOccupiedByAFileIsLoggedAndNothingIsWritten) {
    testsupport::writeFile(host("C:\\occupied"), "a file");
    MUInstalledDB& db = MUInstalledDB::instance();
    db.addProduct("panel", "1.0");
    // The parent of this path is a file, so the directory cannot be made; the save logs that and
    // returns without raising.
    db.save_db_to_file("C:\\occupied\\microupdates.xml");
    EXPECT_TRUE(contains(logged(), "ERROR: path C:\\occupied exists, but it is not directory"));
    EXPECT_EQ(testsupport::readFile(host("C:\\occupied")), "a file");
}

TEST_F(MUInstalledDBTest, AnUnreadableFileFailsTheCreationWhichIsTriedAgainNextTime) {
    // The patch has no version, which makes the whole file unreadable instead of dropping that one
    // patch.
    writeDatabase("<patches><product id=\"panel\" version=\"1\"><patch timestamp=\"x\"/></product></patches>");
    std::string text = errorText([] { MUInstalledDB::instance(); });
    EXPECT_TRUE(contains(text, "Unable to read the database of installed patches")) << text;

    writeDatabase("<other/>");
    // Well-formed XML with a root other than "patches" is refused as well.
    EXPECT_THROW(MUInstalledDB::instance(), tinybind::err);

    writeDatabase("<patches><product id=\"panel\" version=\"1\"><patch version=\"2\"/></product></patches>");
    // No reset() is needed: the failed attempts left no instance behind, so this call loads the
    // corrected file.
    EXPECT_EQ(lastVersion("panel", "1"), "2");
}

TEST_F(MUInstalledDBTest, ThreadsThatRaceForTheFirstUseShareOneDatabase) {
    // The vector has its full size before the first thread starts, because each thread writes
    // through a reference to its slot and growth would move the slots.
    std::vector<MUInstalledDB*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &MUInstalledDB::instance(); });
    // The slots may be read only after the joins, which order the threads' writes before the
    // comparison.
    for (auto& thread : threads) thread.join();
    for (auto* db : seen) EXPECT_EQ(db, seen.front());
}

}  // namespace
