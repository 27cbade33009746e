/*
 * Compares the text and XML printed for a package list with exact expected strings. The tests
 * first put packages into the fixture's repository_, where those of kTypeSystem play the installed
 * ones, then hand a list of pointers to listing() or groups(). The same repository goes to the
 * reporter, so what was added before the call decides whether a listed package shows as an
 * installation or an upgrade, and which obsoleted packages show as removals.
 */
#include "installer/report/packages_reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "installer/components/component_manager.h"
#include "tests/installer/report/report_test_support.h"

namespace {

class PackagesReporterTest : public ReportFixture {
protected:
    // A package of `type` in the repository, `size` bytes, in architecture x64.
    Package& package(const std::string& name, const std::string& version, char type, std::int32_t size = 0) {
        // Tests put the address of the returned package into their lists, so it has to stay valid
        // while further packages are added, up to 1001 of them in one test.
        Package& added = addPackage(name, version, type);
        added.setArch("x64");
        added.setSize(size);
        return added;
    }

    std::string listing(const PackageList& packages) {
        return text(PackagesReporter(&packages, repository_.get(), false));
    }

    // The XML answer's groups, each as "name install/upgrade/remove bytes: package actions".
    std::string groups(const PackageList& packages) {
        TiXmlDocument parsed;
        // The returned element points into `parsed`, which therefore has to live as long as the
        // loop below.
        const TiXmlElement* list = payloadOf(parsed, xml(PackagesReporter(&packages, repository_.get(), true)));
        std::string shown;
        for (const TiXmlElement* group = list->FirstChildElement(); group; group = group->NextSiblingElement()) {
            // A missing count reads "(absent)" and so differs from a count of 0: kernel_packages
            // is expected as 0/(absent)/(absent).
            shown += group->ValueStr() + " " + attributeOf(group, "install_num") + "/" +
                     attributeOf(group, "upgrade_num") + "/" + attributeOf(group, "remove_num") + " " +
                     attributeOf(group, "bytes") + ":";
            for (const TiXmlElement* p = group->FirstChildElement(); p; p = p->NextSiblingElement())
                shown += " " + attributeOf(p, "action") + " " + attributeOf(p, "name");
            shown += "\n";
        }
        return shown;
    }
};

TEST_F(PackagesReporterTest, LinesAreNumberedByActionThenByteOrderOfNames) {
    package("web", "1.0-1", Package::kTypeSystem);
    // The installed web 1.0-1 makes web 2.0-1 an upgrade. It comes fourth although "web" sorts
    // before "zlib", because the action is compared before the name.
    PackageList list{&package("web", "2.0-1", Package::kTypeBuild), &package("zlib", "1.3", Package::kTypeUpdate),
                     &package("Zeta", "1.0", Package::kTypeBuild), &package("beta", "1.0", Package::kTypeThirdParty)};
    EXPECT_EQ(listing(list),
              "  1. [I] Zeta-1.0.x64\n"  // upper case sorts before lower case
              "  2. [I] beta-1.0.x64\n"
              "  3. [I] zlib-1.3.x64\n"
              "  4. [U] web-2.0-1.x64\n");
}

// Numbers take three places, right-aligned, and more when they need them: a listing of a
// thousand packages goes on past the third place without padding.
TEST_F(PackagesReporterTest, NumbersAreRightAlignedInThreePlacesOrAsManyAsTheyNeed) {
    PackageList list;
    for (int i = 0; i < 1001; ++i) {
        // Padding to four digits makes byte order equal to numeric order: 7 becomes p0007, while
        // bare p10 would sort before p2. The padding length is unsigned, so a number of five
        // digits would wrap it.
        std::string name = std::to_string(i);
        list.push_back(&package("p" + std::string(4 - name.size(), '0') + name, "1.0", Package::kTypeBuild));
    }
    const std::string shown = listing(list);
    EXPECT_EQ(shown.substr(0, shown.find('\n') + 1), "  1. [I] p0000-1.0.x64\n");
    for (const char* line : {"\n 99. [I] p0098-1.0.x64\n100. [I] p0099-1.0.x64\n",
                             "\n999. [I] p0998-1.0.x64\n1000. [I] p0999-1.0.x64\n1001. [I] p1000-1.0.x64\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line;
    // One line break per package also shows that there is no heading or closing line.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1001);
}

// The resolution keeps an installed package in its list when it meets a requirement: nothing is
// done to it, so the listing and the counts name only what changes.
TEST_F(PackagesReporterTest, InstalledPackagesTheResolutionKeepsAreNotListed) {
    Package& kept = package("runtime", "1.0", Package::kTypeSystem);
    package("web", "1.0", Package::kTypeSystem);
    Package& web = package("web", "2.0", Package::kTypeBuild);
    Package& fresh = package("mail", "1.0", Package::kTypeBuild);
    // `kept` is the installed package itself, not a newer one of the same name, which is what sets
    // it apart from `web`.
    const PackageList list{&kept, &web, &fresh};
    EXPECT_EQ(listing(list),
              "  1. [I] mail-1.0.x64\n"
              "  2. [U] web-2.0.x64\n");
    // One installation (mail), one upgrade (web) and no removal; `kept` adds to none of them.
    EXPECT_EQ(PackagesReporter::countLines(list, *repository_), (std::array<int, 3>{1, 1, 0}));
    // A list holding just a kept package gives the same message as an empty list.
    EXPECT_EQ(listing({&kept}), "No additional packages are required.\n");
}

TEST_F(PackagesReporterTest, InstalledPackagesThatListedOnesObsoleteAreRemoved) {
    package("old-mail", "1.0", Package::kTypeSystem);
    package("kept", "1.0", Package::kTypeSystem);
    Package& mail = package("mail", "2.0", Package::kTypeBuild);
    mail.addObsoletes("old-mail");
    mail.addObsoletes("kept");
    Package& kept = package("kept", "2.0", Package::kTypeBuild);  // listed under its own name: no removal
    EXPECT_EQ(listing({&mail, &kept}),
              "  1. [I] mail-2.0.x64\n"
              "  2. [U] kept-2.0.x64\n"
              "  3. [R] old-mail-1.0.x64\n");
}

TEST_F(PackagesReporterTest, DummiesPrintNothingButMayRemoveWhatTheyObsolete) {
    package("legacy", "1.0", Package::kTypeSystem);
    Package& plain = package("placeholder", "1", Package::kTypeDummy);
    EXPECT_EQ(listing({&plain}), "No additional packages are required.\n");
    EXPECT_EQ(listing({}), "No additional packages are required.\n");

    // The dummy gets no line and no number of its own, so the removal it causes is number 1.
    Package& remover = package("legacy-remover", "1", Package::kTypeDummy);
    remover.addObsoletes("legacy");
    EXPECT_EQ(listing({&plain, &remover}), "  1. [R] legacy-1.0.x64\n");
}

TEST_F(PackagesReporterTest, XmlGroupsCountPackagesAndBytes) {
    package("web", "1.0-1", Package::kTypeSystem);
    package("old", "0.9", Package::kTypeSystem);
    // Each size fits a signed 32-bit integer (at most 2147483647), but core and web together make
    // 4000000000, so the sum needs a wider type.
    Package& web = package("web", "2.0-3", Package::kTypeBuild, 2000000000);
    Package& core = package("core", "2.0", Package::kTypeBuild, 2000000000);
    // The release is what follows the hyphen, and the prefix "1:" stays with the version:
    // "1:4.8-2" is expected below as version "1:4.8" and release "2".
    Package& runtime = package("runtime", "1:4.8-2", Package::kTypeUpdate, 1500);
    Package& extra = package("extra", "1.0", Package::kTypeThirdParty, 7);  // counted nowhere
    runtime.addObsoletes("old");
    // The removal of old lands in system_packages beside runtime, which obsoletes it. The
    // third-party package is in none of the groups, although the text listing does print that
    // type.
    EXPECT_EQ(groups({&web, &core, &runtime, &extra}),
              "system_packages 1/0/1 1500: install runtime remove old\n"
              "kernel_packages 0/(absent)/(absent) 0:\n"
              "build_packages 1/1/0 4000000000: install core upgrade web\n");

    TiXmlDocument parsed;
    const PackageList one{&runtime};
    const TiXmlElement* list = payloadOf(parsed, xml(PackagesReporter(&one, repository_.get(), true)));
    const TiXmlElement* shown = list->FirstChildElement()->FirstChildElement();
    // Names are joined in document order, so this fixes the order of the attributes as well as the
    // set.
    EXPECT_EQ(attributeNames(shown), "action name version release arch size");
    EXPECT_EQ(attributeOf(shown, "version"), "1:4.8");
    EXPECT_EQ(attributeOf(shown, "release"), "2");
    EXPECT_EQ(attributeOf(shown, "arch"), "x64");
    EXPECT_EQ(attributeOf(shown, "size"), "1500");
}

TEST_F(PackagesReporterTest, EmptyXmlListHasTheThreeGroupsAtZero) {
    // The groups are written even when they hold no package, and the kernel group still lacks its
    // upgrade and remove counts.
    EXPECT_EQ(groups({}),
              "system_packages 0/0/0 0:\n"
              "kernel_packages 0/(absent)/(absent) 0:\n"
              "build_packages 0/0/0 0:\n");
}

TEST_F(PackagesReporterTest, SampleBuildsPackagesAreListed) {
    ComponentManager manager;
    TreeLoader loader(manager, nullptr, *config_);
    loader.load(sampleBuild(makeRelease("panel", "quorl-17.5", "17.5")));
    PackageList packages;
    // The packages are gathered as core, web, mail, while both outputs are expected sorted by
    // name, with mail before web.
    for (const char* id : {"core", "web", "mail"})
        packages.insert(packages.end(), loader.component(id)->packages.begin(), loader.component(id)->packages.end());
    EXPECT_EQ(listing(packages),
              "  1. [I] quorl-core-17.5-1.x64\n"
              "  2. [I] quorl-mail-5.2-1.x64\n"
              "  3. [I] quorl-web-17.5-1.x64\n");
    // The byte count is summed from the loaded packages instead of being written out. Indexes 0 to
    // 2 rely on the three components giving three packages in all.
    EXPECT_EQ(groups(packages),
              "system_packages 0/0/0 0:\n"
              "kernel_packages 0/(absent)/(absent) 0:\n"
              "build_packages 3/0/0 " +
                  std::to_string(packages[0]->getSize() + packages[1]->getSize() + packages[2]->getSize()) +
                  ": install quorl-core install quorl-mail install quorl-web\n");
}

}  // namespace
