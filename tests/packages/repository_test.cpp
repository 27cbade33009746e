/*
 * Exercises a package repository through its public calls: adding and dropping packages, resolving
 * requirements, finding conflicts and obsoletes, loading cache text and downloading. The `add`
 * helper builds a package from short text entries, hands its ownership to the repository and
 * returns a raw pointer for later lookups. Lookups answer from caches, so many tests look
 * something up, change the list and look up again; the order of those calls is what is being
 * tested. ListSource and RecordingProgress count or record the calls made to them. A source joins
 * the repository when constructed and takes its packages out when destroyed, so the inner blocks
 * in tests decide when packages leave.
 */
#include "packages/repository.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "packages/dependency.h"
#include "packages/package.h"
#include "packages/run_progress.h"
#include "packages/source.h"
#include "system/translate.h"
#include "system/version.h"
#include "tests/packages/package_reading_fixture.h"

namespace {

// A source whose brief list is a fixed set of packages; counts its reads and downloads.
class ListSource : public Source {
public:
    // The base constructor registers the source with the repository, so declaring a ListSource is
    // enough for getSources and getBriefInfo to see it.
    ListSource(Repository& repository, bool downloadable = false) : Source(repository), downloadable_(downloadable) {}

    // Counts how often the repository really reaches the reading hook, which is how a test tells a
    // first getBrief from a repeated one.
    void doGetBrief() override { ++briefReads; }
    void doGetFull() override {}
    bool isDownloadable() const override { return downloadable_; }
    // Keeps the bare name in call order, so a test can check both which packages were fetched and
    // in what sequence.
    void downloadPackage(Package& package) override { downloaded.push_back(package.getName()); }

    int briefReads = 0;
    std::vector<std::string> downloaded;

private:
    bool downloadable_;
};

// Records what the repository reports; stops the run at the interruption point numbered `stopAt`.
class RecordingProgress : public RunProgress {
public:
    void checkTermination() override {
        // The counter goes up before the comparison, so the first point is number 1. Testing for
        // equality makes the stop happen once: points after `stopAt` pass again, and a lookup made
        // after the stop is not interrupted.
        if (++points == stopAt) throw error(kErrorUser, 1, 1, 1) << translate("user_canceled");
    }
    // Stops come only from the throw in checkTermination, so this never reports a pending request.
    bool takeTerminationRequest() override { return false; }
    void stage(int stage, int steps) override {
        // Both numbers go into the text, so "stage 3/2" means stage 3 announced with two steps.
        events.push_back("stage " + std::to_string(stage) + "/" + std::to_string(steps));
    }
    void step(const std::string& id, const std::string& title) override { events.push_back(id + ": " + title); }
    void packageStage(int stage, const std::string& name) override {
        events.push_back("package " + name + " " + std::to_string(stage));
    }

    int points = 0;
    // The count starts at 0 and only rises, so -1 is not reached and no stop happens unless a test
    // sets a number.
    int stopAt = -1;
    std::vector<std::string> events;
};

class RepositoryTest : public PackageReadingFixture {
protected:
    // A package added to the repository; `dependencies` are "R:text", "P:text", "C:text", "O:text".
    Package* add(const std::string& name, const std::string& version, std::vector<std::string> dependencies = {},
                 char type = 'b', Source* source = nullptr) {
        auto package = std::make_unique<WinPackage>(name, version);
        package->setType(type);
        // An entry is a letter, a colon and the dependency text: "R:lib >= 2" gives 'R' and "lib
        // >= 2". An entry shorter than two characters would make substr throw.
        for (const std::string& entry : dependencies) {
            std::string text = entry.substr(2);
            switch (entry[0]) {
                case 'R': package->addRequires(text); break;
                case 'P': package->addProvides(text); break;
                case 'C': package->addConflicts(text); break;
                case 'O': package->addObsoletes(text); break;
            }
        }
        // The pointer is taken before the move, because the unique_ptr is empty afterwards. It
        // stays usable since the repository now owns the package.
        Package* raw = package.get();
        EXPECT_TRUE(repository_.addPackage(std::move(package), source));
        return raw;
    }

    // A package providing the file `path` with MD5 `md5` ("" for none).
    static Package* addWithFile(Repository& repository, const std::string& name, const std::string& version,
                                const std::string& arch, const std::string& path, const std::string& md5) {
        // Static and given its repository, so tests that build a fresh repository for each case
        // can use it as well as those using the fixture's.
        auto package = std::make_unique<WinPackage>(name, version);
        package->setArch(arch);
        package->addProvides(DependencyPtr(new DependencyFile(path, 0, md5, package.get())));
        Package* raw = package.get();
        repository.addPackage(std::move(package), nullptr);
        return raw;
    }

    // Keeps the order of the list, so comparing with a Names value checks the order of an answer
    // as well as its content.
    static std::vector<std::string> names(const PackageList& packages) {
        std::vector<std::string> result;
        for (const Package* package : packages) result.push_back(package->toString());
        return result;
    }

    static std::string printed(const Dependency& dependency) {
        std::ostringstream out;
        out << dependency;
        return out.str();
    }

    // GoogleTest makes a new fixture object for each test, so every test starts with its own empty
    // repository.
    Repository repository_;
};

using Names = std::vector<std::string>;

TEST_F(RepositoryTest, AddingTheSamePackageTwiceAnswersFalseAndKeepsOneEntry) {
    Package* package = add("foo", "1.0");
    // The same object is offered again, this time as a raw pointer, and must be refused without
    // changing the list.
    EXPECT_FALSE(repository_.addPackage(package, nullptr));
    EXPECT_EQ(repository_.getPackages().size(), 1u);
}

TEST_F(RepositoryTest, IgnoredFileNamesAreSkippedAndLogged) {
    // The pattern needs a dash after "skip", which the bare name does not have. It matches because
    // it is tried on text that includes the version, "skip-1.0".
    repository_.addIgnorePattern("^skip-");
    auto ignored = std::make_unique<WinPackage>("skip", "1.0");
    EXPECT_FALSE(repository_.addPackage(std::move(ignored), nullptr));
    EXPECT_NE(logged().find("Repository::addPackage: skip-1.0 is match with ignore pattern, skip."), std::string::npos);
    add("keep", "1.0");
    EXPECT_EQ(names(repository_.getPackages()), Names{"keep-1.0"});
}

TEST_F(RepositoryTest, SelfProvidedRequirementIsDroppedAndTheNextOneExaminedAtItsIndex) {
    // app provides app-api itself, so that requirement is removed and "lib >= 2" slides from index
    // 1 to index 0. A loop that moved on to index 1 after the removal would never examine it, and
    // it would be left without a resolver.
    Package* app = add("app", "1.0", {"R:app-api", "R:lib >= 2", "P:app-api"});
    Package* lib = add("lib", "2.1");
    // lib gets a provide for its own name and version here; with 2.1 it satisfies "lib >= 2".
    lib->addProvides(lib->getSelfProvide());
    repository_.resolveRequires();
    ASSERT_EQ(app->getRequires().size(), 1u);
    EXPECT_EQ(printed(*app->getRequire(0)), "lib >= 2");
    ASSERT_NE(app->getRequire(0)->getResolver(0), nullptr);
    EXPECT_EQ(&app->getRequire(0)->getResolver(0)->getOwner(), lib);
    EXPECT_EQ(names(repository_.findRequirersOf(lib)), Names{"app-1.0"});
    EXPECT_TRUE(app->dependsOn(*lib));
}

TEST_F(RepositoryTest, UnresolvedRequirementsAreLoggedAndRecordedExceptForSystemPackages) {
    // `logged` and `recorded` are separate because they can differ: a requirement of an 's'
    // package is warned about but kept out of the unresolved map, while the rpmlib(...) one leaves
    // no trace in either.
    struct Case {
        char type;
        std::string requirement;
        bool logged;
        bool recorded;
    } cases[] = {
        {'b', "missing >= 1", true, true},
        {'s', "missing >= 1", true, false},
        {'b', "rpmlib(PayloadIsBzip2) <= 3.0.5-1", false, false},
        {'b', "other-self", true, true},  // only another version of its own name provides it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requirement);
        // A new repository for each case keeps an earlier case's packages and unresolved entries
        // from affecting this one.
        Repository repository;
        auto package = std::make_unique<WinPackage>("other-self", "2.0");
        package->setType(c.type);
        package->addRequires(c.requirement);
        Package* requirer = package.get();
        repository.addPackage(std::move(package), nullptr);
        // The older version provides "other-self", yet the newer one's requirement on that name
        // must still count as unresolved. A package is not satisfied by another version of itself.
        auto older = std::make_unique<WinPackage>("other-self", "1.0");
        older->addProvides(older->getSelfProvide());
        repository.addPackage(std::move(older), nullptr);
        logged();
        repository.resolveRequires();
        EXPECT_EQ(logged().find("Warning: unresolved requires '" + c.requirement + "' from other-self-2.0") !=
                      std::string::npos,
                  c.logged);
        EXPECT_EQ(repository.getUnresolved().contains(requirer), c.recorded);
    }
}

TEST_F(RepositoryTest, UnresolvedMapKeepsTheFirstRequirementAndOnlyGrows) {
    Package* package = add("foo", "1.0", {"R:first", "R:second"});
    repository_.resolveRequires();
    ASSERT_TRUE(repository_.getUnresolved().contains(package));
    // Both requirements fail, but the map has one entry per package and keeps "first", not the one
    // examined last.
    EXPECT_EQ(printed(*repository_.getUnresolved().at(package)), "first");
    add("first-provider", "1.0", {"P:first", "P:second"});
    repository_.resolveRequires();
    // The new provider satisfies both requirements, and the next line shows that resolution found
    // it, yet the entry stays. Being in this map means a requirement failed at some time, not that
    // it fails now.
    EXPECT_TRUE(repository_.getUnresolved().contains(package));
    EXPECT_EQ(names(repository_.findRequirersOf(repository_.findByName("first-provider")[0])), Names{"foo-1.0"});
}

TEST_F(RepositoryTest, RequirersOfAProviderAreListedOncePerRequirerInListOrder) {
    Package* provider = add("base", "1.0", {"P:a", "P:b"});
    // Both of one's requirements lead to base, so without removing duplicates one-1.0 would be
    // listed twice. No test line resolves first: findRequirersOf brings the relations up to date
    // itself.
    add("one", "1.0", {"R:a", "R:b"});
    add("two", "1.0", {"R:b"});
    EXPECT_EQ(names(repository_.findRequirersOf(provider)), (Names{"one-1.0", "two-1.0"}));
}

TEST_F(RepositoryTest, EachResolverOfARequirementListsItsRequirer) {
    // Requirement "a" has two providers, base and alt, and each must list one-1.0. Requirement "b"
    // has only base, so two-1.0 must not appear under alt.
    Package* one = add("one", "1.0", {"R:a", "R:b"});
    Package* base = add("base", "1.0", {"P:a", "P:b"});
    Package* alt = add("alt", "1.0", {"P:a"});
    add("two", "1.0", {"R:b"});
    repository_.resolveRequires();
    EXPECT_EQ(names(repository_.findRequirersOf(base)), (Names{"one-1.0", "two-1.0"}));
    EXPECT_EQ(names(repository_.findRequirersOf(alt)), Names{"one-1.0"});
    EXPECT_TRUE(repository_.findRequirersOf(one).empty());
    // This package was never added, so the lookup has no place for it and must answer with an
    // empty list.
    WinPackage stranger("stranger", "1.0");
    EXPECT_TRUE(repository_.findRequirersOf(&stranger).empty());
}

TEST_F(RepositoryTest, ProviderOffTheListIsRelatedThroughTheDependencyItOwns) {
    // A listed package may provide a dependency whose owner is no listed package.
    WinPackage owner("owner", "1.0");
    owner.addProvides("a = 1.0");
    Package* one = add("one", "1.0", {"R:a", "R:b"});
    Package* lender = add("lender", "1.0", {"P:b"});
    // lender now provides the dependency object that belongs to owner. A requirement on "a"
    // resolves to that object, so its requirers are credited to owner, while lender is credited
    // only through its own "b".
    lender->addProvides(owner.getProvide(0));
    Package* two = add("two", "1.0", {"R:a"});
    // The provide was added to lender after lender joined the list, so the repository is told that
    // its caches are out of date.
    repository_.markDirty();
    // The second round checks that rebuilding over existing relations gives the same answer, with
    // no duplicates or leftovers for the unlisted owner.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        repository_.resolveRequires();
        EXPECT_EQ(names(repository_.findRequirersOf(&owner)), (Names{"one-1.0", "two-1.0"}));
        EXPECT_EQ(names(repository_.findRequirersOf(lender)), Names{"one-1.0"});
        EXPECT_TRUE(repository_.findRequirersOf(one).empty());
        EXPECT_TRUE(repository_.findRequirersOf(two).empty());
    }
}

TEST_F(RepositoryTest, ProvidersAreRelatedRightWhenTheListMovedSinceTheProvidesCache) {
    // Dropping packages leaves the provides cache as it was: the places it noted are off by one.
    add("gone", "1.0", {"P:a"}, Package::kTypeRemoved);
    Package* base = add("base", "1.0", {"P:a"});
    Package* one = add("one", "1.0", {"R:a"});
    Package* two = add("two", "1.0", {"R:a"});
    // Builds the provides cache while gone still stands at place 0, so base is noted at place 1.
    // After the drop, base is at place 0 and place 1 belongs to one. Trusting the old place would
    // credit one with base's requirers, which the empty answers below rule out.
    repository_.providersOf(DependencyLogical("a", nullptr));
    repository_.dropRemovedPackages();
    repository_.resolveRequires();
    EXPECT_EQ(names(repository_.findRequirersOf(base)), (Names{"one-1.0", "two-1.0"}));
    EXPECT_TRUE(repository_.findRequirersOf(one).empty());
    EXPECT_TRUE(repository_.findRequirersOf(two).empty());
}

TEST_F(RepositoryTest, RequiresIndexAnswersAfterEachRebuildAndAfterPackagesAreDropped) {
    Package* base = add("base", "1.0", {"P:a", "P:b"});
    Package* one = add("one", "1.0", {"R:a", "R:b"});
    {
        ListSource leaving(repository_);
        // The repeated "R:b" and the different order from one's entries must make no difference:
        // two-1.0 is still listed once under base.
        Package* two = add("two", "1.0", {"R:b", "R:a", "R:b"}, 'u', &leaving);
        // Resolving twice in a row must replace the index and not add to it.
        for (int rebuild = 0; rebuild < 2; ++rebuild) {
            repository_.resolveRequires();
            EXPECT_EQ(names(repository_.findRequirersOf(base)), (Names{"one-1.0", "two-1.0"}));
            EXPECT_TRUE(repository_.findRequirersOf(two).empty());
        }
    }
    // leaving has just been destroyed and has taken two off the list. The caches are marked out of
    // date, so the next lookup must build an index without two-1.0.
    repository_.markDirty();
    EXPECT_EQ(names(repository_.findRequirersOf(base)), Names{"one-1.0"});
    EXPECT_TRUE(repository_.findRequirersOf(one).empty());
}

TEST_F(RepositoryTest, ResolversReadLaterAreThoseOfTheResolutionThatLastResolvedTheRequirement) {
    Package* base = add("base", "1.0", {"P:a"});
    Package* one = add("one", "1.0", {"R:a"});
    Package* two = add("two", "1.0", {"R:a"});
    // Reading the resolvers is a step of its own here. The test reads one's list straight after
    // resolving and leaves two's unread on purpose, to see what a late first reading gives.
    auto ownersOf = [](const Package* requirer) {
        Names owners;
        for (const DependencyPtr& resolver : requirer->getRequire(0)->getResolvers())
            owners.push_back(resolver->getOwner().toString());
        return owners;
    };
    repository_.resolveRequires();
    EXPECT_EQ(ownersOf(one), Names{"base-1.0"});

    // A provider added since, and the provides cache rebuilt with it: the lists not read yet are
    // still those of that resolution.
    Package* alt = add("alt", "1.0", {"P:a"});
    // Two providers show that the cache has taken in alt. The next line then checks that two's
    // list, read only now, still has the single provider known when resolveRequires ran.
    ASSERT_EQ(repository_.providersOf(DependencyLogical("a", nullptr)).size(), 2u);
    EXPECT_EQ(ownersOf(two), Names{"base-1.0"});

    // A working repository over some of them resolves them anew, and its lists outlive it.
    {
        Repository working;
        // The working repository borrows the packages, so they stay owned by repository_ and
        // survive the end of this block. base is left out, which makes alt the only possible
        // provider of "a".
        working.addBorrowedPackage(alt, nullptr);
        working.addBorrowedPackage(one, nullptr);
        working.addBorrowedPackage(two, nullptr);
        working.resolveRequires();
        EXPECT_EQ(ownersOf(one), Names{"alt-1.0"});
    }
    // two's list was not read while the working repository existed, so this reading must not
    // depend on that repository still being alive.
    EXPECT_EQ(ownersOf(two), Names{"alt-1.0"});

    // Resolving in the full repository replaces the working answer: both providers come back, in
    // list order.
    repository_.resolveRequires();
    EXPECT_EQ(ownersOf(two), (Names{"base-1.0", "alt-1.0"}));
    EXPECT_TRUE(two->dependsOn(*base));
}

TEST_F(RepositoryTest, APackageTakenOffTheListIsRelatedToNothingAfterTheNextRebuild) {
    // Its old place is another package's after the rebuild.
    Package* gone = add("gone", "1.0", {"R:a"});
    // The two system packages stay when the others are removed. two moves from place 1 to 0 and
    // base from 2 to 1, so looking up two by its old place would answer with base's requirers.
    Package* two = add("two", "1.0", {"R:a"}, Package::kTypeSystem);
    Package* base = add("base", "1.0", {"P:a"}, Package::kTypeSystem);
    repository_.resolveRequires();
    EXPECT_EQ(names(repository_.findRequirersOf(base)), (Names{"gone-1.0", "two-1.0"}));
    repository_.removeNonSystemPackages();
    // gone is still a valid object but is no longer listed. Its old place 0 now holds two, and
    // that place must not be used to answer for it.
    EXPECT_TRUE(repository_.findRequirersOf(gone).empty());
    EXPECT_EQ(names(repository_.findRequirersOf(base)), Names{"two-1.0"});
    EXPECT_TRUE(repository_.findRequirersOf(two).empty());
}

TEST_F(RepositoryTest, RequirementsResolvedBeforeAStopStayAnswerable) {
    add("one", "1.0", {"R:a"});
    Package* base = add("base", "1.0", {"P:a"});
    add("two", "1.0", {"R:a"});
    repository_.providersOf(DependencyLogical("a", nullptr));  // the provides cache is read without stops
    RecordingProgress progress;
    // The first interruption point passes and the second throws, after one's requirement is
    // resolved and before two's is.
    progress.stopAt = 2;
    setRunProgress(&progress);
    EXPECT_EQ(errorText([&] { repository_.resolveRequires(); }), translate("user_canceled") + "\n");
    // Only one-1.0 is listed, so the lookup uses what was resolved before the stop and does not
    // start the resolution again, which would have added two-1.0.
    EXPECT_EQ(names(repository_.findRequirersOf(base)), Names{"one-1.0"});
}

TEST_F(RepositoryTest, FileConflictsNeedDifferentDigestsAndDifferentPackages) {
    // A file conflict needs the same path with different digests. Packages of the same name are
    // exempt if they also share the architecture or the version: a 1.0 x86 against a 2.0 x86 is no
    // conflict, but against a 2.0 x64, where both differ, it is.
    struct Side {
        std::string name, version, arch, md5;
    };
    struct Case {
        Side a, b;
        bool conflict;
    } cases[] = {
        {{"a", "1.0", "x86", "11"}, {"b", "1.0", "x86", "22"}, true},
        {{"a", "1.0", "x86", "11"}, {"b", "1.0", "x86", "11"}, false},
        {{"a", "1.0", "x86", ""}, {"b", "1.0", "x86", ""}, false},
        {{"a", "1.0", "x86", "11"}, {"a", "2.0", "x86", "22"}, false},  // same name and arch
        {{"a", "1.0", "x86", "11"}, {"a", "1.0", "x64", "22"}, false},  // same name and version
        {{"a", "1.0", "x86", "11"}, {"a", "2.0", "x64", "22"}, true},
    };
    // Each pair runs with the provides cache built beforehand and without it, as the answer must
    // not depend on which cache is built first.
    for (const auto& c : cases)
        for (bool providesFirst : {false, true}) {
            SCOPED_TRACE(c.a.name + c.a.version + c.a.arch + " " + c.b.name + c.b.version + c.b.arch +
                         (providesFirst ? ", provides cache built first" : ""));
            Repository repository;
            Package* a = addWithFile(repository, c.a.name, c.a.version, c.a.arch, "/opt/shared/file.dll", c.a.md5);
            Package* b = addWithFile(repository, c.b.name, c.b.version, c.b.arch, "/opt/shared/file.dll", c.b.md5);
            // Up to date before the conflicts are, the provides cache tells them whether files are provided.
            if (providesFirst) repository.providersOf(*a->getProvide(0));
            EXPECT_EQ(repository.conflictsWith(a, b), c.conflict);
            // Unlike a declared conflict, a file conflict has no direction, so swapping the
            // arguments must give the same answer.
            EXPECT_EQ(repository.conflictsWith(b, a), c.conflict);
            EXPECT_EQ(repository.findConflictsOf(a).size(), c.conflict ? 1u : 0u);
            EXPECT_EQ(repository.findConflictersOf(a).size(), c.conflict ? 1u : 0u);
        }
}

TEST_F(RepositoryTest, FileConflictsAreFoundWhenFilesJoinAfterARebuildWithoutThem) {
    Package* app = add("app", "1.0", {"P:app"});
    // This lookup builds the conflict data while no package has a file, so the repository may note
    // that there are none to compare.
    EXPECT_TRUE(repository_.findConflictsOf(app).empty());
    Package* a = addWithFile(repository_, "a", "1.0", "x86", "/opt/shared/file.dll", "11");
    Package* b = addWithFile(repository_, "b", "1.0", "x86", "/opt/shared/file.dll", "22");
    // Brings the provides cache up to date before conflicts are asked about. The conflict data
    // must still notice that files have joined since its own last rebuild.
    repository_.providersOf(*a->getProvide(0));
    EXPECT_TRUE(repository_.conflictsWith(a, b));
    EXPECT_EQ(repository_.findConflictersOf(a), PackageList{b});
}

TEST_F(RepositoryTest, DeclaredConflictsAreFoundFromBothSides) {
    // The conflict names "old-lib", which neither library has as its package name, so it is
    // matched through what they provide: 1.5 is below 2.0 and is hit, 2.5 is not.
    Package* app = add("app", "1.0", {"C:old-lib < 2.0"});
    Package* oldLib = add("lib1", "1.0", {"P:old-lib = 1.5"});
    Package* newLib = add("lib2", "1.0", {"P:old-lib = 2.5"});
    EXPECT_EQ(names(repository_.findConflictsOf(app)), Names{"lib1-1.0"});
    EXPECT_EQ(names(repository_.findConflictersOf(oldLib)), Names{"app-1.0"});
    EXPECT_TRUE(repository_.conflictsWith(app, oldLib));
    EXPECT_FALSE(repository_.conflictsWith(app, newLib));
    // Only app declares the conflict, so asking from old-lib's side answers false.
    // findConflictersOf is the lookup for that direction.
    EXPECT_FALSE(repository_.conflictsWith(oldLib, app));
}

TEST_F(RepositoryTest, APackageFoundWithoutConflictersMeetsOneAddedLater) {
    Package* oldLib = add("lib1", "1.0", {"P:old-lib = 1.5"});
    // Makes the repository answer "none" once. That empty answer must not outlive the adding of
    // app, which conflicts with "old-lib < 2.0".
    EXPECT_TRUE(repository_.findConflictersOf(oldLib).empty());
    Package* app = add("app", "1.0", {"C:old-lib < 2.0"});
    EXPECT_EQ(repository_.findConflictersOf(oldLib), PackageList{app});
}

TEST_F(RepositoryTest, ObsoletesSkipPackagesOfTheSameName) {
    // The second entry names the package's own name. The other tool version provides "tool" and
    // would be hit, but it is skipped for having the same name, so only tool-old counts as
    // obsoleted.
    Package* newer = add("tool", "2.0", {"O:tool-old", "O:tool"});
    Package* old = add("tool-old", "1.0", {"P:tool-old"});
    Package* same = add("tool", "1.0", {"P:tool"});
    EXPECT_EQ(names(repository_.findObsoletedBy(newer)), Names{"tool-old-1.0"});
    EXPECT_EQ(names(repository_.findObsoletersOf(old)), Names{"tool-2.0"});
    EXPECT_TRUE(repository_.findObsoletersOf(same).empty());
}

// Each case is a list of packages ("name version; P:..; C:..; O:..; F:path md5") and, for some of
// them, the four relation answers as printed names in their order ("-" for none).
TEST_F(RepositoryTest, ConflictAndObsoleteAnswersFollowTheNamedEntriesInListOrder) {
    // Every answer is a string of printed names joined by single blanks, so a wrong order fails
    // just as a wrong name does.
    struct Answer {
        const char* package;
        const char* conflicts;
        const char* conflicters;
        const char* obsoleted;
        const char* obsoleters;
    };
    // Some rules are only visible in the data. A provide without a version satisfies any versioned
    // entry, so "svc < 2.0" hits d. A package can conflict with itself, as x1 does, but does not
    // obsolete itself. Two entries hitting one package list it once. Named hits come before file
    // hits: r lists s first, although s is last in the list.
    struct Case {
        const char* title;
        std::vector<std::string> packages;
        std::vector<Answer> answers;
    } cases[] = {
        {"exact name",
         {"app 1.0; C:svc; O:svc", "a 1.0; P:svc", "b 2.0; P:svc = 2.0", "svc 1.0; P:svc", "other 1.0; P:svc-extra"},
         {{"app-1.0", "a-1.0 b-2.0 svc-1.0", "-", "a-1.0 b-2.0 svc-1.0", "-"},
          {"b-2.0", "-", "app-1.0", "-", "app-1.0"},
          {"other-1.0", "-", "-", "-", "-"}}},
        {"versioned conflicts",
         {"app 1.0; C:svc < 2.0; O:svc <= 1.5", "a 1.0; P:svc = 1.0", "b 1.0; P:svc = 2.0", "c 1.0; P:svc = 1.5",
          "d 1.0; P:svc"},
         {{"app-1.0", "a-1.0 c-1.0 d-1.0", "-", "a-1.0 c-1.0 d-1.0", "-"},
          {"b-1.0", "-", "-", "-", "-"},
          {"c-1.0", "-", "app-1.0", "-", "app-1.0"}}},
        {"several conflicting packages, each providing the name",
         {"x1 1.0; P:svc; C:svc", "x2 1.0; P:svc; C:svc; O:svc", "x3 1.0; P:svc; O:svc", "svc 1.0; P:svc; O:svc",
          "svc 2.0; P:svc; O:svc < 2.0"},
         {{"x1-1.0", "x1-1.0 x2-1.0 x3-1.0 svc-1.0 svc-2.0", "x1-1.0 x2-1.0", "-", "x2-1.0 x3-1.0 svc-1.0 svc-2.0"},
          {"x2-1.0", "x1-1.0 x2-1.0 x3-1.0 svc-1.0 svc-2.0", "x1-1.0 x2-1.0", "x1-1.0 x3-1.0 svc-1.0 svc-2.0",
           "x3-1.0 svc-1.0 svc-2.0"},
          {"svc-1.0", "-", "x1-1.0 x2-1.0", "x1-1.0 x2-1.0 x3-1.0", "x2-1.0 x3-1.0"},
          // A package of the same name is never obsoleted.
          {"svc-2.0", "-", "x1-1.0 x2-1.0", "x1-1.0 x2-1.0 x3-1.0", "x2-1.0 x3-1.0"}}},
        {"one name twice in one package",
         {"app 1.0; C:svc; C:svc >= 2.0; O:svc; O:svc", "a 2.0; P:svc = 2.0", "b 1.0; P:svc = 1.0"},
         {{"app-1.0", "a-2.0 b-1.0", "-", "a-2.0 b-1.0", "-"}, {"a-2.0", "-", "app-1.0", "-", "app-1.0"}}},
        {"named and file conflicts together",
         {"p 1.0; C:q; F:/opt/f.dll 11", "q 1.0; P:q; F:/opt/f.dll 22", "r 1.0; C:p; F:/opt/f.dll 33", "s 1.0; P:p"},
         {{"p-1.0", "q-1.0 r-1.0", "q-1.0 r-1.0", "-", "-"},
          {"q-1.0", "p-1.0 r-1.0", "p-1.0 r-1.0", "-", "-"},
          {"r-1.0", "s-1.0 p-1.0 q-1.0", "p-1.0 q-1.0", "-", "-"},
          {"s-1.0", "-", "r-1.0", "-", "-"}}},
    };
    auto joined = [](const PackageList& packages) {
        std::string text;
        for (const Package* package : packages) text += (text.empty() ? "" : " ") + package->toString();
        // The dash stands for an empty answer, matching how the table writes "none".
        return text.empty() ? std::string("-") : text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Repository repository;
        std::map<std::string, Package*> byPrinted;
        for (const std::string& line : c.packages) {
            std::istringstream fields(line);
            std::string name, version, entry;
            fields >> name >> version;
            // The version is read up to the next blank and still carries its semicolon, so "1.0;"
            // is cut to "1.0". With no semicolon, find gives npos and substr keeps the whole text.
            auto package = std::make_unique<WinPackage>(name, version.substr(0, version.find(';')));
            std::getline(fields, entry);
            std::istringstream entries(entry);
            // The stream works on its own copy of the line, so `entry` can be reused to receive
            // each piece.
            while (std::getline(entries, entry, ';')) {
                entry.erase(0, entry.find_first_not_of(' '));
                // Skips empty pieces, such as one left by a semicolon at the end. It also protects
                // substr(2) below, which throws on a text shorter than two characters.
                if (entry.size() < 2) continue;
                std::string text = entry.substr(2);
                if (entry[0] == 'P') package->addProvides(text);
                if (entry[0] == 'C') package->addConflicts(text);
                if (entry[0] == 'O') package->addObsoletes(text);
                if (entry[0] == 'F') {
                    // Splits path from digest: in "/opt/f.dll 11" the blank is at 10, giving
                    // "/opt/f.dll" and "11".
                    std::size_t blank = text.find(' ');
                    package->addProvides(DependencyPtr(
                        new DependencyFile(text.substr(0, blank), 0, text.substr(blank + 1), package.get())));
                }
            }
            // Noted before the move, while the unique_ptr still holds the package. The table then
            // finds packages by printed name, so two versions of svc stay distinct.
            byPrinted[package->toString()] = package.get();
            repository.addPackage(std::move(package), nullptr);
        }
        for (const Answer& answer : c.answers) {
            Package* package = byPrinted.at(answer.package);
            EXPECT_EQ(joined(repository.findConflictsOf(package)), answer.conflicts) << answer.package;
            EXPECT_EQ(joined(repository.findConflictersOf(package)), answer.conflicters) << answer.package;
            EXPECT_EQ(joined(repository.findObsoletedBy(package)), answer.obsoleted) << answer.package;
            EXPECT_EQ(joined(repository.findObsoletersOf(package)), answer.obsoleters) << answer.package;
            // Checks conflictsWith against the list for each pair, including the package with
            // itself, so the yes-or-no answer and the list cannot disagree.
            for (const auto& [printed, other] : byPrinted) {
                // The blanks added on both sides make the search match whole names only. Without
                // them a name would also be found inside a longer one that contains it.
                bool listed =
                    (" " + std::string(answer.conflicts) + " ").find(" " + printed + " ") != std::string::npos;
                EXPECT_EQ(repository.conflictsWith(package, other), listed) << answer.package << " with " << printed;
            }
        }
    }
}

// Thousands of packages that all provide one name and conflict with or obsolete it: the caches
// index the entries by name, so every lookup still finds each package that the entries hit.
// (How the load time grows is measured by bench/package_cache_bench.cpp.)
TEST_F(RepositoryTest, ManyPackagesConflictingWithOneNameAnswerEveryLookup) {
    const int count = 6000;
    std::string text;
    for (int i = 0; i < count; ++i) {
        // The versions run from 1.0 to 1.5999, all above 0.5, so none of these packages is hit by
        // the "service < 0.5" entries. Only old-service, with 0.1, is. Even numbers get a conflict
        // and odd ones an obsolete, hence count / 2 for each answer.
        std::string version = "1." + std::to_string(i);
        text += "N:tool" + std::to_string(i) + "\nV:" + version + "\nP:service = " + version + "\n" +
                (i % 2 ? "O:service < 0.5\n" : "C:service < 0.5\n") + "X:\n";
    }
    text += "N:old-service\nV:0.1\nP:service = 0.1\nX:\n";
    repository_.loadCache(fileWith(text), 's', nullptr);
    Package* first = repository_.getPackages().front();
    Package* old = repository_.getPackages().back();
    // Packages read from this cache text print with ".all" at the end, which packages built by
    // `add` do not.
    EXPECT_EQ(names(repository_.findConflictsOf(first)), Names{"old-service-0.1.all"});
    EXPECT_EQ(names(repository_.findObsoletedBy(repository_.getPackages()[1])), Names{"old-service-0.1.all"});
    EXPECT_EQ(repository_.findConflictersOf(old).size(), std::size_t(count / 2));
    EXPECT_EQ(repository_.findObsoletersOf(old).size(), std::size_t(count / 2));
}

TEST_F(RepositoryTest, LookupsByName) {
    Package* built = add("foo", "2.0", {}, 'b');
    Package* installedOld = add("foo", "1.0", {}, 's');
    Package* installedNew = add("foo", "1.5", {}, 's');
    built->setArch("x86");
    EXPECT_EQ(repository_.findByName(PooledString("foo")).size(), 3u);
    EXPECT_TRUE(repository_.findByName(PooledString("none")).empty());
    EXPECT_EQ(repository_.findPackage(PooledString("foo"), Version("2.0"), "x86"), built);
    // An empty architecture is not a wildcard: it does not find the package set to "x86", but it
    // does find installedOld, whose architecture was not set.
    EXPECT_EQ(repository_.findPackage(PooledString("foo"), Version("2.0"), ""), nullptr);
    EXPECT_EQ(repository_.findPackage(PooledString("foo"), Version("1.0"), ""), installedOld);
    // The built package has the higher version 2.0 but is not of type 's', so the newest installed
    // one is 1.5.
    EXPECT_EQ(repository_.findInstalledPackage(PooledString("foo")), installedNew);
    add("bar", "1.0", {}, 'b');
    EXPECT_EQ(repository_.findInstalledPackage(PooledString("bar")), nullptr);
}

TEST_F(RepositoryTest, NewestProviderHasTheGreatestVersionAndTheFirstWinsTies) {
    // The owners' versions count, not the provided ones.
    Package* first = add("p1", "2.0", {"P:api = 1.0"});
    add("p2", "1.0", {"P:api = 9.0"});
    add("p3", "2.0", {"P:api = 1.0"});
    add("p4", "7.0", {"P:api-extra"});
    EXPECT_EQ(repository_.findNewestProvider("api"), first);
    Package* newest = add("p5", "2.1", {"P:api"});
    // p5 joined after the previous lookup, so this also checks that the answer is not a remembered
    // one.
    EXPECT_EQ(repository_.findNewestProvider("api"), newest);
    EXPECT_EQ(repository_.findNewestProvider("nothing"), nullptr);
}

TEST_F(RepositoryTest, ProvidedNamesMatchOnTheWholeText) {
    add("p1", "1.0", {"P:/usr/lib/libfoo.so", "P:lib/foo"});
    // The dependencies made here serve only as questions, so they have no owner.
    DependencyLogical named("lib/foo", nullptr);
    EXPECT_EQ(repository_.providersOf(named).size(), 1u);
    DependencyFile file("/usr/lib/libfoo.so", 0, "", nullptr);
    EXPECT_EQ(repository_.providersOf(file).size(), 1u);
    // One letter shorter than the provided path, so a lookup comparing only the beginning would
    // wrongly find it.
    DependencyFile otherFile("/usr/lib/libfoo.s", 0, "", nullptr);
    EXPECT_TRUE(repository_.providersOf(otherFile).empty());
}

TEST_F(RepositoryTest, RemoverIsMadeOnceAndObsoletesItsName) {
    Package* target = add("legacy", "3.0");
    // Obsoletes are matched against what packages provide, so legacy needs a provide for its own
    // name before the remover can hit it.
    target->addProvides(target->getSelfProvide());
    Package& remover = repository_.addRemoverFor("legacy");
    // The same object must come back, and the list keeps two entries, the target and one remover.
    EXPECT_EQ(&repository_.addRemoverFor("legacy"), &remover);
    EXPECT_EQ(repository_.getPackages().size(), 2u);
    EXPECT_EQ(remover.toString(), "dummy_obsoleter_legacy-0.0");
    EXPECT_EQ(remover.getFileName(), "dummy_remover_for_legacy");
    EXPECT_TRUE(remover.isDummyRemover());
    EXPECT_EQ(remover.getSource(), nullptr);
    EXPECT_EQ(names(repository_.findObsoletedBy(&remover)), Names{"legacy-3.0"});
    EXPECT_EQ(names(repository_.findObsoletersOf(target)), Names{"dummy_obsoleter_legacy-0.0"});
}

TEST_F(RepositoryTest, RemoverMadeAfterALookupIsTheLastObsoleter) {
    Package* target = add("legacy", "3.0", {"P:legacy"});
    add("successor", "1.0", {"O:legacy"});
    // Builds the obsoletes data before the remover exists, so the next lookup shows whether a
    // remover made later is taken in, after successor.
    EXPECT_EQ(names(repository_.findObsoletersOf(target)), Names{"successor-1.0"});
    Package& remover = repository_.addRemoverFor("legacy");
    EXPECT_EQ(names(repository_.findObsoletersOf(target)), (Names{"successor-1.0", "dummy_obsoleter_legacy-0.0"}));
    EXPECT_EQ(names(repository_.findObsoletedBy(&remover)), Names{"legacy-3.0"});
}

TEST_F(RepositoryTest, RemoverTakenOffTheListComesBackWhenAskedAgain) {
    add("legacy", "3.0", {"P:legacy"}, 's');
    Package& remover = repository_.addRemoverFor("legacy");
    // The remover is not a system package, so it leaves the list too. The reference stays valid,
    // and asking again must list that same object and not make a second one.
    repository_.removeNonSystemPackages();
    EXPECT_EQ(repository_.getPackages().size(), 1u);
    EXPECT_EQ(&repository_.addRemoverFor("legacy"), &remover);
    EXPECT_EQ(repository_.getPackages().size(), 2u);
    EXPECT_EQ(names(repository_.findObsoletedBy(&remover)), Names{"legacy-3.0"});
}

TEST_F(RepositoryTest, RemovingNonSystemPackagesKeepsTheSystemOnesInOrder) {
    add("a", "1.0", {}, 's');
    Package* built = add("b", "1.0", {}, 'b');
    add("c", "1.0", {}, 's');
    // Makes the name lookup know b before it is removed, so the empty answer below shows that the
    // removal reached the lookup as well.
    repository_.findByName(PooledString("b"));
    repository_.removeNonSystemPackages();
    EXPECT_EQ(names(repository_.getPackages()), (Names{"a-1.0", "c-1.0"}));
    EXPECT_TRUE(repository_.findByName(PooledString("b")).empty());
    // Still a valid object, and it may come back.
    EXPECT_TRUE(repository_.addPackage(built, nullptr));
}

TEST_F(RepositoryTest, LoadedCachePackagesGetTypeAndSource) {
    ListSource source(repository_);
    // The text puts a blank line, a line of only spaces and comment lines before, between and
    // after the records. None of them may become a package or end the loading early.
    std::FILE* file = fileWith("\n# installed packages\nN:a\nV:1.0\nX:\n\n  \nN:b\nV:2.0\nP:a-api\nX:\n# end\n");
    repository_.loadCache(file, 's', &source);
    ASSERT_EQ(names(repository_.getPackages()), (Names{"a-1.0.all", "b-2.0.all"}));
    for (Package* package : repository_.getPackages()) {
        EXPECT_EQ(package->getType(), 's');
        EXPECT_EQ(package->getSource(), &source);
    }
    EXPECT_EQ(repository_.providersOf(DependencyLogical("a-api", nullptr)).size(), 1u);
}

TEST_F(RepositoryTest, CacheErrorsCountTheLinesOfEarlierPackagesAndBlankLines) {
    // The bad "X" without a colon is the seventh line, counting the three lines of the first
    // package, the blank line and the comment. Counting from the start of the second package would
    // report a smaller number.
    std::FILE* file = fileWith("N:a\nV:1.0\nX:\n\n# next\nN:b\nX\n");
    std::string text = errorText([&] { repository_.loadCache(file, 's', nullptr); });
    EXPECT_NE(text.find("input line  7: X"), std::string::npos) << text;
    // The package completed before the error stays in the repository.
    EXPECT_EQ(repository_.getPackages().size(), 1u);
}

TEST_F(RepositoryTest, SourceReadsItsBriefListOnce) {
    ListSource first(repository_);
    ListSource second(repository_);
    repository_.getBriefInfo();
    repository_.getBriefInfo();
    // Asking the source directly shares the same "already read" state as going through the
    // repository, so three requests still lead to one read.
    first.getBrief();
    EXPECT_EQ(first.briefReads, 1);
    EXPECT_EQ(second.briefReads, 1);
    EXPECT_NE(logged().find("repository: Get brief packages info for all sources"), std::string::npos);
    EXPECT_EQ(first.getPriority(), 500);
}

TEST_F(RepositoryTest, DestroyedSourceTakesExactlyItsOwnPackagesOut) {
    ListSource kept(repository_);
    Package* other = add("other", "1.0", {}, 'b', &kept);
    Package* gone = nullptr;
    {
        // leaving is destroyed at the end of this block, and that is the event under test. `gone`
        // is declared outside so that it can be examined afterwards.
        ListSource leaving(repository_);
        gone = add("gone", "1.0", {}, 'u', &leaving);
        EXPECT_EQ(repository_.getSources().size(), 2u);
    }
    EXPECT_EQ(repository_.getSources().size(), 1u);
    EXPECT_EQ(names(repository_.getPackages()), Names{"other-1.0"});
    EXPECT_EQ(other->getType(), 'b');
    // The object outlives its source: it is marked 'z' and moved to the removed set, so pointers
    // held elsewhere stay usable.
    EXPECT_EQ(gone->getType(), 'z');
    EXPECT_TRUE(repository_.getRemovedPackages().contains(gone));
}

TEST_F(RepositoryTest, RemovedPackagesGrowWithEachSourceThatGoes) {
    // Reads the set anew at each call, so the later check sees what the second source added to the
    // first one's package.
    auto removedNames = [&] {
        const PackageSet& removed = repository_.getRemovedPackages();
        return names(PackageList(removed.begin(), removed.end()));
    };
    {
        ListSource first(repository_);
        add("first", "1.0", {}, 'u', &first);
    }
    EXPECT_EQ(removedNames(), Names{"first-1.0"});
    {
        ListSource second(repository_);
        add("second", "1.0", {}, 'u', &second);
        add("third", "1.0", {}, 'u', &second);
    }
    EXPECT_EQ(removedNames(), (Names{"first-1.0", "second-1.0", "third-1.0"}));
    EXPECT_TRUE(repository_.getPackages().empty());
}

TEST_F(RepositoryTest, SourcePrintsItsAddressAndLogLinesUseIt) {
    ListSource source(repository_);
    std::ostringstream address;
    // How a pointer is printed depends on the platform, so the expected text is made with the same
    // stream output and not written out.
    address << "Package_source_" << static_cast<const void*>(&source);
    EXPECT_EQ(source.id(), address.str());
    LogLine(1) << &source;
    EXPECT_NE(logged().find(address.str()), std::string::npos);
}

TEST_F(RepositoryTest, DownloadsOnlyThroughDownloadableSourcesAndReportsProgress) {
    RecordingProgress progress;
    setRunProgress(&progress);
    ListSource remote(repository_, true);
    ListSource local(repository_, false);
    // Braced initialisers are evaluated left to right, so the packages join in the order written.
    // b has a source that cannot download and d has no source at all; both must be passed over.
    PackageList list{add("a", "1.0", {}, 'b', &remote), add("b", "1.0", {}, 'b', &local),
                     add("c", "1.0", {}, 'b', &remote), add("d", "1.0", {}, 'd')};
    repository_.downloadPackages(list);
    EXPECT_EQ(remote.downloaded, (Names{"a", "c"}));
    EXPECT_TRUE(local.downloaded.empty());
    // The stage announces two steps, not four, because only packages that will be downloaded are
    // counted. Each one then reports a step followed by its package stage.
    EXPECT_EQ(progress.events, (Names{"stage 3/2", "download: " + translate("download_file") + "a", "package a 1",
                                      "download: " + translate("download_file") + "c", "package c 1"}));
}

TEST_F(RepositoryTest, StopRequestEndsTheDownloadsAtTheNextPackage) {
    RecordingProgress progress;
    // The first point comes before a and the second before b, so a is finished and b is never
    // started.
    progress.stopAt = 2;
    setRunProgress(&progress);
    ListSource remote(repository_, true);
    PackageList list{add("a", "1.0", {}, 'b', &remote), add("b", "1.0", {}, 'b', &remote)};
    EXPECT_EQ(errorText([&] { repository_.downloadPackages(list); }), translate("user_canceled") + "\n");
    EXPECT_EQ(remote.downloaded, Names{"a"});
}

TEST_F(RepositoryTest, NothingDownloadableStartsAnEmptyStage) {
    RecordingProgress progress;
    setRunProgress(&progress);
    repository_.downloadPackages({add("a", "1.0")});
    // The stage is still announced, with zero steps, when the only package has no source.
    EXPECT_EQ(progress.events, Names{"stage 3/0"});
}

TEST_F(RepositoryTest, MsiVersionsAreEmptyWhenUnknownOrFailing) {
    // No queries are set yet, so the version is unknown and the answer is empty.
    EXPECT_EQ(repository_.getMsiProductVersion("{A}"), "");
    // The first query repeats the code it was given, which shows that the argument is passed
    // through. The second throws, and the repository must turn that into an empty version and not
    // let the error out.
    Repository::setMsiVersionQueries([](const std::string& code) -> std::string { return "1.2.3 " + code; },
                                     [](const std::string&) -> std::string { throw error() << "broken"; });
    EXPECT_EQ(repository_.getMsiProductVersion("{A}"), "1.2.3 {A}");
    EXPECT_EQ(repository_.getMsiUpgradeVersion("{B}"), "");
    // The queries belong to the class and not to one repository, so they are cleared to keep them
    // from reaching later tests in the same process.
    Repository::setMsiVersionQueries(nullptr, nullptr);
}

TEST_F(RepositoryTest, UnresolvedPackagesAreOrderedByCreationNotByListOrder) {
    auto first = std::make_unique<WinPackage>("first", "1.0");
    auto second = std::make_unique<WinPackage>("second", "1.0");
    first->addRequires("missing");
    second->addRequires("missing");
    Package* firstMade = first.get();
    // Added in the reverse of the order they were made, so list order and creation order give
    // different first entries, and the map must start with the one made first.
    repository_.addPackage(std::move(second), nullptr);
    repository_.addPackage(std::move(first), nullptr);
    repository_.resolveRequires();
    ASSERT_EQ(repository_.getUnresolved().size(), 2u);
    EXPECT_EQ(repository_.getUnresolved().begin()->first, firstMade);
}

}  // namespace
