/*
 * Checks how a release judges itself against the machine: its builds are matched with the
 * operating system, the installed version is looked up through the product's codes, and comparing
 * versions gives a state and an update mode. The fixture supplies the machine's records and the
 * log, and checkInstallationState has to run before the state, the mode or the installed flag is
 * asked for. The remaining tests cover what rests on that result or stands beside it: hiding per
 * interface, the choice of the best build, and the version range of an addon.
 */
#include "installer/catalog/release.h"

#include <gtest/gtest.h>

#include <sstream>

#include "installer/catalog/addon.h"
#include "installer/options/options.h"
#include "system/opsys.h"
#include "tests/installer/catalog/catalog_test_support.h"

namespace {

ProductPtr makeProduct(const std::string& id = "quorl") { return std::make_shared<Product>(id, "Quorl", false); }

// The default product is made anew at every call, so releases made without one share nothing. A
// test that seeds product or upgrade codes passes its product in or takes it from the release.
ReleasePtr makeRelease(const std::string& version, const std::string& upgradeFrom = "1.0",
                       ProductPtr product = makeProduct()) {
    return std::make_shared<Release>(product, "r" + version, "Quorl " + version, version, upgradeFrom);
}

// The defaults describe a build that fits the test machine, version 6.3 on x86_64, so a test
// changes just the field it is about.
BuildPtr makeBuild(const ReleasePtr& release, const std::string& version = "6.3", const std::string& environment = "",
                   const std::string& config = "", const std::string& arch = "x86_64") {
    return std::make_shared<Build>(release, "Windows-server", "Microsoft", version, arch, "", environment, config, "");
}

std::string printed(const Build& build) {
    std::ostringstream out;
    out << build;
    return out.str();
}

class ReleaseTest : public CatalogFixture {};

TEST_F(ReleaseTest, BuildPrintNamesTheSystemThenEnvironmentAndConfigWhenGiven) {
    ReleasePtr release = makeRelease("17.0");
    EXPECT_EQ(printed(*makeBuild(release)), "build for Windows-server Microsoft 6.3 x86_64");
    EXPECT_EQ(printed(*makeBuild(release, "6.3", "iis", "p/b.inf3")),
              "build for Windows-server Microsoft 6.3 x86_64 under iis (p/b.inf3)");
}

TEST_F(ReleaseTest, EmptyVersionFailsTheRelease) {
    // errorText returns "no error" when nothing is thrown. Both the release's own version and the
    // one it upgrades from are refused when empty, already on construction.
    EXPECT_NE(errorText([] { makeRelease(""); }), "no error");
    EXPECT_NE(errorText([] { makeRelease("17.0", ""); }), "no error");
}

TEST_F(ReleaseTest, QuestionsBeforeTheStateCheckAreInternalErrors) {
    ReleasePtr release = makeRelease("17.0");
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and the braced list could not be deduced.
    for (auto question : {+[](const Release& r) { r.isInstalled(); }, +[](const Release& r) { r.isActual(); },
                          +[](const Release& r) { r.getUpdateMode(); }}) {
        try {
            question(*release);
            ADD_FAILURE() << "no error";
        } catch (const error& failure) {
            EXPECT_EQ(failure.getClass(), kErrorInternal);
            EXPECT_NE(failure.text().find("release Quorl 17.0 installation state not checked yet"), std::string::npos);
        }
    }
}

// The state on machines seeded with installed products: by product code first, else by
// upgrade code, against a release 11.0 that upgrades from 10.0.
TEST_F(ReleaseTest, StateFollowsTheInstalledVersionOnTheMachine) {
    struct Case {
        const char* name;
        std::string productCodeVersion;
        std::string upgradeCodeVersion;
        int state;
        int mode;
        std::string installed;
        std::string logLine;
    };
    // Versions from 10.0 up to 11.0 are fit: 10.0 and 10.5 give an update, and 11.0 is up to date.
    // 9.0 lies below the range and 12.0 above it, so both are not actual. The 0 in their mode
    // column is never compared, because asking such a release for its mode is an error.
    const Case cases[] = {
        {"nothing installed", "", "", Release::kActual, Release::kModeInstall, "",
         "Release r11.0 no previously installed"},
        {"same version", "11.0", "", Release::kActual, Release::kModeUp2date, "11.0", "is currently installed"},
        {"older version", "10.5", "", Release::kActual, Release::kModeUpdate, "10.5", "Release r11.0 is actual"},
        {"upgrade-from version", "10.0", "", Release::kActual, Release::kModeUpdate, "10.0", "is actual"},
        {"too old to upgrade", "9.0", "", Release::kNotActual, 0, "9.0", "not fit because too new"},
        {"newer version", "12.0", "", Release::kNotActual, 0, "12.0", "Release r11.0 too old: 12.0 is installed."},
        {"found by upgrade code", "", "10.5", Release::kActual, Release::kModeUpdate, "10.5", "is actual"},
        {"product code wins", "11.0", "10.5", Release::kActual, Release::kModeUp2date, "11.0", "currently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding the fixture by hand keeps one row's registered product from being found by
        // the next. GoogleTest itself calls the pair just once, around the whole loop.
        TearDown();
        SetUp();
        ProductPtr product = makeProduct();
        product->productCodes = {"{11111111-0000-0000-0000-000000000001}", "{11111111-0000-0000-0000-000000000002}"};
        product->upgradeCodes = {"{22222222-0000-0000-0000-000000000001}", "{22222222-0000-0000-0000-000000000002}"};
        // The second code of each list is the one registered, so a lookup that stopped after the
        // first code would find nothing.
        if (!c.productCodeVersion.empty()) registerProduct(product->productCodes[1], c.productCodeVersion);
        if (!c.upgradeCodeVersion.empty())
            registerProduct("{33333333-0000-0000-0000-000000000001}", c.upgradeCodeVersion, product->upgradeCodes[1]);
        ReleasePtr release = makeRelease("11.0", "10.0", product);
        release->addBuild(makeBuild(release));
        Repository repository;
        // Reading the log here discards what the setup wrote, so the text read after the check
        // comes from the check alone.
        logged();

        release->checkInstallationState(repository);

        std::string log = logged();
        EXPECT_EQ(release->getState(), c.state);
        EXPECT_EQ(release->getInstalledVersion(), c.installed);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        if (c.state == Release::kActual)
            EXPECT_EQ(release->getUpdateMode(), c.mode);
        else
            EXPECT_NE(errorText([&] { release->getUpdateMode(); }).find("installer\\Release, line 332"),
                      std::string::npos);
    }
}

TEST_F(ReleaseTest, InstalledVersionLooksAtEveryProductCodeThenEveryUpgradeCodeInOrder) {
    ProductPtr product = makeProduct();
    product->productCodes = {"{A0000000-0000-0000-0000-000000000001}", "{A0000000-0000-0000-0000-000000000002}"};
    product->upgradeCodes = {"{B0000000-0000-0000-0000-000000000001}", "{B0000000-0000-0000-0000-000000000002}"};
    // The product is registered under the last upgrade code alone, so the search has to pass the
    // other three codes before it succeeds.
    registerProduct("{44444444-0000-0000-0000-000000000001}", "10.1", product->upgradeCodes[1]);
    ReleasePtr release = makeRelease("11.0", "10.0", product);
    Repository repository;
    logged();

    EXPECT_EQ(release->findInstalledVersion(repository), "10.1");
    std::string log = logged();
    std::size_t p1 = log.find("Check in system product code " + product->productCodes[0]);
    std::size_t p2 = log.find("Check in system product code " + product->productCodes[1]);
    std::size_t u1 = log.find("Check in system upgrade code " + product->upgradeCodes[0]);
    std::size_t u2 = log.find("Check in system upgrade code " + product->upgradeCodes[1]);
    // Only the last position needs its own check. npos is the largest value, so if one of the
    // earlier lines were missing, the chain of "less than" below would fail at that place.
    ASSERT_NE(u2, std::string::npos) << log;
    EXPECT_TRUE(p1 < p2 && p2 < u1 && u1 < u2) << log;
}

TEST_F(ReleaseTest, InstalledReleaseShowsCurrentlyInstalledAndNoCaution) {
    ProductPtr product = makeProduct();
    product->productCodes = {"{55555555-0000-0000-0000-000000000001}"};
    registerProduct(product->productCodes[0], "11.0");
    ReleasePtr release = makeRelease("11.0", "10.0", product);
    release->addBuild(makeBuild(release));
    // The caution, the tag and the hide policy are set so that the checks below show an installed
    // release overriding them.
    release->setCaution("Back up first");
    release->tags().parse("beta");
    release->setHidePolicy(Release::kHideInterfaces | 0x700);
    Repository repository;
    release->checkInstallationState(repository);

    EXPECT_EQ(release->getDisplayTag(), "currently installed");
    EXPECT_EQ(release->getCaution(), "");
    // The bits stand for the interfaces: 1 for cli, 2 for web and 4 for query, as in the hide
    // policy test.
    for (std::uint32_t bits : {1u, 2u, 4u}) EXPECT_TRUE(release->isShownFor(bits, true));
    EXPECT_EQ(release->getUpdateModeText(), "up2date");
    // A patch can be marked because the release is up to date; the mode text then turns from
    // "up2date" to "update".
    EXPECT_TRUE(release->markPatchAvailable());
    EXPECT_EQ(release->getUpdateModeText(), "update");
    EXPECT_EQ(release->getUpdateFlags(), 1);
    // Marking the components replaces the patch flag: the flags go from 1 to 2, not to 3.
    EXPECT_TRUE(release->markComponentsUpdate());
    EXPECT_EQ(release->getUpdateFlags(), 2);
}

TEST_F(ReleaseTest, ReleaseWithoutBuildForThisSystemIsNotActualEvenWithNothingInstalled) {
    ReleasePtr release = makeRelease("11.0");
    // With nothing installed the release would be actual, so the build for 10.0 on a 6.3 machine
    // is what decides.
    release->addBuild(makeBuild(release, "10.0"));
    Repository repository;
    logged();
    release->checkInstallationState(repository);
    EXPECT_FALSE(release->isActual());
    EXPECT_NE(logged().find("Release r11.0 contains no any build for this OS"), std::string::npos);
}

TEST_F(ReleaseTest, UpdateModeTextsTellUpdateFromUpgrade) {
    ReleasePtr release = makeRelease("11.0", "10.0");
    release->addBuild(makeBuild(release));
    Repository repository;
    ProductPtr product = release->getProduct();
    product->productCodes = {"{66666666-0000-0000-0000-000000000001}"};
    // Registering after the release was made still counts, since the lookup takes place in
    // checkInstallationState.
    registerProduct(product->productCodes[0], "10.5");
    release->checkInstallationState(repository);
    EXPECT_EQ(release->getUpdateModeText(), "update");
    EXPECT_EQ(release->getUpdateModeName(), "upgrade");
    // Going from 10.5 to 11.0 is already an update, so the patch mark is refused and the flags
    // stay 0.
    EXPECT_FALSE(release->markPatchAvailable());
    EXPECT_EQ(release->getUpdateFlags(), 0);
}

TEST_F(ReleaseTest, HidePolicyDecidesPerInterfaceAndTierFiltering) {
    struct Case {
        std::uint32_t policy;
        std::string tags;
        bool filtering;
        bool cli, web, query;
    };
    // An interface is hidden when its own bit is set and a condition bit of the policy applies.
    // The first two rows differ just in filtering: web is hidden with it and shown without.
    // kHideInterfaces has no condition bit and hides nothing. kHideAutoAssigned takes effect for
    // the release with no tags of its own and not for "beta", and kHideNonFiltered takes effect
    // when filtering is off.
    const Case cases[] = {
        {Release::kHideWeb | Release::kHideFiltered, "beta", true, true, false, true},
        {Release::kHideWeb | Release::kHideFiltered, "beta", false, true, true, true},
        {Release::kHideWeb | 0x700, "beta", false, true, false, true},
        {Release::kHideInterfaces, "beta", true, true, true, true},
        {Release::kHideCli | Release::kHideAutoAssigned, "", false, false, true, true},
        {Release::kHideCli | Release::kHideAutoAssigned, "beta", false, true, true, true},
        {Release::kHideQuery | Release::kHideNonFiltered, "beta", false, true, true, false},
    };
    for (const Case& c : cases) {
        ReleasePtr release = makeRelease("11.0");
        release->addBuild(makeBuild(release));
        release->tags().parse(c.tags);
        release->setHidePolicy(c.policy);
        Repository repository;
        // Nothing is registered, so the release is not installed and the policy is not overridden.
        release->checkInstallationState(repository);
        EXPECT_EQ(release->isShownFor(1, c.filtering), c.cli) << c.policy << " " << c.filtering;
        EXPECT_EQ(release->isShownFor(2, c.filtering), c.web) << c.policy << " " << c.filtering;
        EXPECT_EQ(release->isShownFor(4, c.filtering), c.query) << c.policy << " " << c.filtering;
    }
}

TEST_F(ReleaseTest, BestBuildIsTheFirstCompatibleUnlessALaterOneMatchesVersionAndEnvironmentExactly) {
    const Opsys system("Windows-server", "Microsoft", "6.3", "x86_64", "iis");
    ReleasePtr release = makeRelease("11.0");
    BuildPtr a = makeBuild(release, "6.3", "", "a");
    BuildPtr b = makeBuild(release, "6.3", "iis", "b");
    BuildPtr c = makeBuild(release, "6.3", "iis", "c");
    BuildPtr other = makeBuild(release, "6.3", "apache", "other");
    BuildPtr foreign = makeBuild(release, "6.1", "iis", "foreign");
    struct Case {
        std::vector<BuildPtr> builds;
        BuildPtr best;
    };
    // In the first row b replaces a as an exact match, and c then replaces b, so the last exact
    // match wins. "other" names another environment: it still fits the system, but it does not
    // displace a. "foreign" has version 6.1 and is passed over, which leaves no build at all in
    // the last row.
    const Case cases[] = {{{a, b, c}, c}, {{a, other}, a}, {{foreign, other}, other}, {{foreign}, nullptr}};
    for (const Case& test : cases) {
        BuildList list;
        for (const BuildPtr& build : test.builds) list.add(build);
        EXPECT_EQ(list.getBestBuild(system), test.best);
    }
}

TEST_F(ReleaseTest, EachFieldOfABuildMustMatchTheSystem) {
    const Opsys system("Windows-server", "Microsoft", "6.3", "x86_64", "");
    ReleasePtr release = makeRelease("11.0");
    auto build = [&](const char* name, const char* vendor, const char* version, const char* arch) {
        return Build(release, name, vendor, version, arch, "", "", "", "").isCompatible(system);
    };
    // The matching build comes first as the control, and each later line changes one field of it.
    // The last line shows that an empty architecture does not act as a wildcard.
    EXPECT_TRUE(build("Windows-server", "Microsoft", "6.3", "x86_64"));
    EXPECT_FALSE(build("Windows-workstation", "Microsoft", "6.3", "x86_64"));
    EXPECT_FALSE(build("Windows-server", "Other", "6.3", "x86_64"));
    EXPECT_FALSE(build("Windows-server", "Microsoft", "6.2", "x86_64"));
    EXPECT_FALSE(build("Windows-server", "Microsoft", "6.3", "i386"));
    EXPECT_FALSE(build("Windows-server", "Microsoft", "6.3", ""));
}

TEST_F(ReleaseTest, DeprecatedBestBuildIsNotSuitable) {
    const Opsys system("Windows-server", "Microsoft", "6.3", "x86_64", "");
    ReleasePtr release = makeRelease("11.0");
    release->addBuild(
        std::make_shared<Build>(release, "Windows-server", "Microsoft", "6.3", "x86_64", "", "", "c", "true"));
    // The last constructor argument, "true", marks the build as deprecated. Selection still
    // returns it, so a caller that needs a usable build has to ask hasSuitableBuild as well.
    EXPECT_NE(release->SelectBestBuild(system), nullptr);
    EXPECT_FALSE(release->hasSuitableBuild(system));
}

TEST_F(ReleaseTest, AddonAppliesToVersionsOfItsRangeBothEndsIncluded) {
    Addon addon("backup", "Backup", "1.0", false);
    // The wide range of another product comes first. If the product id were ignored, 10.9 and 11.6
    // would fall within 1.0 to 99.0 and the checks below would fail.
    addon.addCompatible("other", "1.0", "99.0");
    addon.addCompatible("quorl", "11.0", "11.5");
    for (const char* version : {"11.0", "11.2", "11.5"}) EXPECT_TRUE(addon.applicableTo(*makeRelease(version)));
    for (const char* version : {"10.9", "11.6"}) EXPECT_FALSE(addon.applicableTo(*makeRelease(version)));
    Addon foreign("x", "X", "1.0", false);
    foreign.addCompatible("other", "1.0", "99.0");
    EXPECT_FALSE(foreign.applicableTo(*makeRelease("11.0")));
    // An addon with no range at all is an error when asked, not an addon that applies to nothing.
    Addon empty("y", "Y", "1.0", false);
    EXPECT_NE(errorText([&] { empty.applicableTo(*makeRelease("11.0")); }).find("installer\\Addon, line 56"),
              std::string::npos);
}

TEST_F(ReleaseTest, AddonRangeWithAnUnreadableVersionNamesTheEntry) {
    Addon addon("backup", "Backup", "1.0", false);
    std::string text = errorText([&] { addon.addCompatible("quorl", "", "2.0"); });
    // The message has to stand at the very start of the text. The empty lower version leaves two
    // spaces after "from", and the refused entry is not kept.
    EXPECT_EQ(text.find("Wrong addon's compat info: quorl  from  to 2.0"), 0u) << text;
    EXPECT_TRUE(addon.getCompatibility().empty());
}

}  // namespace
