/*
 * Checks how a catalogue is narrowed down to the releases worth offering, and how the chosen
 * releases are tested against each other. Tests serve one or two products, register installed
 * versions if needed, and call readChecked, which loads the catalogue and settles each release's
 * state. The filters and the compatibility checker then work on that state, so a product has to be
 * registered before the catalogue is read. Filters remove releases from the catalogue they run on,
 * which is why cases read a new one.
 */
#include <gtest/gtest.h>

#include "installer/catalog/build_manager.h"
#include "installer/catalog/releases_compatibility_checker.h"
#include "installer/options/options.h"
#include "tests/installer/catalog/catalog_test_support.h"

namespace {

using namespace catalog_xml;

// Product codes of "a" and "b". They appear both in the served descriptions and in registerProduct
// calls, and this match is what makes a release count as installed.
const char* const kCodeA = "{A1111111-0000-0000-0000-000000000001}";
const char* const kCodeB = "{B1111111-0000-0000-0000-000000000001}";

// Serves up to two products, "a" and "b", and reads them back with their installation state
// decided.
class ReleaseFiltersTest : public CatalogFixture {
protected:
    // Reads the served catalogue and decides every release's state on the test machine.
    std::unique_ptr<BuildManager> readChecked() {
        FileFetcher fetcher = localFetcher();
        auto catalogue = std::make_unique<BuildManager>(fetcher, "");
        // The filters raise an error without this step. Products registered after it are not
        // reflected in the returned catalogue.
        catalogue->checkInstallationState(repository_);
        return catalogue;
    }

    // `a` and `b` are the release elements of the two products. The entry arguments go into the
    // catalogue's product entries, where rules such as incompatible_with stand. An empty `b`
    // leaves the second product out altogether.
    void serveProducts(const std::string& a, const std::string& b = "", const std::string& entryA = "",
                       const std::string& entryB = "", const std::string& entryAttributesA = "") {
        serve("products.inf3", vendors(productEntry("a", "a.inf3", entryA, entryAttributesA) +
                                       (b.empty() ? "" : productEntry("b", "b.inf3", entryB))));
        serve("a.inf3", product("a", a, kCodeA));
        if (!b.empty()) serve("b.inf3", product("b", b, kCodeB));
    }

    // A fixture member, so it outlives the catalogues that were checked against it.
    Repository repository_;
};

TEST_F(ReleaseFiltersTest, EachRequestedTagKeepsTheFirstReleaseOfEachProductCarryingIt) {
    serveProducts(release("12.0", "12.0", "1.0", "tags=\"testing\"") + release("11.5", "11.5") +
                      release("11.0", "11.0") + release("10.0", "10.0", "1.0", "tags=\"testing,stable\""),
                  release("b2", "2.0", "1.0", "tags=\"Stable, testing\"") + release("b1", "1.0"));
    struct Case {
        std::list<std::string> tags;
        std::list<std::string> keep;
        std::vector<std::string> kept;
    };
    // A release without tags counts as stable, so 11.5 is the first stable release of "a" and 10.0
    // comes too late for either tag. Tags are compared without regard to case or surrounding
    // blanks. The second list keeps 11.0 in addition to the tag matches, and an empty tag list
    // switches the filter off.
    const Case cases[] = {
        {{"stable", "testing"}, {}, {"12.0", "11.5", "b2"}},
        {{" STABLE "}, {}, {"11.5", "b2"}},
        {{"stable", "testing"}, {"11.0"}, {"12.0", "11.5", "11.0", "b2"}},
        {{}, {"11.0"}, {"12.0", "11.5", "11.0", "10.0", "b2", "b1"}},
    };
    for (const Case& c : cases) {
        // Cropping changes the catalogue, so each case needs a newly read one.
        auto catalogue = readChecked();
        catalogue->cropReleasesByTags(c.tags, c.keep);
        EXPECT_EQ(idsOf(catalogue->getReleases()), c.kept);
    }
    auto catalogue = readChecked();
    catalogue->cropReleasesByTags({"stable", "testing"}, {});
    EXPECT_EQ(catalogue->findRelease("12.0")->getDisplayTag(), "testing");
    EXPECT_EQ(catalogue->findRelease("11.5")->getDisplayTag(), "stable");
    // Release b2 carries both requested tags and shows the one that is first in the request as
    // well as in its own list.
    EXPECT_EQ(catalogue->findRelease("b2")->getDisplayTag(), "stable");
}

TEST_F(ReleaseFiltersTest, DefaultTiersKeepTheFirstStableReleaseAndCurrentRelease) {
    ASSERT_EQ(rebuildOptions().getReleaseTiers(), (std::list<std::string>{"stable", "release", "current"}));
    // Release 12.0 has a tag outside the default tiers and is dropped. 11.5 and 11.0 fill
    // "current" and "release", and 10.0 is the first untagged and thus stable one, so 9.0 goes.
    // The result keeps catalogue order, not the order of the tiers.
    serveProducts(release("12.0", "12.0", "1.0", "tags=\"beta\"") + release("11.5", "11.5", "1.0", "tags=\"current\"") +
                  release("11.0", "11.0", "1.0", "tags=\"Release\"") + release("10.0", "10.0") + release("9.0", "9.0"));
    auto catalogue = readChecked();
    catalogue->cropReleasesByTags(Options::instance().getReleaseTiers(), {});
    EXPECT_EQ(idsOf(catalogue->getReleases()), (std::vector<std::string>{"11.5", "11.0", "10.0"}));
    std::vector<std::string> shown;
    for (const ReleasePtr& kept : catalogue->getReleases()) shown.push_back(kept->getDisplayTag());
    EXPECT_EQ(shown, (std::vector<std::string>{"current", "release", "stable"}));
}

// 11.5 already fills the stable tier, so 11.0 would be dropped if it were not installed. Being
// installed also replaces its display tag.
TEST_F(ReleaseFiltersTest, InstalledReleaseSurvivesTheTierFilter) {
    serveProducts(release("12.0", "12.0", "1.0", "tags=\"testing\"") + release("11.5", "11.5") +
                  release("11.0", "11.0"));
    registerProduct(kCodeA, "11.0");
    auto catalogue = readChecked();
    catalogue->cropReleasesByTags({"stable"}, {});
    EXPECT_EQ(idsOf(catalogue->getReleases()), (std::vector<std::string>{"11.5", "11.0"}));
    EXPECT_EQ(catalogue->findRelease("11.0")->getDisplayTag(), "currently installed");
}

// Both filters must refuse to run on a catalogue whose state was never checked, rather than filter
// by undecided states.
TEST_F(ReleaseFiltersTest, FiltersNeedTheStateCheckFirst) {
    serveProducts(release("12.0", "12.0", "1.0", "tags=\"beta\""));
    FileFetcher fetcher = localFetcher();
    BuildManager catalogue(fetcher, "");
    EXPECT_NE(errorText([&] { catalogue.removeNotActualReleases(); }).find("installation state not checked yet"),
              std::string::npos);
    EXPECT_NE(errorText([&] { catalogue.cropReleasesByTags({"stable"}, {}); }).find("not checked yet"),
              std::string::npos);
}

TEST_F(ReleaseFiltersTest, NotActualReleasesAndReleasesConflictingWithAnInstalledProductAreRemoved) {
    struct Case {
        const char* name;
        std::string incompatibleOnA;
        std::string incompatibleOnB;
        bool aInstalled;
        std::vector<std::string> kept;
    };
    // Release a13 has a build just for system 5.0 and is dropped in each case. With 11.0
    // installed, a10 goes as the older version. A conflict rule removes b1 whichever product
    // declares it, but not while "a" is merely available, as the third case shows.
    const Case cases[] = {
        {"a lists b", "<incompatible_with prod_id=\"b\"/>", "", true, {"a11", "a12"}},
        {"b lists a", "", "<incompatible_with prod_id=\"a\"/>", true, {"a11", "a12"}},
        {"not installed", "<incompatible_with prod_id=\"b\"/>", "", false, {"a10", "a11", "a12", "b1"}},
        {"no rule", "", "", true, {"a11", "a12", "b1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts over with a fresh machine, so the product registered by one case is not installed
        // in the next.
        TearDown();
        SetUp();
        serveProducts(release("a10", "10.0") + release("a11", "11.0", "10.5") + release("a12", "12.0", "10.5") +
                          release("a13", "13.0", "1.0", "", build("x", "5.0")),
                      release("b1", "1.0"), c.incompatibleOnA, c.incompatibleOnB);
        if (c.aInstalled) registerProduct(kCodeA, "11.0");
        auto catalogue = readChecked();
        // Discards the log of reading the catalogue, so the search below sees only what the
        // removal wrote.
        logged();
        catalogue->removeNotActualReleases();
        EXPECT_EQ(idsOf(catalogue->getReleases()), c.kept);
        // Two remaining releases identify the cases in which b1 fell to the conflict rule, and
        // only those log the reason.
        if (c.kept.size() == 2) {
            EXPECT_NE(logged().find("DEBUG: drop b1 because version 11.0 of conflicting product 'a' is already "
                                    "installed."),
                      std::string::npos);
        }
    }
}

TEST_F(ReleaseFiltersTest, HiddenProductsAreDroppedOnlyForCleanInstalls) {
    for (bool installed : {false, true}) {
        TearDown();
        SetUp();
        serveProducts(release("a1", "1.0") + release("a2", "2.0"), release("b1", "1.0"), "", "",
                      "hidden_to_install=\"true\"");
        if (installed) registerProduct(kCodeA, "1.0");
        auto catalogue = readChecked();
        catalogue->removeNotActualReleases();
        catalogue->removeHiddenForCleanInstall();
        const std::vector<std::string> expected =
            installed ? std::vector<std::string>{"a1", "a2", "b1"} : std::vector<std::string>{"b1"};
        EXPECT_EQ(idsOf(catalogue->getReleases()), expected);
    }
}

TEST_F(ReleaseFiltersTest, HiddenFilterOverANotActualReleaseIsAnInternalError) {
    // The single build is for system 5.0, so a1 is not actual on this machine, and the step that
    // would remove it is left out on purpose.
    serveProducts(release("a1", "1.0", "1.0", "", build("x", "5.0")));
    auto catalogue = readChecked();
    EXPECT_NE(errorText([&] { catalogue->removeHiddenForCleanInstall(); }).find("installer\\Release, line 332"),
              std::string::npos);
}

TEST_F(ReleaseFiltersTest, UpgradeWarningNamesTheHighestReachableRelease) {
    const std::string article = "<kb_article_upgrade_from_not_supported_versions src=\"http://kb/1\"/>";
    struct Case {
        std::string upgradeFromOf12;
        std::string installed;
        std::list<std::string> tags;
        bool warned;
    };
    // In the first case 12.0 accepts upgrades from 11.5 on, so an installed 11.0 cannot reach it,
    // and 11.5 is the highest version it can reach. The others give no warning: 12.0 is directly
    // reachable, the installed 13.0 is newer than the whole list, or no tags were requested.
    const Case cases[] = {
        {"11.5", "11.0", {"stable"}, true},
        {"10.0", "11.0", {"stable"}, false},
        {"11.5", "13.0", {"stable"}, false},
        {"11.5", "11.0", {}, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        serve("products.inf3", vendors(productEntry("a", "a.inf3")));
        // Release 9.0 stands after 12.0, so the highest version cannot be read off the order of
        // the elements.
        serve("a.inf3", "<product id=\"a\"><keypackages><product_code>" + std::string(kCodeA) +
                            "</product_code></keypackages>" + article + release("11.0", "11.0", "10.0") +
                            release("11.5", "11.5", "10.0") + release("12.0", "12.0", c.upgradeFromOf12) +
                            release("9.0", "9.0", "8.0") + "</product>");
        registerProduct(kCodeA, c.installed);
        auto catalogue = readChecked();
        catalogue->checkUpgradeRestrictions(c.tags);
        if (!c.warned) {
            EXPECT_TRUE(catalogue->getWarnings().empty()) << c.upgradeFromOf12 << " " << c.installed;
            continue;
        }
        ASSERT_EQ(catalogue->getWarnings().size(), 1u);
        // The product's name is "a name", as productEntry builds it from the id, hence the odd
        // wording of the expected text.
        EXPECT_EQ(catalogue->getWarnings()[0],
                  "You can upgrade a name 11.0 only to a name 11.5 or earlier. If you want to upgrade to the latest "
                  "version, refer to the following article: http://kb/1");
    }
}

// Replaces the system version of the test machine, while the products and helpers stay the same.
class Windows2003FiltersTest : public ReleaseFiltersTest {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"os_version", "5.2"}, {"os_build", "3790"}};
    }
};

TEST_F(Windows2003FiltersTest, WarningListStartsWithTheUnsupportedSystem) {
    // The default build is for 6.3, so the release gets one for 5.2 to suit this machine. With no
    // product installed and no tags passed, the system warning is the only one expected.
    serveProducts(release("a1", "1.0", "1.0", "", build("x", "5.2")));
    auto catalogue = readChecked();
    catalogue->checkUpgradeRestrictions({});
    ASSERT_EQ(catalogue->getWarnings().size(), 1u);
    EXPECT_EQ(catalogue->getWarnings()[0], translate("os_win2003_not_supported"));
}

// --- The compatibility checker ---

class CompatibilityCheckerTest : public ReleaseFiltersTest {
protected:
    // Creates a new checker per call, so the result reflects the selection at that moment and
    // carries nothing over from an earlier check.
    std::unique_ptr<ReleasesCompatibilityChecker> check(BuildManager& catalogue) {
        auto checker = std::make_unique<ReleasesCompatibilityChecker>(catalogue);
        catalogue.accept(*checker);
        return checker;
    }
};

// Each product declares the rule, and each declaration gives its own line with the declaring
// product named first. Lines are joined by a newline, with none at the end.
TEST_F(CompatibilityCheckerTest, IncompatibleProductsAreReportedFromEachSide) {
    serveProducts(release("a1", "1.0"), release("b1", "1.0"), "<incompatible_with prod_id=\"b\"/>",
                  "<incompatible_with prod_id=\"a\"/>");
    auto catalogue = readChecked();
    catalogue->selectRelease("a", "a1");
    catalogue->selectRelease("b", "b1");
    auto checker = check(*catalogue);
    EXPECT_EQ(checker->getErrors(),
              "The products 'a name' and 'b name' cannot be installed on the same server.\n"
              "The products 'b name' and 'a name' cannot be installed on the same server.");
    EXPECT_TRUE(checker->hasErrors());
}

TEST_F(CompatibilityCheckerTest, BestWithRecommendsTheHighestOtherVersionComparedAsVersions) {
    struct Case {
        std::string versions;
        std::string recommendation;
    };
    // Compared as text, "9.0" would beat "10.0", so the second case proves a comparison by
    // version. The recommended version need not exist as a release, since "b" offers just 1.5 and
    // 2.0. In the third case the selected 1.5 is itself listed, so the higher 2.0 is not
    // recommended.
    const Case cases[] = {
        {"<version>2.0</version>", "\nRelease q1 works better with b name 2.0, but Release b15 was selected"},
        {"<version>9.0</version><version>10.0</version>",
         "\nRelease q1 works better with b name 10.0, but Release b15 was selected"},
        {"<version>1.5</version><version>2.0</version>", ""},
    };
    for (const Case& c : cases) {
        serveProducts(release("q1", "1.0", "1.0", "",
                              build("q") + "<compatibility_info><best_with product_id=\"b\">" + c.versions +
                                  "</best_with></compatibility_info>"),
                      release("b15", "1.5") + release("b20", "2.0"));
        auto catalogue = readChecked();
        catalogue->selectRelease("a", "q1");
        catalogue->selectRelease("b", "b15");
        auto checker = check(*catalogue);
        EXPECT_EQ(checker->getRecommendations(), c.recommendation) << c.versions;
        // A better combination is advice and must not count as an error.
        EXPECT_FALSE(checker->hasErrors());
        if (c.recommendation.empty()) {
            EXPECT_TRUE(checker->getBestWithGroups().empty());
            continue;
        }
        ASSERT_EQ(checker->getBestWithGroups().size(), 1u);
        const auto& group = checker->getBestWithGroups()[0];
        EXPECT_EQ(group.productId, "a");
        EXPECT_EQ(group.version, "1.0");
        ASSERT_EQ(group.entries.size(), 1u);
        EXPECT_EQ(group.entries[0].productId, "b");
        EXPECT_EQ(group.entries[0].selectedVersion, "1.5");
    }
}

// One pair of products passes through three selections. First a2 has no build for this system and
// b1 is installed; then a1 is valid but b1 is still the installed release; only a1 with b2 makes
// two comparable releases. The final error shows that the rule was in force throughout.
TEST_F(CompatibilityCheckerTest, InstalledUnselectedAndNotActualReleasesAreNotCompared) {
    serveProducts(release("a1", "1.0") + release("a2", "2.0", "1.0", "", build("x", "5.0")),
                  release("b1", "1.0") + release("b2", "2.0"), "<incompatible_with prod_id=\"b\"/>");
    registerProduct(kCodeB, "1.0");
    auto catalogue = readChecked();
    catalogue->selectRelease("a", "a2");
    catalogue->selectRelease("b", "b1");
    EXPECT_FALSE(check(*catalogue)->hasErrors());
    catalogue->selectRelease("a", "a1");
    EXPECT_FALSE(check(*catalogue)->hasErrors());
    catalogue->selectRelease("b", "b2");
    EXPECT_TRUE(check(*catalogue)->hasErrors());
}

// Calls the comparison directly, without a visit to the catalogue, and passes two releases of
// product "a". Best-with rules relate different products, so this pair must raise an internal
// error instead of an answer.
TEST_F(CompatibilityCheckerTest, BestWithOfOneProductIsAnInternalError) {
    serveProducts(release("a1", "1.0") + release("a2", "2.0"));
    auto catalogue = readChecked();
    ReleasesCompatibilityChecker checker(*catalogue);
    EXPECT_NE(errorText([&] {
                  checker.isBestWith(*catalogue->findRelease("a1"), *catalogue->findRelease("a2"));
              }).find("installer\\ReleasesCompatibilityChecker, line 98"),
              std::string::npos);
}

}  // namespace
