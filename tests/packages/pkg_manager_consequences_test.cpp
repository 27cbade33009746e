/*
 * Checks what the resolver does about installed packages that a requested package would break. The
 * tests describe a small repository through add(), one package per line, then either call
 * resolve() or drive PkgManager and PkgManagerSteps by hand. They compare the error text and the
 * necessary list, where an installed package to be removed shows up as a dummy_obsoleter_ entry
 * with version 0.0. Tests that loop over cases rebuild the repository for each one, and some must
 * also clear the warning memory that PkgManagerSteps shares between resolvers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packages/pkg_manager.h"
#include "packages/pkg_manager_steps.h"
#include "tests/packages/resolver_fixture.h"

namespace {

class ConsequencesTest : public ResolverFixture {
protected:
    // Permits removal of installed packages and leaves the other options at their defaults.
    static ResolverOptions forced() {
        ResolverOptions options;
        options.forceRemovePackagesTree = true;
        return options;
    }
};

// Upgrading lib from 1.0 to 2.0 while the installed app needs exactly lib 1.0.
TEST_F(ConsequencesTest, DependantOfTheOldVersionIsUpgradedRemovedOrStopsTheRun) {
    struct Case {
        bool newerDependant;
        bool force;
        Names necessary;
        // An empty error means the run must succeed, and only then is the necessary list compared.
        std::string error;
    } cases[] = {
        {true, false, {"lib-2.0.i686", "app-2.0.i686"}, ""},
        {false, true, {"lib-2.0.i686", "dummy_obsoleter_app-0.0"}, ""},
        {false,
         false,
         {},
         "Unable to proceed with the installation until the package app-1.0.i686 is removed from the system.\n"},
    };
    for (const Case& c : cases) {
        renewRepository();
        // The reset is called on the class, not on a resolver, so rebuilding the repository does
        // not clear what earlier cases have already warned about.
        PkgManagerSteps::resetWarnings();
        add("s lib 1.0");
        add("s app 1.0; R:lib = 1.0");
        add("u lib 2.0");
        // app 1.0 accepts only lib 1.0, so lib 2.0 breaks it; app 2.0 asks for lib 2.0 and can
        // move up together with it.
        if (c.newerDependant) add("u app 2.0; R:lib = 2.0");
        ResolverOptions options;
        options.forceRemovePackagesTree = c.force;
        Outcome outcome = resolve({"lib-2.0.i686"}, options);
        EXPECT_EQ(outcome.error, c.error) << c.newerDependant << c.force;
        if (c.error.empty()) {
            EXPECT_EQ(outcome.necessary, c.necessary) << c.newerDependant << c.force;
        }
    }
}

// The same broken dependant as above, with removal allowed both times. Installed i386 against new
// i686 counts as equal, so app gets its remover; x86 against x64 does not, and app is left alone.
TEST_F(ConsequencesTest, HardwiredSearchRunsOnlyForEqualArchitectures) {
    struct Case {
        const char* installedArch;
        const char* newArch;
        bool searched;
    } cases[] = {{"i386", "i686", true}, {"x86", "x64", false}};
    for (const Case& c : cases) {
        renewRepository();
        add(std::string("s lib 1.0 ") + c.installedArch);
        add(std::string("s app 1.0 ") + c.installedArch + "; R:lib = 1.0");
        add(std::string("u lib 2.0 ") + c.newArch);
        resolve({std::string("lib-2.0.") + c.newArch}, forced(), c.newArch);
        // The outcome of resolve() is dropped and the list is read from the manager, so this check
        // looks at the remover alone and says nothing about the error.
        EXPECT_EQ(contains(printedAll(manager_->getNecessary()), "dummy_obsoleter_app-0.0"), c.searched)
            << c.installedArch << " " << c.newArch;
    }
}

// Only the x86_64 build is requested. The i686 build of 2.0 has to follow because foo 1.0 is
// installed for both architectures.
TEST_F(ConsequencesTest, UpgradeOfAMultiArchitectureInstallationTakesEveryArchitecture) {
    add("s foo 1.0 i686");
    add("s foo 1.0 x86_64; noself");
    add("u foo 2.0 i686");
    add("u foo 2.0 x86_64; noself");
    Outcome outcome = resolve({"foo-2.0.x86_64"}, {}, "x86_64");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.necessary, (Names{"foo-2.0.x86_64", "foo-2.0.i686"}));
}

// new conflicts with old below version 2. old 2.0 falls outside that range, successor obsoletes
// old, and with neither in the repository the forced run is left with removing old.
TEST_F(ConsequencesTest, ConflictWithAnInstalledPackageIsCuredByUpgradeObsoleterOrRemoval) {
    struct Case {
        const char* extra;
        bool force;
        Names necessary;
    } cases[] = {
        {"u old 2.0", false, {"new-1.0.i686", "old-2.0.i686"}},
        {"u successor 1.0; O:old", false, {"new-1.0.i686", "successor-1.0.i686"}},
        {"", true, {"new-1.0.i686", "dummy_obsoleter_old-0.0"}},
    };
    for (const Case& c : cases) {
        renewRepository();
        add("s old 1.0");
        add("b new 1.0; C:old < 2");
        // An empty extra adds no package, which leaves removal as the only cure.
        if (*c.extra) add(c.extra);
        ResolverOptions options;
        options.forceRemovePackagesTree = c.force;
        Outcome outcome = resolve({"new-1.0.i686"}, options);
        EXPECT_EQ(outcome.error, "") << c.extra;
        EXPECT_EQ(outcome.necessary, c.necessary) << c.extra;
    }
}

// Here the installed package declares the conflict and new declares none. old 2.0 no longer
// carries it, so bringing in the upgrade is enough and no removal has to be allowed.
TEST_F(ConsequencesTest, ReverseConflictOfAnInstalledPackageIsCuredByItsUpgrade) {
    add("s old 1.0; C:new");
    add("u old 2.0");
    add("b new 1.0");
    Outcome outcome = resolve({"new-1.0.i686"});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.necessary, (Names{"new-1.0.i686", "old-2.0.i686"}));
}

// No newer old, no obsoleter and no permission to remove: the run has to stop. The text comes from
// the installed package's conflict-message when it has one, otherwise from a generic sentence
// naming both packages.
TEST_F(ConsequencesTest, UncuredConflictFailsWithTheInstalledPackagesMessage) {
    struct Case {
        const char* conflictMessage;
        std::string error;
    } cases[] = {
        {"Remove the old panel first.", "A dependency problem is found: Remove the old panel first. \n"},
        {nullptr,
         "A dependency problem is found: required package new conflicts with old. Please uninstall this package from "
         "system. \n"},
    };
    for (const Case& c : cases) {
        renewRepository();
        Package* old = add("s old 1.0");
        // The message is attached to old, the package in the way, although new is the one that
        // declares the conflict.
        if (c.conflictMessage) giveInfoChild(old, "conflict-message", c.conflictMessage);
        add("b new 1.0; C:old");
        Outcome outcome = resolve({"new-1.0.i686"});
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.errorClass, 0);
    }
}

TEST_F(ConsequencesTest, UnresolvedConflictIsWarnedOncePerProcess) {
    // Both runs meet the same conflict. resetWarnings() is deliberately absent from the loop,
    // since it would let the second run warn again.
    for (int run = 0; run < 2; ++run) {
        renewRepository();
        add("s old 1.0");
        add("b new 1.0; C:old");
        resolve({"new-1.0.i686"}, forced());
    }
    std::string log = logged();
    std::size_t first = log.find("Unresolved conflict: necessary package new-1.0.i686 conflicts with old-1.0.i686.");
    ASSERT_NE(first, std::string::npos);
    // Searches for the bare prefix, so a second warning about any other pair would fail the test
    // too.
    EXPECT_EQ(log.find("Unresolved conflict:", first + 1), std::string::npos);
}

// new obsoletes the installed old, which the installed user needs.
TEST_F(ConsequencesTest, ObsoletedDependencyIsCuredByUpgradeObsoleterReplacementOrRemoval) {
    // The cures in order: user 2.0 no longer requires oldapi, user-ng obsoletes user, compat
    // provides oldapi in place of old, and user is removed. The last case has no cure and no
    // permission to remove, so it ends in an error.
    struct Case {
        const char* extra;
        bool force;
        Names necessary;
        std::string error;
    } cases[] = {
        {"u user 2.0", false, {"new-1.0.i686", "user-2.0.i686"}, ""},
        {"u user-ng 1.0; O:user", false, {"new-1.0.i686", "user-ng-1.0.i686"}, ""},
        {"u compat 1.0; P:oldapi", false, {"new-1.0.i686", "compat-1.0.i686"}, ""},
        {"", true, {"new-1.0.i686", "dummy_obsoleter_user-0.0"}, ""},
        {"",
         false,
         {},
         "Unable to proceed with the installation until the package user-1.0.i686 is removed from the system.\n"},
    };
    for (const Case& c : cases) {
        renewRepository();
        PkgManagerSteps::resetWarnings();
        add("s old 1.0; P:oldapi");
        add("s user 1.0; R:oldapi");
        add("b new 1.0; O:old");
        if (*c.extra) add(c.extra);
        // The options are filled by position: the second value is the one that allows removal.
        Outcome outcome = resolve({"new-1.0.i686"}, ResolverOptions{false, c.force});
        EXPECT_EQ(outcome.error, c.error) << c.extra;
        if (c.error.empty()) {
            EXPECT_EQ(outcome.necessary, c.necessary) << c.extra;
        }
    }
}

// Without removals allowed, a newer package nobody asked for that would hurt an installed one
// is left for an older one that does not, in either direction of the conflict; a requested one
// still refuses.
TEST_F(ConsequencesTest, APackageThatWouldNeedAnInstalledOneRemovedIsLeftForAnother) {
    struct Case {
        // Only labels the case in failure messages; the resolver does not see it.
        const char* rule;
        std::vector<std::string> packages;
        std::string start;
        Names necessary;
        std::string error;
    } cases[] = {
        {"the new package conflicts with the installed one",
         {"b app 1.0; R:x", "u x 2.0; C:old", "u x 1.0", "s old 1.0"},
         "app-1.0.i686",
         {"app-1.0.i686", "x-1.0.i686"},
         ""},
        {"the installed package conflicts with the new one",
         {"b app 1.0; R:x", "u x 2.0", "u x 1.0", "s old 1.0; C:x >= 2"},
         "app-1.0.i686",
         {"app-1.0.i686", "x-1.0.i686"},
         ""},
        {"the harmful package is requested",
         {"b x 2.0; C:old", "s old 1.0"},
         "x-2.0.i686",
         {},
         "A dependency problem is found: required package x conflicts with old. Please uninstall this package from "
         "system. \n"},
    };
    for (const Case& c : cases) {
        renewRepository();
        PkgManagerSteps::resetWarnings();
        for (const std::string& line : c.packages) add(line);
        Outcome outcome = resolve({c.start}, ResolverOptions{false, false});
        EXPECT_EQ(outcome.error, c.error) << c.rule;
        if (c.error.empty()) {
            EXPECT_EQ(outcome.necessary, c.necessary) << c.rule;
        }
    }
}

TEST_F(ConsequencesTest, RequestedPackageIsNeverRemoved) {
    add("s old 1.0");
    add("b new 1.0; C:old");
    necessary_ = {find("new-1.0.i686")};
    // Removal is allowed here, so the option cannot be what keeps old in place.
    PkgManagerSteps manager(*repository_, necessary_, ResolverOptions{false, true});
    manager.setOsArch("i686");
    // Registering old as a start package is what makes it a requested one. Without this call
    // removeModeSolution() would be free to add a remover for it.
    manager.addStartPackages({find("old-1.0.i686")});
    manager.removeModeSolution(find("old-1.0.i686"), find("new-1.0.i686"));
    EXPECT_EQ(printedAll(necessary_), Names{"new-1.0.i686"});
}

// Asks each cure directly about app 1.0, broken by lib 2.0. The repository has no second
// architecture of lib 2.0, nothing that obsoletes app, no other provider of lib 1.0 and no newer
// app, so these answer false or null. lib does have a newer version, and that one is found.
TEST_F(ConsequencesTest, ModeSolutionsAnswerFalseWhenTheyHaveNothingToOffer) {
    add("s lib 1.0");
    add("s app 1.0; R:lib = 1.0");
    add("u lib 2.0");
    necessary_ = {find("lib-2.0.i686")};
    PkgManagerSteps manager(*repository_, necessary_, {});
    manager.setOsArch("i686");
    DependencyPtr requirement = find("app-1.0.i686")->getRequire(0);
    EXPECT_FALSE(manager.archModeSolution(requirement, find("lib-2.0.i686")));
    EXPECT_FALSE(manager.obsoleteModeSolution(find("app-1.0.i686")));
    EXPECT_FALSE(manager.replaceModeSolution(requirement, find("lib-1.0.i686"), find("lib-2.0.i686")));
    EXPECT_EQ(manager.findNewerNonBlackPackage(find("app-1.0.i686")), nullptr);
    EXPECT_EQ(manager.findNewerNonBlackPackage(find("lib-1.0.i686")), find("lib-2.0.i686"));
    EXPECT_TRUE(manager.upgradeModeSolution(find("lib-2.0.i686")));
}

// The requested i586 build of lib 2.0 provides lib-i586 only as 2.0, while app needs 1.0. The i686
// build of the same version still provides 1.0, so adding it keeps app working without touching
// it.
TEST_F(ConsequencesTest, ArchModeSolutionBringsTheOtherArchitectureOfTheNewVersion) {
    add("s lib 1.0 i586; P:lib-i586 = 1.0");
    add("s app 1.0 i586; R:lib-i586 = 1.0");
    add("u lib 2.0 i586; P:lib-i586 = 2.0");
    add("u lib 2.0 i686; P:lib-i586 = 1.0");
    Outcome outcome = resolve({"lib-2.0.i586"});
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(contains(outcome.necessary, "lib-2.0.i686"));
}

TEST_F(ConsequencesTest, RemovalIsNotUndoneByAnotherVersionOfTheRemovedName) {
    // Removing lib: its dependant app would be "cured" by the newer lib 2.0, which would bring
    // the removed name back; app goes instead.
    add("s lib 1.0");
    add("s app 1.0; R:lib");
    add("u lib 2.0");
    // The run starts from a remover instead of a package to install. The list keeps a plain
    // pointer to an object obtained from the repository, so the repository has to outlive it.
    necessary_ = {&repository_->addRemoverFor("lib")};
    PkgManager manager(*repository_, necessary_, ResolverOptions{false, true});
    manager.setOsArch("i686");
    manager.findNecessaryPackages(false);
    Names result = printedAll(necessary_);
    EXPECT_FALSE(contains(result, "lib-2.0.i686"));
    EXPECT_TRUE(contains(result, "dummy_obsoleter_app-0.0"));
}

TEST_F(ConsequencesTest, RemoverBlackListsAListedPackageOfItsName) {
    add("s lib 1.0");
    add("b app 1.0; R:lib; R:tool");
    add("u tool 1.0; C:lib");
    Outcome outcome = resolve({"app-1.0.i686"}, forced());
    // tool's conflict removes lib, which app needs: app cannot be installed.
    EXPECT_EQ(outcome.error, "Unable to install the \"app-1.0.i686\" package.\n");
    // The black list explains the failure: once lib 1.0 is on it, app's first requirement has no
    // provider left.
    EXPECT_TRUE(contains(outcome.black, "lib-1.0.i686"));
}

// The installed lib 1.0 matches tool's conflict, but the requested lib 2.0 takes its place and
// lies outside the range. Even with removal allowed, the list must hold just the two requested
// packages, with no remover for lib.
TEST_F(ConsequencesTest, InstalledPackageReplacedByARequestedVersionIsNotRemoved) {
    add("s lib 1.0");
    add("u lib 2.0");
    add("b tool 1.0; C:lib < 2");
    Outcome outcome = resolve({"lib-2.0.i686", "tool-1.0.i686"}, forced());
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.necessary, (Names{"lib-2.0.i686", "tool-1.0.i686"}));
}

}  // namespace
