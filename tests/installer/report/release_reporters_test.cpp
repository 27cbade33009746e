/*
 * Checks what is printed about releases, about the builds of selected releases and about
 * installation types, as text and as XML. A test serves a catalogue, registers products as
 * installed where it needs them, and only then calls readCatalogue(), which works out the release
 * states from the repository. The output mode, the options and the installed-patches database are
 * process-wide, so the fixtures set or reset them around each test. Patches on offer come from a
 * separate manager that a test may pass or leave out.
 */
#include "installer/report/release_reporters.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "packages/macro_expansion.h"
#include "installer/components/component_manager.h"
#include "installer/options/options.h"
#include "installer/updates/micro_update_host.h"
#include "installer/updates/micro_update_manager.h"
#include "tests/installer/report/report_test_support.h"

namespace {

using namespace catalog_xml;
namespace pt = boost::posix_time;

// The micro-update manager needs a component tree only to apply patches; listing them asks none.
class NoHost : public MicroUpdateHost {
public:
    // Throwing makes a test fail if a mere listing ever asks for a component.
    PatchComponent& getBaseComponent(const std::string&) override { throw ZO_INTERNAL_ERROR(); }
    void runPostPatchActions(const Build&, const Substitutions&) override {}
    const MacroExpander& macros() const override { return noMacros(); }
};

class ReleasesReporterTest : public ReportFixture {
protected:
    // The base fixture comes first because the manager below is built from its fetcher. Every test
    // of this class starts with one selection that names no product; tests that add another keep
    // this one beside it.
    void SetUp() override {
        ReportFixture::SetUp();
        // The listing options select the product "panel" when none is named.
        Options::instance().addReleaseSelection(ReleaseSelection::kLatest, "", "");
        microUpdates_ = std::make_unique<MicroUpdateManager>(localFetcher(), host_);
    }

    void TearDown() override {
        // The manager goes before the base fixture takes down the surroundings it was built on.
        microUpdates_.reset();
        ReportFixture::TearDown();
    }

    // The panel's releases 1.0 and 2.0 (with API versions) and another product's release.
    void servePanelCatalogue() {
        // The second product is there to tell the two forms apart: its release appears in the text
        // listing but not in XML when just the default product is selected.
        serveCatalogue(
            {{"panel", release("panel-1.0", "1.0") +
                           release("panel-2.0", "2.0", "1.0", "whp_api_version=\"7\" dispatcher_api_version=\"3.1\"")},
             {"other", release("other-5", "5.0")}});
    }

    // A patch of panel 1.0 offered by the update source.
    void offerPatch(const std::string& version, const std::string& timestamp = "", bool security = false,
                    bool forced = false, const std::string& type = "") {
        // The entry is that of panel 1.0 whatever patch `version` is given, so repeated calls
        // collect several patches for the same release.
        microUpdates_->getProductEntry("panel", "1.0")
            .patches.insert(std::make_shared<MUPatch>("panel", "1.0", version, timestamp, security, forced, type));
    }

    // Records panel 1.0 as installed at `releaseTime`, its last patch `patch` at `patchTime`.
    static void recordInstalled(const std::string& releaseTime, const std::string& patch = "",
                                const std::string& patchTime = "") {
        MUInstalledDB::ProductEntry& entry =
            MUInstalledDB::instance().prod("panel", "1.0", pt::time_from_string(releaseTime));
        // An empty `patch` records the release alone. A patch with no time is stored as
        // not_a_date_time, a value that a comparison of times has to handle specially.
        if (!patch.empty())
            entry.patches.push_back(
                {Version(patch), "",
                 patchTime.empty() ? pt::ptime(pt::not_a_date_time) : pt::time_from_string(patchTime)});
    }

    // Gives null when no release has this id. attributeOf() accepts that and answers "(absent)",
    // but childNames(), childText() and attributeNames() would dereference it.
    static const TiXmlElement* releaseNamed(const TiXmlElement* releases, const std::string& id) {
        for (const TiXmlElement* r = releases->FirstChildElement("release"); r; r = r->NextSiblingElement("release"))
            if (r->Attribute("id") && r->Attribute("id") == id) return r;
        return nullptr;
    }

    // Declared before the manager that is given it: members are destroyed in reverse order, so the
    // host outlives its user.
    NoHost host_;
    std::unique_ptr<MicroUpdateManager> microUpdates_;
};

TEST_F(ReleasesReporterTest, TextListsEveryReleaseOfTheSampleSourceWithItsBranch) {
    serveSample();
    auto catalogue = readCatalogue();
    // In text form both modes print the same full list, whether or not a release has anything to
    // update.
    for (int mode : {ReleasesReporter::kList, ReleasesReporter::kUpdates})
        EXPECT_EQ(text(ReleasesReporter(Options::instance(), mode, catalogue.get(), nullptr)),
                  "---  prod_id  release_id  (description) (branch) ---\n"
                  "panel quorl-17.5 (Quorl 17.5) (stable)\n"
                  "panel quorl-17.6 (Quorl 17.6) (current)\n"
                  "panel quorl-18.0 (Quorl 18.0 Preview) (beta)\n"
                  "lumenforge lumenforge-2.1 (Lumenforge 2.1) (stable,release)\n"
                  // A script's listing names the product hidden for installation as well.
                  "migrator migrator-1.0 (Quorl Migration Assistant 1.0) (stable)\n");
}

TEST_F(ReleasesReporterTest, BranchIsLeftOutWhereTheReleaseHidesItFromQueries) {
    // The first release hides its tags from "query" among others, so the branch disappears
    // together with its brackets. The second hides them from "web" alone, which does not affect
    // this listing.
    serveCatalogue({{"panel", release("panel-1.0", "1.0", "1.0", "tags=\"beta\" hide_tags=\"query,filtered\"") +
                                  release("panel-2.0", "2.0", "1.0", "tags=\"beta\" hide_tags=\"web\"")}});
    auto catalogue = readCatalogue();
    EXPECT_EQ(text(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)),
              "---  prod_id  release_id  (description) (branch) ---\n"
              "panel panel-1.0 (Release panel-1.0)\n"
              "panel panel-2.0 (Release panel-2.0) (beta)\n");
}

TEST_F(ReleasesReporterTest, XmlListsTheSelectedProductsReleasesWithTheirActions) {
    serveSample();
    // This comes on top of the selection made in SetUp, which also means panel. The three releases
    // expected below show that selecting a product twice does not list it twice.
    Options::instance().addReleaseSelection(ReleaseSelection::kLatest, "panel", "");
    auto catalogue = readCatalogue();
    TiXmlDocument parsed;
    const TiXmlElement* releases =
        payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), microUpdates_.get())));
    // The other products of the sample, lumenforge and migrator, are left out here although the
    // text form lists them. Stopping at a mismatch keeps the lookups below from using a null
    // release.
    ASSERT_EQ(childNames(releases), "release release release");
    const TiXmlElement* stable = releaseNamed(releases, "quorl-17.5");
    // Although a patch manager is passed, a release that is not installed carries no patch
    // attributes.
    EXPECT_EQ(attributeNames(stable), "id action");
    EXPECT_EQ(attributeOf(stable, "action"), "install");
    EXPECT_EQ(childNames(stable), "description version");
    EXPECT_EQ(childText(stable, "description"), "Quorl 17.5");
    EXPECT_EQ(childText(stable, "version"), "17.5.0");
    // No build of the preview fits this Windows Server 2012 R2.
    EXPECT_EQ(attributeOf(releaseNamed(releases, "quorl-18.0"), "action"), "none");
    // The std::string on the right makes this a comparison of characters, not of two pointers.
    EXPECT_EQ(parsed.RootElement()->Attribute("status"), std::string("ok"));
}

TEST_F(ReleasesReporterTest, XmlListsOnlyTheDefaultProductWhenNoneIsSelected) {
    servePanelCatalogue();
    auto catalogue = readCatalogue();
    TiXmlDocument parsed;
    const TiXmlElement* releases =
        payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)));
    EXPECT_NE(releaseNamed(releases, "panel-1.0"), nullptr);
    // No product was named, so the selection from SetUp falls back to panel and other-5 is left
    // out. The text form checked at the end of this test ignores the selection.
    EXPECT_EQ(releaseNamed(releases, "other-5"), nullptr);
    const TiXmlElement* newest = releaseNamed(releases, "panel-2.0");
    // The API versions become elements when the release states them; a release without them has
    // just a description and a version.
    EXPECT_EQ(childNames(newest), "description version whp_api_version dispatcher_api_version");
    EXPECT_EQ(childText(newest, "whp_api_version"), "7");
    EXPECT_EQ(childText(newest, "dispatcher_api_version"), "3.1");
    EXPECT_NE(text(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)).find("other other-5"),
              std::string::npos);
}

// A catalogue is written by others: what its texts hold must not break the answer nor show a
// password of a URL it quotes.
TEST_F(ReleasesReporterTest, XmlAnswerStaysWellFormedAndMaskedWhateverTheCatalogueSays) {
    // The name holds three traps: a reference to the escape character, a URL with a password, and
    // "&amp;#x1;", which is plain text that merely looks like a character reference once
    // unescaped.
    serveCatalogue({{"panel",
                     "<release id=\"panel-1.0\" name=\"Bad&#x1B;[31m see https://ann:pw@notes.example/ "
                     "&amp;#x1; end\" version=\"1.0\" upgrade_allowed_from=\"1.0\">" +
                         build("panel-1.0/build.inf3") + "</release>"}});
    auto catalogue = readCatalogue();
    TiXmlDocument parsed;
    const TiXmlElement* releases =
        payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)));
    // The escape character turns into a blank, the password into "*" while the user name stays,
    // and "&#x1;" comes back as text. That last part needs the ampersand to be escaped again on
    // output; otherwise a parser would meet a forbidden control character.
    EXPECT_EQ(childText(releaseNamed(releases, "panel-1.0"), "description"),
              "Bad [31m see https://ann:*@notes.example/ &#x1; end");
}

TEST_F(ReleasesReporterTest, InstalledReleaseCarriesItsPatchesAndLastUpdate) {
    servePanelCatalogue();
    // The code has to equal the one in the served catalogue, which productCode() derives from the
    // same id: the letters of "panel" give 01E5C, filled with zeros to twelve digits. Registration
    // precedes readCatalogue(), since the states are worked out there.
    registerProduct(productCode("panel"), "1.0");
    recordInstalled("2025-03-01 10:00:00", "4", "2025-03-02 11:30:00");
    // Patch 4 is both installed and on offer, so it tests that available_patch names 6 and not
    // simply the first patch found.
    offerPatch("4", "1741000000", true, false, "hotfix");
    offerPatch("6", "", false, true);
    auto catalogue = readCatalogue();
    TiXmlDocument parsed;
    const TiXmlElement* releases =
        payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), microUpdates_.get())));

    const TiXmlElement* installed = releaseNamed(releases, "panel-1.0");
    EXPECT_EQ(attributeNames(installed), "id action installed_patch last_update available_patch");
    // Offering patch 6 through the manager does not change the action. That follows the state kept
    // in the catalogue's release, which markPatchAvailable() changes in a later test.
    EXPECT_EQ(attributeOf(installed, "action"), "up2date");
    EXPECT_EQ(attributeOf(installed, "installed_patch"), "4");
    // Patch 4 was recorded a day after the release, so its time is the one shown, in Boost's form
    // with the month as a name.
    EXPECT_EQ(attributeOf(installed, "last_update"), "2025-Mar-02 11:30:00");
    EXPECT_EQ(attributeOf(installed, "available_patch"), "6");
    EXPECT_EQ(childNames(installed), "patches description version");
    const TiXmlElement* first = installed->FirstChildElement("patches")->FirstChildElement("patch");
    // Attributes appear for what is set: patch 4 has a timestamp, a type and the security flag but
    // is not forced.
    EXPECT_EQ(attributeNames(first), "version timestamp type security");
    EXPECT_EQ(attributeOf(first, "type"), "hotfix");
    // Patch 6 was offered with an empty timestamp and type and without the security flag, and none
    // of these leaves an attribute behind, not even an empty one.
    EXPECT_EQ(attributeNames(first->NextSiblingElement()), "version forced");

    const TiXmlElement* notInstalled = releaseNamed(releases, "panel-2.0");
    EXPECT_EQ(attributeNames(notInstalled), "id action");
    // With panel 1.0 installed, the newer release is offered as an update; on a machine without
    // the product the action would be "install", as for quorl-17.5 above.
    EXPECT_EQ(attributeOf(notInstalled, "action"), "update");
}

TEST_F(ReleasesReporterTest, LastUpdateIsTheLaterOfTheReleaseAndItsPatch) {
    struct Case {
        const char* patchTime;
        const char* expected;
    };
    const Case cases[] = {
        {"2025-03-02 11:30:00", "2025-Mar-02 11:30:00"},
        {"2025-02-01 08:00:00", "2025-Mar-01 10:00:00"},  // a patch recorded before the release
        {"", "2025-Mar-01 10:00:00"},                     // a patch without its time
    };
    servePanelCatalogue();
    registerProduct(productCode("panel"), "1.0");
    auto catalogue = readCatalogue();
    // The catalogue is read once but the database is refilled on each pass, so the report has to
    // take the times from the database when it is made. The release time stays at 1 March; a patch
    // of 2 March wins over it, one of 1 February does not, and a missing time must not win either.
    for (const Case& c : cases) {
        // Without the reset, the patches of earlier passes would stay in the entry and the last
        // one would no longer stand alone.
        MUInstalledDB::reset();
        recordInstalled("2025-03-01 10:00:00", "4", c.patchTime);
        TiXmlDocument parsed;
        const TiXmlElement* releases =
            payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)));
        EXPECT_EQ(attributeOf(releaseNamed(releases, "panel-1.0"), "last_update"), c.expected) << c.patchTime;
    }
}

TEST_F(ReleasesReporterTest, ListingWithoutPatchManagerHasNoAvailablePatches) {
    servePanelCatalogue();
    registerProduct(productCode("panel"), "1.0");
    // The patch does exist in the fixture's manager, so its absence from the answer comes from
    // passing null to the reporter and not from a lack of patches.
    offerPatch("6");
    auto catalogue = readCatalogue();
    TiXmlDocument parsed;
    const TiXmlElement* releases =
        payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)));
    const TiXmlElement* installed = releaseNamed(releases, "panel-1.0");
    EXPECT_EQ(attributeNames(installed), "id action");  // nor a time: the database has no record
    EXPECT_EQ(childNames(installed), "description version");
}

TEST_F(ReleasesReporterTest, UpdatesLeaveOutUpToDateReleasesAndGradeTheOthers) {
    serveCatalogue({{"panel", release("panel-1.0", "1.0")}, {"hyk", release("hyk-1.0", "1.0")}});
    registerProduct(productCode("panel"), "1.0");
    registerProduct(productCode("hyk"), "1.0");
    // Added beside the default selection of panel, so both products can appear in the answers
    // below.
    Options::instance().addReleaseSelection(ReleaseSelection::kLatest, "hyk", "");
    auto catalogue = readCatalogue();
    // Prints and parses anew on each call, so that a change made to the catalogue in between
    // shows. Each release becomes "id:action:grade" followed by a blank, and no release gives an
    // empty string.
    auto updates = [&] {
        TiXmlDocument parsed;
        const TiXmlElement* releases =
            payloadOf(parsed, xml(ReleasesReporter(Options::instance(), ReleasesReporter::kUpdates, catalogue.get(), nullptr)));
        std::string listed;
        for (const TiXmlElement* r = releases->FirstChildElement(); r; r = r->NextSiblingElement())
            listed +=
                attributeOf(r, "id") + ":" + attributeOf(r, "action") + ":" + attributeOf(r, "update_grade") + " ";
        return listed;
    };
    // Both products are installed in their newest release, so nothing is left to list.
    EXPECT_EQ(updates(), "");
    // The state is set on the release directly, with no patch manager involved. An available patch
    // makes the update "minor", while changed components, marked next on hyk, make it "major".
    catalogue->findRelease("panel-1.0")->markPatchAvailable();
    EXPECT_EQ(updates(), "panel-1.0:update:minor ");
    catalogue->findRelease("hyk-1.0")->markComponentsUpdate();
    EXPECT_EQ(updates(), "panel-1.0:update:minor hyk-1.0:update:major ");
    // The text form lists every release whatever its state.
    EXPECT_NE(text(ReleasesReporter(Options::instance(), ReleasesReporter::kUpdates, catalogue.get(), nullptr)).find("hyk hyk-1.0"),
              std::string::npos);
}

TEST_F(ReleasesReporterTest, EmptyCatalogueAnswersByMode) {
    // The catalogue is well formed but has no product at all, unlike one whose releases are merely
    // left out by the selection.
    serve("products.inf3", "<vendors><vendor><products/></vendor></vendors>");
    auto catalogue = readCatalogue();
    // Finding nothing to update is a normal outcome and reads as a plain message, while finding
    // nothing to install is worded as an error.
    EXPECT_EQ(text(ReleasesReporter(Options::instance(), ReleasesReporter::kUpdates, catalogue.get(), nullptr)),
              "\nNo updates are available for the installed products.\n");
    EXPECT_EQ(text(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr)),
              "\nERROR: No products are available for installation.\n");
    // In XML the failure is reported inside the answer and no exception is thrown, so the caller
    // still gets a document that parses.
    const std::string answer = xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr));
    EXPECT_NE(answer.find("<zolvane status=\"error\" error_message=\"No products are available for installation.\" />"),
              std::string::npos)
        << answer;
    // xml() redirects standard error while printing, so this is what the XML listing wrote there
    // beside its answer.
    EXPECT_EQ(errorOutput_, "ERROR: No products are available for installation.\n");
}

TEST_F(ReleasesReporterTest, XmlWithEveryReleaseLeftOutIsAnEmptyList) {
    serveCatalogue({{"other", release("other-5", "5.0")}});
    auto catalogue = readCatalogue();
    // The default selection is panel and the catalogue holds just "other". Since the catalogue
    // itself is not empty, the status stays "ok" with an empty list, in contrast to the error for
    // a catalogue without products.
    const std::string answer = xml(ReleasesReporter(Options::instance(), ReleasesReporter::kList, catalogue.get(), nullptr));
    EXPECT_NE(answer.find("<zolvane status=\"ok\"><releases /></zolvane>"), std::string::npos) << answer;
}

TEST_F(ReleasesReporterTest, UncheckedReleaseStateIsAnInternalError) {
    serveCatalogue({{"panel", release("panel-1.0", "1.0")}});
    FileFetcher fetcher = localFetcher();
    // Built by hand because readCatalogue() would call checkInstallationState(), the very step
    // this test leaves out.
    BuildManager catalogue(fetcher, "");
    // Any error passes here, as its wording is not compared; the null catalogue below is checked
    // by its message.
    EXPECT_NE(errorText([&] { text(ReleasesReporter(Options::instance(), ReleasesReporter::kList, &catalogue, nullptr)); }), "no error");
    EXPECT_NE(errorText([&] {
                  text(ReleasesReporter(Options::instance(), ReleasesReporter::kList, nullptr, nullptr));
              }).find("Try of use NULL pointer"),
              std::string::npos);
}

// Needs nothing beyond the base fixture: releases are selected on the catalogue itself with
// selectRelease(), not through the options.
class OSListReporterTest : public ReportFixture {};

TEST_F(OSListReporterTest, BuildsOfTheSelectedReleasesAreListedRightAligned) {
    serveSample();
    auto catalogue = readCatalogue();
    // Without a selection there is not even a heading, so the output is an empty string and not an
    // error.
    EXPECT_EQ(text(OSListReporter(catalogue.get())), "");  // nothing selected
    catalogue->selectRelease("panel", "quorl-17.5");
    // Names are padded on the left to the width of "Microsoft10.0", 13 characters, so the 12 of
    // "Microsoft6.3" get one blank. The lines are not sorted by system version: 6.3 comes before
    // 6.1.
    EXPECT_EQ(text(OSListReporter(catalogue.get())),
              " Microsoft6.3: build-win2012r2-x64.inf3\n"
              " Microsoft6.1: build-win2008r2-x64.inf3\n"
              "Microsoft10.0: build-win2016-x64.inf3\n");
}

TEST_F(OSListReporterTest, XmlOutputIsRefusedWithoutPrintingAnything) {
    serveSample();
    auto catalogue = readCatalogue();
    catalogue->selectRelease("panel", "quorl-17.5");
    // The mode is set by hand and put() called directly, because xml() would pass the exception on
    // and lose the stream that is examined at the end. TearDown switches the mode back.
    setXmlOutputMode(true);
    std::ostringstream out;
    try {
        OSListReporter(catalogue.get()).put(out);
        ADD_FAILURE() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "You cannot use the options --enable-xml-output and --show-os-list at once.\n");
        EXPECT_EQ(failure.className(), "user");
    }
    // The refusal has to come before the first write, or a caller would be left with part of an
    // answer.
    EXPECT_EQ(out.str(), "");
}

class InstallationTypesReporterTest : public ReportFixture {
protected:
    // The sample build's tree with its installation types, and a second product's types.
    void loadSample() {
        ReleasePtr release = makeRelease("panel");
        BuildPtr build = sampleBuild(release);
        // Loading the tree and adding the installation types are separate steps on the same
        // manager; the reporter gets its types from that manager.
        TreeLoader(manager_, nullptr, *config_).load(build);
        manager_.instTypes.addTypesOf(*build, build->getDescription()->installationTypes);
    }

    // Starts empty for each test, and a test that does not call loadSample() relies on that to
    // have no types.
    ComponentManager manager_;
};

TEST_F(InstallationTypesReporterTest, TextListsEachProductsTypes) {
    loadSample();
    EXPECT_EQ(text(InstallationTypesReporter(&manager_)),
              "Installation types for panel name:\n"
              "    Typical - The panel with web hosting, mail and DNS\n"
              "    Minimal - The panel alone\n"
              "    Full - Install all components.\n"
              "    Custom - Custom components selection. Recommended only for experienced users.\n");
}

TEST_F(InstallationTypesReporterTest, XmlGroupsTheTypesUnderTheirProduct) {
    loadSample();
    TiXmlDocument parsed;
    const TiXmlElement* products = payloadOf(parsed, xml(InstallationTypesReporter(&manager_)));
    // An assertion that stops the test, because the lines below follow this child and would
    // dereference null without it.
    ASSERT_EQ(childNames(products), "product");
    const TiXmlElement* product = products->FirstChildElement();
    EXPECT_EQ(attributeOf(product, "id"), "panel");
    EXPECT_EQ(attributeOf(product, "name"), "panel name");
    ASSERT_EQ(childNames(product), "installation_types");
    const TiXmlElement* type = product->FirstChildElement()->FirstChildElement("type");
    EXPECT_EQ(attributeNames(type), "name description");
    EXPECT_EQ(attributeOf(type, "name"), "Typical");
    // The same four types as in the text form, all under a single installation_types element of
    // their product.
    EXPECT_EQ(childNames(product->FirstChildElement()), "type type type type");
}

TEST_F(InstallationTypesReporterTest, NoTypesIsAUserErrorInBothForms) {
    for (bool inXml : {false, true}) {
        // put() is called directly, so the mode has to be chosen here for each pass.
        setXmlOutputMode(inXml);
        std::ostringstream out;
        try {
            InstallationTypesReporter(&manager_).put(out);
            ADD_FAILURE() << "no error";
        } catch (const error& failure) {
            // The XML form throws as well and does not write a status document with the error,
            // unlike the listing of releases from an empty catalogue. The text ends with two line
            // breaks, which are part of the comparison.
            EXPECT_EQ(failure.text(), "Installation types may be showed only for no yet installed products.\n\n");
            EXPECT_EQ(failure.className(), "user");
        }
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
