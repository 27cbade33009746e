/*
 * Checks how a catalogue is built from XML descriptions: a catalogue file leads to product and
 * addon files, and these lead to releases and builds. Each test first serves its files through the
 * fixture, then constructs a BuildManager over a local, HTTP, HTTPS, FTP or proxied fetcher. It
 * then examines the releases, the error text, the log or the requests the server saw. Served files
 * and the log are shared within a test, so loops overwrite the same file names and empty the log
 * before each pass. Reading happens in the constructor, which is why errors are caught around
 * construction.
 */
#include "installer/catalog/build_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "installer/run/progress.h"
#include "tests/installer/catalog/catalog_test_support.h"

namespace {

using namespace catalog_xml;

class BuildManagerTest : public CatalogFixture {
protected:
    // Every file of the machine's drives, but the downloads of the target directory.
    std::set<std::string> filesOfMachine() const {
        // The result is a snapshot to compare before and after a read. Asking rfind for position 0
        // makes it a prefix test, so a file is left out only when its path begins with the target
        // directory.
        std::set<std::string> files;
        const std::string target = host("C:\\target").string();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "drives"))
            if (entry.is_regular_file() && entry.path().string().rfind(target, 0) != 0)
                files.insert(entry.path().string());
        return files;
    }

    // The fetcher is a local that ends when this returns, while the tests go on using the
    // catalogue. A catalogue that kept a reference to it would be left dangling.
    std::unique_ptr<BuildManager> readLocal(const std::string& name = "") {
        FileFetcher fetcher = localFetcher();
        return std::make_unique<BuildManager>(fetcher, name);
    }
    // Each call reads the catalogue anew, so it reflects the files served at that moment. Used
    // behind an assertion as its message, it runs again only when that assertion fails.
    std::string failure(const std::string& name = "") {
        return errorText([&] { readLocal(name); });
    }
};

TEST_F(BuildManagerTest, VendorsAreReadInDocumentOrderAndOtherElementsAreSkipped) {
    // The unknown element stands between product a and the addon, so skipping it must not end the
    // walk through the siblings. Only b carries the hidden attribute at its entry; a shows the
    // default.
    serve("products.inf3", "<vendors><vendor><products>" + productEntry("a", "a/product.inf3") +
                               "<unknown id=\"u\"/><addon id=\"ad\" reference=\"ad.inf3\" hidden_to_install=\"yes\"/>"
                               "</products></vendor><vendor><products>" +
                               productEntry("b", "b.inf3", "", "hidden_to_install=\"yes\"") +
                               "</products></vendor></vendors>");
    serve("a/product.inf3", product("a", release("a1", "1.0")));
    serve("b.inf3", product("b", release("b1", "2.0")));
    // The addon's release names a compatible product because an addon release without that
    // information is refused, as a later test shows.
    serve("ad.inf3",
          "<addon><release id=\"ad1\" name=\"Addon\" version=\"1.0\"><compatibility_info><compatible product_id=\"a\" "
          "from_version=\"1.0\" to_version=\"2.0\"/></compatibility_info>" +
              build("ad/build.inf3") + "</release></addon>");
    auto catalogue = readLocal();
    EXPECT_EQ(idsOf(catalogue->getReleases()), (std::vector<std::string>{"a1", "b1"}));
    EXPECT_FALSE(catalogue->getProduct("a")->isHiddenForInstallation());
    EXPECT_TRUE(catalogue->getProduct("b")->isHiddenForInstallation());
    EXPECT_EQ(catalogue->getProduct("a")->getName(), "a name");
    // An ASSERT, since the next line indexes the first addon and would read past the end of an
    // empty list.
    ASSERT_EQ(catalogue->getAddons().size(), 1u);
    EXPECT_EQ(catalogue->getAddons()[0]->getBuilds().begin()[0]->getConfig(), "ad/build.inf3");
}

TEST_F(BuildManagerTest, BuildPathsAreRelativeToTheirProduct) {
    serve("products.inf3",
          vendors(productEntry("q", "products/quorl/product.inf3") + productEntry("flat", "flat.inf3")));
    // The build gives plain names, and the directory of the product file is put before them:
    // build.inf3 in products/quorl/product.inf3 becomes products/quorl/build.inf3, and the patch
    // p.xml becomes products/quorl/p.xml.
    serve("products/quorl/product.inf3",
          product("q", release("q1", "1.0", "1.0", "", build("build.inf3", "6.3", "patches=\"p.xml\""))));
    // The counterpart without a directory: the path must stay build.inf3, with no leading
    // separator.
    serve("flat.inf3", product("flat", release("f1", "1.0", "1.0", "", build("build.inf3"))));
    auto catalogue = readLocal();
    BuildPtr quorl = *catalogue->findRelease("q1")->getBuilds().begin();
    EXPECT_EQ(quorl->getConfig(), "products/quorl/build.inf3");
    EXPECT_EQ(quorl->getBaseDir(), "products/quorl");
    EXPECT_EQ(quorl->getPatchFiles(), std::vector<std::string>{"products/quorl/p.xml"});
    EXPECT_EQ(quorl->getRelease(), catalogue->findRelease("q1"));
    EXPECT_EQ((*catalogue->findRelease("f1")->getBuilds().begin())->getConfig(), "build.inf3");
}

// Guards against builds sharing a system by mistake. "Windows-server" + "Microsoft" and
// "Windows-serverM" + "icrosoft" join to the same text, and an architecture of x86_64 with no
// environment joins like the reverse, so comparing joined fields would give a build the wrong
// system.
TEST_F(BuildManagerTest, EachBuildKeepsTheSystemItNamesWhenOthersNameAlmostTheSame) {
    struct System {
        std::string name, vendor, version, arch, environment;
    };
    // Equal joined texts, an empty field, and a repeat of the first, across two products.
    const std::vector<System> systems = {{"Windows-server", "Microsoft", "6.3", "x86_64", ""},
                                         {"Windows-serverM", "icrosoft", "6.3", "x86_64", ""},
                                         {"Windows-server", "Microsoft", "6.3", "x86_64", "iis"},
                                         {"Windows-server", "Microsoft", "6.3", "", "x86_64"},
                                         {"Windows-server", "Microsoft", "6.3", "x86_64", ""}};
    std::string builds[2];
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const System& s = systems[i];
        // Even indexes go to product a and odd ones to b, so a gets systems 0, 2 and 4 and b gets
        // 1 and 3. The index is also the config name, which lets the check below find the system a
        // build was made from. An empty environment is left out as an attribute, not written as an
        // empty one.
        builds[i % 2] += "<build os_name=\"" + s.name + "\" os_vendor=\"" + s.vendor + "\" os_version=\"" +
                         s.version + "\" os_arch=\"" + s.arch + "\" config=\"" + std::to_string(i) + ".inf3\"" +
                         (s.environment.empty() ? "" : " environment=\"" + s.environment + "\"") + "/>";
    }
    serve("products.inf3", vendors(productEntry("a", "a.inf3") + productEntry("b", "b.inf3")));
    serve("a.inf3", product("a", release("a1", "1.0", "1.0", "", builds[0])));
    serve("b.inf3", product("b", release("b1", "1.0", "1.0", "", builds[1])));
    auto catalogue = readLocal();
    for (const char* id : {"a1", "b1"})
        for (const BuildPtr& build : catalogue->findRelease(id)->getBuilds()) {
            // stoul stops at the first character that is not a digit, so "3.inf3" gives 3. This
            // works only because a.inf3 and b.inf3 lie at the root; a directory before the number
            // would make stoul throw.
            const System& s = systems.at(std::stoul(build->getConfig()));
            SCOPED_TRACE(build->getConfig());
            EXPECT_EQ(build->getOsName(), s.name);
            EXPECT_EQ(build->getOsVendor(), s.vendor);
            EXPECT_EQ(build->getOsVersion(), s.version);
            EXPECT_EQ(build->getOsArch(), s.arch);
            EXPECT_EQ(build->getEnvironment(), s.environment);
        }
}

TEST_F(BuildManagerTest, CallerNamedCatalogueIsTheOnlyCandidate) {
    // A readable versions.inf3 is on offer, so an error that mentions mine.inf3 alone shows that a
    // name given by the caller switches the fallback off.
    serve("versions.inf3", vendors(""));
    std::string text = failure("mine.inf3");
    EXPECT_NE(text.find("Can't process mine.inf3: "), std::string::npos) << text;
    EXPECT_EQ(text.find("versions.inf3"), std::string::npos) << text;
}

TEST_F(BuildManagerTest, VersionsCatalogueIsTheFallbackAndBothFailingGiveOneError) {
    // Nothing is served yet, so both candidates fail. The one error must open with the
    // products.inf3 failure and also carry that of versions.inf3.
    std::string text = failure();
    EXPECT_EQ(text.find("Failed to read product information from the file : Can't process products.inf3: "), 0u)
        << text;
    EXPECT_NE(text.find("Can't process versions.inf3: "), std::string::npos) << text;
    // Now only the second candidate exists, and its success must hide the failure of the first.
    serve("versions.inf3", vendors(productEntry("a", "a.inf3")));
    serve("a.inf3", product("a", release("a1", "1.0")));
    EXPECT_EQ(idsOf(readLocal()->getReleases()), std::vector<std::string>{"a1"});
}

TEST_F(BuildManagerTest, StopRequestDuringTheCandidateLoopReachesTheCaller) {
    FileFetcher fetcher = httpFetcher();
    // Must come before the construction, so that the stop is already pending when the first
    // candidate is tried.
    requestTermination();
    try {
        BuildManager catalogue(fetcher, "");
        ADD_FAILURE() << "no error";
    } catch (const error& failure) {
        // The whole text is compared: a cancel passes through as it is, without the "Can't
        // process" wrapping that a failed candidate gets. Taken for an ordinary failure, it would
        // lead on to versions.inf3, which the request count below rules out.
        EXPECT_EQ(failure.text(), translate("user_canceled") + "\n");
    }
    EXPECT_EQ(http().requestCount("/versions.inf3"), 0);
}

TEST_F(BuildManagerTest, ProductRootCatalogueIsItsOwnProductFile) {
    serve("products.inf3", "<product id=\"q\" name=\"Quorl\">" + release("q1", "1.0") + "</product>");
    FileFetcher fetcher = httpFetcher();
    BuildManager catalogue(fetcher, "");
    // One fetch reads the file as the catalogue; the second reads it again as the description of
    // the product its root element turned out to be.
    EXPECT_EQ(http().requestCount("/products.inf3"), 2);
    EXPECT_EQ(catalogue.getProduct("q")->getName(), "Quorl");
    EXPECT_EQ(idsOf(catalogue.getReleases()), std::vector<std::string>{"q1"});
}

TEST_F(BuildManagerTest, OneBuildCatalogueNamesKnownProducts) {
    // The id quorl yields the display name "Quorl", while an id with no known name, here x, serves
    // as its own name.
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"quorl", "Quorl"}, {"x", "x"}}) {
        serve(
            "products.inf3",
            buildDescription("", "<product id=\"" + id +
                                     "\"><release id=\"r\" name=\"R\" version=\"17.0\" upgrade_allowed_from=\"16.0\"/>"
                                     "</product><component name=\"c\" description=\"C\"><keypackages>"
                                     "<keypackage name=\"k\"/></keypackages></component>"));
        auto catalogue = readLocal();
        EXPECT_EQ(catalogue->getProduct(id)->getName(), name);
        BuildPtr only = *catalogue->findRelease("r")->getBuilds().begin();
        // The catalogue is itself the build description, so the build's config is the catalogue
        // file, and its base directory is empty because that file lies at the root.
        EXPECT_EQ(only->getConfig(), "products.inf3");
        EXPECT_EQ(only->getBaseDir(), "");
    }
}

TEST_F(BuildManagerTest, ReleasesWithoutBuildsAreDroppedButCount) {
    serve("products.inf3", vendors(productEntry("a", "a.inf3") + productEntry("b", "b.inf3")));
    // a2 has no build and is dropped with a log line. A release_1 element still counts as a
    // release, but build_1 does not count as a build, so a3 ends with one. substr(7) cuts off
    // "<build " so that the same attributes can follow the other element name.
    serve("a.inf3", product("a", release("a1", "1.0") +
                                     "<release id=\"a2\" name=\"n\" version=\"2.0\" upgrade_allowed_from=\"1.0\"/>" +
                                     "<release_1 id=\"a3\" name=\"n\" version=\"3.0\" upgrade_allowed_from=\"1.0\">" +
                                     build("x") + "<build_1 " + build("y").substr(7) + "</release_1>"));
    // The only release of b has no builds, yet the read succeeds. A product file with no release
    // element at all raises an error instead, so the dropped release still counts as present.
    serve("b.inf3", product("b", "<release id=\"b1\" name=\"n\" version=\"2.0\" upgrade_allowed_from=\"1.0\"/>"));
    auto catalogue = readLocal();
    EXPECT_EQ(idsOf(catalogue->getReleases()), (std::vector<std::string>{"a1", "a3"}));
    EXPECT_EQ(catalogue->findRelease("a3")->getBuilds().size(), 1u);
    EXPECT_NE(logged().find("In release a2 no builds"), std::string::npos);
}

TEST_F(BuildManagerTest, ReleaseAttributesTagsAndBestWithAreRead) {
    serve("products.inf3", vendors(productEntry("a", "a.inf3")));
    // Tags come back in lower case and without the blank after the comma. The two versions under
    // best_with become two entries for the same product s, hence the count of 2.
    serve("a.inf3", product("a", release("a1", "1.0", "1.0",
                                         "tags=\"Beta, Release\" hide_tags=\"cli, web\" details_url=\"http://d\" "
                                         "whp_api_version=\"3\" dispatcher_api_version=\"7\"",
                                         "<caution>Careful</caution>" + build("b", "6.3", "deprecated=\"true\"") +
                                             "<compatibility_info><best_with product_id=\"s\"><version>1.5</version>"
                                             "<version>2.0</version></best_with></compatibility_info>")));
    auto catalogue = readLocal();
    ReleasePtr release = catalogue->findRelease("a1");
    EXPECT_EQ(release->getTags().toString(), "beta,release");
    EXPECT_EQ(release->getHidePolicy(), 3u);
    EXPECT_EQ(release->getDetailsUrl(noMacros()), "http://d");
    EXPECT_EQ(release->getWhpApiVersion(), "3");
    EXPECT_EQ(release->getDispatcherApiVersion(), "7");
    EXPECT_EQ(release->getName(), "Release a1");
    ASSERT_EQ(release->getBuilds().size(), 1u);
    EXPECT_TRUE((*release->getBuilds().begin())->isDeprecated());
    EXPECT_EQ(release->bestWith.count("s"), 2u);
    std::string log = logged();
    // In "cli, web" the comma and the blank each separate words, which leaves an empty word
    // between them. It is logged as '~empty' and adds nothing, so the policy is still 3.
    EXPECT_NE(log.find("Unrecognized control word '~empty' in display tag hide policy (hide_tags attribute)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Added control word 'web' to display tag hide policy"), std::string::npos);
}

TEST_F(BuildManagerTest, HideTagWordsAreCaseSensitive) {
    struct Case {
        std::string text;
        std::uint32_t policy;
        int unrecognized;
    };
    // Without the blank, "cli,web" gives the same 3 and no complaint. "CLI" is not folded to lower
    // case, unlike the tags, and so gives 0 and one complaint. "web inanycase" shows that a blank
    // alone separates words too.
    const Case cases[] = {{"cli,web", 3, 0}, {"cli, web", 3, 1}, {"CLI", 0, 1}, {"web inanycase", 0x702, 0}};
    for (const Case& c : cases) {
        serve("products.inf3", vendors(productEntry("a", "a.inf3")));
        serve("a.inf3", product("a", release("a1", "1.0", "1.0", "hide_tags=\"" + c.text + "\"")));
        // Discards what earlier passes logged. Otherwise the complaint from "cli, web" would be
        // counted again for "CLI".
        logged();
        EXPECT_EQ(readLocal()->findRelease("a1")->getHidePolicy(), c.policy) << c.text;
        std::string log = logged();
        int count = 0;
        for (std::size_t at = log.find("Unrecognized control word"); at != std::string::npos;
             at = log.find("Unrecognized control word", at + 1))
            ++count;
        EXPECT_EQ(count, c.unrecognized) << c.text;
    }
}

TEST_F(BuildManagerTest, DescriptionErrorsNameTheirPosition) {
    struct Case {
        std::string productFile;
        std::string expected;
    };
    // Each file breaks one rule, and only the telling part of the message is compared. A missing
    // and an empty product id are expected to give the same complaint, and the last file simply
    // ends inside its root tag.
    const Case cases[] = {
        {"<product id=\"a\">\n<release name=\"n\"/></product>", "The 'id' release version attribute was not found"},
        {"<product id=\"a\"><release id=\"x\" name=\"n\" version=\"1.0\" upgrade_allowed_from=\"1.0\">\n  <build "
         "os_name=\"a\" os_vendor=\"b\" os_version=\"c\" config=\"d\"/></release></product>",
         "The 'os_arch' build attribute was not found in file "},
        {"<product>" + release("a1", "1.0") + "</product>", "The 'id' attribute of the root element was not found"},
        {"<product id=\"\">" + release("a1", "1.0") + "</product>", "The 'id' attribute of the root element"},
        {"<other id=\"a\"/>", "the root element is incorrectly named."},
        {"<product id=\"a\"/>", "There is no list of product release versions in the file "},
        {"<product id=\"a\"", "Syntax error in file "},
    };
    for (const Case& c : cases) {
        serve("products.inf3", vendors(productEntry("a", "a.inf3")));
        serve("a.inf3", c.productFile);
        std::string text = failure();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    // Rows and columns count from 1: the line break puts the release element at row 2, column 1.
    // In the next file two blanks move the build element to column 3.
    serve("a.inf3", "<product id=\"a\">\n<release name=\"n\"/></product>");
    EXPECT_NE(failure().find("at  (row 2, col 1)"), std::string::npos) << failure();
    serve("a.inf3",
          "<product id=\"a\"><release id=\"x\" name=\"n\" version=\"1.0\" upgrade_allowed_from=\"1.0\">\n  <build "
          "os_name=\"a\"/></release></product>");
    EXPECT_NE(failure().find("a.inf3: row 2, col 3)"), std::string::npos) << failure();
    serve("a.inf3", product("a", release("a1", "1.0", "")));
    // "no error" is what comes back when nothing was thrown, so this asks only that the read
    // fails, whatever the message.
    EXPECT_NE(failure(), "no error");
}

TEST_F(BuildManagerTest, BindingErrorsFailTheWholeCatalogue) {
    // Unlike a missing file, a catalogue that was fetched but cannot be understood ends the read
    // at once. Its own message stands at the start of the text, without the prefix used when both
    // candidates fail.
    serve("products.inf3", "<vendors><vendor/></vendors>");
    EXPECT_EQ(failure().find("Can't parse " + (served_ / "products.inf3").string() +
                             ": There is no child element "
                             "'products'"),
              0u)
        << failure();
    serve("products.inf3", "<catalogue/>");
    EXPECT_EQ(failure(), "Unsupported config file\n");
    // The reported column is that of the entity declaration: "<!DOCTYPE vendors [" takes 19
    // characters, so the declaration starts at column 20.
    serve("products.inf3", "<!DOCTYPE vendors [<!ENTITY a \"aaaa\">]>\n<vendors>&a;</vendors>");
    EXPECT_EQ(failure().find("Can't parse " + (served_ / "products.inf3").string() +
                             ": Entity declarations are not supported: the document is not read. (row:1 col:20)"),
              0u)
        << failure();
}

// Every release of an addon file becomes an addon of its own, under the release's id. A failure in
// one is logged and does not undo those before it, nor the products of the catalogue.
TEST_F(BuildManagerTest, AddonWhoseSecondReleaseFailsKeepsTheFirst) {
    const std::string good =
        "<release id=\"one\" version=\"1.0\"><compatibility_info><compatible product_id=\"a\" from_version=\"1.0\" "
        "to_version=\"2.0\"/></compatibility_info></release>";
    struct Case {
        std::string second;
        std::vector<std::string> kept;
    };
    // The first two files fail on compatibility, before the second addon is kept. In the third the
    // compatibility is good and only the build is malformed, so "two" stays in the list although
    // the error is logged.
    const Case cases[] = {
        {"<release id=\"two\"/>", {"one"}},
        {"<release id=\"two\"><compatibility_info/></release>", {"one"}},
        {"<release id=\"two\"><compatibility_info><compatible product_id=\"a\" from_version=\"1.0\" "
         "to_version=\"2.0\"/></compatibility_info><build os_name=\"x\"/></release>",
         {"one", "two"}},
    };
    for (const Case& c : cases) {
        serve("products.inf3", vendors(productEntry("a", "a.inf3") + "<lazy_addon id=\"l\" reference=\"ad.inf3\"/>"));
        serve("a.inf3", product("a", release("a1", "1.0")));
        serve("ad.inf3", "<addon>" + good + c.second + "</addon>");
        logged();
        auto catalogue = readLocal();
        std::vector<std::string> ids;
        for (const AddonPtr& addon : catalogue->getAddons()) ids.push_back(addon->getId());
        EXPECT_EQ(ids, c.kept) << c.second;
        EXPECT_TRUE(catalogue->getAddons()[0]->isLazy());
        EXPECT_NE(logged().find("Error in parse " + (served_ / "ad.inf3").string() + ": "), std::string::npos);
        EXPECT_EQ(idsOf(catalogue->getReleases()), std::vector<std::string>{"a1"});
    }
}

// The paths cover climbing out with either slash, absolute and drive paths, a climb hidden behind
// a directory (a/../../x goes one level above the root), and device names, also with an extension.
TEST_F(BuildManagerTest, EscapingReferencesAreRefusedWithTheirPositionBeforeAnyFetch) {
    for (const std::string path :
         {"../outside.inf3", "..\\outside.inf3", "/etc/passwd", "C:\\x.inf3", "a/../../x", "NUL", "dir/con.inf3"}) {
        // The same path is tried as a product and as an addon reference. The leading line break
        // puts the element at row 2, column 1.
        const std::string cases[] = {
            vendors("\n" + productEntry("a", path)),
            vendors("\n<addon id=\"x\" reference=\"" + path + "\"/>"),
        };
        for (const std::string& catalogue : cases) {
            serve("products.inf3", catalogue);
            FileFetcher fetcher = httpFetcher();
            // Taken after the fetcher is made, so that files created by the setup are not mistaken
            // for files written by the read.
            const std::set<std::string> before = filesOfMachine();
            std::string text = errorText([&] { BuildManager(fetcher, ""); });
            EXPECT_NE(text.find("The path '" + path + "' of the description of "), std::string::npos) << text;
            EXPECT_NE(text.find("does not stay inside the update source (row 2, col 1)"), std::string::npos) << text;
            // The single request is the one for the catalogue itself; a second would mean that the
            // refused path had been asked for.
            EXPECT_EQ(http().requests().size(), 1u);
            // Drops the server so that the next pass starts with a fresh request count; the check
            // above expects exactly 1 every time.
            http_.reset();
            EXPECT_EQ(filesOfMachine(), before);
        }
        serve("products.inf3", vendors(productEntry("a", "a.inf3")));
        // Here the catalogue is good and the bad path sits in a build, so the position must also
        // name the product file that holds it.
        serve("a.inf3", product("a", release("a1", "1.0", "1.0", "", "\n" + build(path))));
        std::string text = failure();
        EXPECT_NE(text.find("of the build description does not stay inside the update source (" +
                            (served_ / "a.inf3").string() + ": row 2, col 1)"),
                  std::string::npos)
            << text;
    }
}

TEST_F(BuildManagerTest, AMissingBuildAttributeIsNamedTheFirstInItsOrder) {
    const std::string all[] = {"os_name", "os_vendor", "os_version", "os_arch", "config"};
    struct Case {
        std::vector<std::string> missing;
        std::string named;
    };
    // When several attributes are missing, the first in the order of the array above is named, not
    // the first in the case's list: missing config and os_vendor reports os_vendor.
    const Case cases[] = {
        {{"os_name"}, "os_name"},
        {{"os_vendor"}, "os_vendor"},
        {{"os_version"}, "os_version"},
        {{"os_arch"}, "os_arch"},
        {{"config"}, "config"},
        {{"config", "os_vendor"}, "os_vendor"},
        {{"os_arch", "os_version"}, "os_version"},
        {{"os_name", "os_vendor", "os_version", "os_arch", "config"}, "os_name"},
    };
    for (const Case& c : cases) {
        // The environment is present throughout and empty, so it must not be reported in place of
        // a required attribute. The other values are all "6.3", since only their presence matters.
        std::string attributes = "environment=\"\"";
        for (const std::string& name : all)
            if (std::find(c.missing.begin(), c.missing.end(), name) == c.missing.end())
                attributes += " " + name + "=\"6.3\"";
        serve("products.inf3", vendors(productEntry("a", "a.inf3")));
        serve("a.inf3", product("a", release("a1", "1.0", "1.0", "", "\n<build " + attributes + "/>")));
        const std::string text = failure();
        EXPECT_NE(
            text.find("The '" + c.named + "' build attribute was not found in file " + (served_ / "a.inf3").string()),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("(" + (served_ / "a.inf3").string() + ": row 2, col 1)"), std::string::npos) << text;
    }
}

TEST_F(BuildManagerTest, AnEscapingReferenceAmongGoodOnesNamesItsOwnRowAndColumn) {
    // None of the referenced files is served, yet the error is about the path, so all references
    // are checked before the first is fetched. The entry for c follows three blanks on the fourth
    // row, hence column 4; d is bad as well, but c comes first in the document.
    serve("products.inf3", vendors(productEntry("a", "a.inf3") + "\n" + productEntry("b", "b/b.inf3") +
                                   "\n\t  <addon id=\"x\" reference=\"x.inf3\"/>\n   " +
                                   productEntry("c", "../c.inf3") + productEntry("d", "../d.inf3")));
    FileFetcher fetcher = httpFetcher();
    const std::string text = errorText([&] { BuildManager(fetcher, ""); });
    EXPECT_NE(text.find("The path '../c.inf3' of the description of 'c' does not stay inside the update source "
                        "(row 4, col 4)"),
              std::string::npos)
        << text;
}

TEST_F(BuildManagerTest, NewestReleaseComparesVersionsNotTexts) {
    serve("products.inf3", vendors(productEntry("a", "a.inf3")));
    // Compared as texts, "9.0" would beat "11.0". Of the two releases at 11.0 the earlier in the
    // document is expected, so an equal version must not replace the one already found.
    serve("a.inf3", product("a", release("nine", "9.0") + release("ten", "10.0") + release("eleven", "11.0") +
                                     release("eleven-again", "11.0") + release("two", "2.0")));
    auto catalogue = readLocal();
    EXPECT_EQ(catalogue->getNewestReleaseId("a"), "eleven");
    // An unknown product gives an empty id here, whereas selecting from one raises.
    EXPECT_EQ(catalogue->getNewestReleaseId("none"), "");
}

TEST_F(BuildManagerTest, SelectionRaisesForUnknownProductsAndReleases) {
    serve("products.inf3", vendors(productEntry("a", "a.inf3") + productEntry("b", "b.inf3")));
    serve("a.inf3", product("a", release("a1", "1.0") + release("a2", "2.0")));
    serve("b.inf3", product("b", release("b1", "1.0")));
    auto catalogue = readLocal();
    catalogue->selectRelease("a", "a2");
    catalogue->selectRelease("b", "b1");
    EXPECT_EQ(catalogue->getSelectedReleases(), (std::vector<std::string>{"a2", "b1"}));
    // Selecting again replaces the earlier choice for that product and leaves b alone. The list
    // does not follow the order of the calls: a1 was chosen last and still comes first.
    catalogue->selectRelease("a", "a1");
    EXPECT_EQ(catalogue->getSelectedReleases(), (std::vector<std::string>{"a1", "b1"}));
    EXPECT_TRUE(catalogue->isProductSelected("a"));
    catalogue->clearSelection();

    // An empty product id is accepted and appears in the message as '<default=panel>'. The failed
    // call must leave the cleared selection empty.
    std::string text = errorText([&] { catalogue->selectRelease("", "zz"); });
    EXPECT_EQ(text.find("There is no release with ID 'zz' of product '<default=panel>' at download site.\n"), 0u)
        << text;
    EXPECT_TRUE(catalogue->getSelectedReleases().empty());
    // a1 does exist, but under product a. The unknown product is reported, so a release is not
    // accepted by its id alone.
    text = errorText([&] { catalogue->selectRelease("c", "a1"); });
    EXPECT_EQ(text.find("There is no product with ID 'c' at download site.\nRun Quorl Installer"), 0u) << text;
}

TEST_F(BuildManagerTest, VisitorSeesEachReleaseWithItsBuildsThenTheAddons) {
    serve("products.inf3", vendors(productEntry("a", "a.inf3") + "<addon id=\"x\" reference=\"x.inf3\"/>"));
    serve("a.inf3", product("a", release("a1", "1.0", "1.0", "", build("b1") + build("b2"))));
    serve("x.inf3",
          "<addon><release id=\"x1\" version=\"1.0\"><compatibility_info><compatible product_id=\"a\" "
          "from_version=\"1.0\" to_version=\"2.0\"/></compatibility_info></release></addon>");
    // Stores texts and no pointers, because the catalogue below is a temporary that is destroyed
    // at the end of the statement that visits it.
    struct Recorder : BuildManager::Visitor {
        std::vector<std::string> seen;
        void visit(Build& build) override { seen.push_back("build " + build.getConfig()); }
        void visit(Addon& addon) override { seen.push_back("addon " + addon.getId()); }
        void visit(const ReleasePtr& release) override { seen.push_back("release " + release->getId()); }
        void leave(const ReleasePtr& release) override { seen.push_back("leave " + release->getId()); }
    } recorder;
    readLocal()->accept(recorder);
    // The addon is seen as x1, the id of its release, and not as x, the id in the catalogue entry.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"release a1", "build b1", "build b2", "leave a1", "addon x1"}));
}

TEST_F(BuildManagerTest, RemovingAReleaseThatIsGoneRaises) {
    serve("products.inf3", vendors(productEntry("a", "a.inf3")));
    serve("a.inf3", product("a", release("a1", "1.0") + release("a2", "2.0")));
    auto catalogue = readLocal();
    catalogue->removeRelease(catalogue->findRelease("a1"));
    EXPECT_EQ(idsOf(catalogue->getReleases()), std::vector<std::string>{"a2"});
    // The only shared pointer is a temporary that dies with this statement, so the weak pointer
    // has already expired when it is used. removeRelease must raise then, not quietly do nothing.
    std::weak_ptr<Release> gone = std::make_shared<Release>(catalogue->getProduct("a"), "x", "x", "1.0", "1.0");
    EXPECT_THROW(catalogue->removeRelease(gone), std::bad_weak_ptr);
}

// The same catalogue through every kind of update source.
class BuildManagerSourcesTest : public BuildManagerTest {
protected:
    // The product lies in a subdirectory, so each kind of source must also join a relative path to
    // its address correctly.
    void serveCatalogue() {
        serve("products.inf3", vendors(productEntry("a", "p/a.inf3")));
        serve("p/a.inf3", product("a", release("a1", "1.0")));
    }
};

TEST_F(BuildManagerSourcesTest, HttpsFtpAndProxyReadTheSameCatalogue) {
    serveCatalogue();
    // The certificates are made for this test, so the authority has to be registered before the
    // HTTPS fetcher connects; otherwise the server could not be verified.
    auto tls = testservers::makeCertificates(root_ / "tls");
    setDownloadCaFile(tls.caCertificate.string());
    testservers::HttpTestServer https(served_, root_ / "https", &tls);
    FileFetcher overTls("https://127.0.0.1:" + std::to_string(https.port()) + "/", "C:\\tls");
    EXPECT_EQ(idsOf(BuildManager(overTls, "").getReleases()), std::vector<std::string>{"a1"});

    testservers::FtpTestServer ftp(served_, root_ / "ftp");
    FileFetcher overFtp(ftp.url(), "C:\\ftp");
    EXPECT_EQ(idsOf(BuildManager(overFtp, "").getReleases()), std::vector<std::string>{"a1"});

    testservers::ProxyTestServer proxy(root_ / "proxy", "proxyuser", "proxy-pw", "catalogue-proxy");
    // Set only after the HTTPS and FTP reads, so that those run before a proxy is configured. The
    // credentials match those the proxy server was started with.
    setDownloadProxy("127.0.0.1", proxy.port());
    setDownloadProxyAuth("proxyuser", "proxy-pw");
    FileFetcher overProxy = httpFetcher();
    EXPECT_EQ(idsOf(BuildManager(overProxy, "").getReleases()), std::vector<std::string>{"a1"});
    const auto requests = http().requests();
    // One request for the catalogue and one for the product file. An ASSERT, since the lines below
    // index the second.
    ASSERT_EQ(requests.size(), 2u);
    // The name in the via header shows that the request really passed through the proxy; a direct
    // read would give the same releases and go unnoticed.
    EXPECT_NE(requests[1].headers.at("via").find("catalogue-proxy"), std::string::npos);
    EXPECT_EQ(requests[1].path, "/p/a.inf3");
}

}  // namespace
