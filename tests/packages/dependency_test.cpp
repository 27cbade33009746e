/*
 * Tests the two kinds of dependency, named ones parsed from text such as "foo >= 1.0" and file
 * ones built from a path. The tests make them through two small helpers, then compare, hash, print
 * and clone them and match them against each other or a package. Later tests follow ownership:
 * resolver lists, filled directly or by a deferred builder, and the storage pool behind the
 * objects. Reference counts and a flag set in a destructor show when something is released, so
 * extra copies of a pointer in those tests would change the expected numbers.
 */
#include "packages/dependency.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "packages/package.h"
#include "system/error.h"
#include "system/log.h"
#include "system/version.h"
#include "tests/support/logged_machine_fixture.h"

namespace {

std::string printed(const Dependency& dependency) {
    std::ostringstream text;
    text << dependency;
    return text.str();
}

DependencyPtr named(const std::string& text, Package* owner = nullptr) {
    return DependencyLogical::create(text, owner);
}

// Builds the object directly, since a path needs no parsing. The mode is fixed at 0 here; the test
// that checks modes constructs its own object.
DependencyPtr file(const std::string& path, const std::string& md5 = "", Package* owner = nullptr) {
    return DependencyPtr(new DependencyFile(path, 0, md5, owner));
}

class DependencyTest : public LoggedMachineFixture {
protected:
    // The base set-up has to come first. Capturing at every level lets the tests on empty text
    // find their error line through capture_.
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        captureEveryLevel();
    }
};

TEST_F(DependencyTest, ParseSplitsNameRelationAndVersion) {
    using R = DependencyLogical;
    // An operator counts when a space follows it and a name stands before it. So "a>= 1.0" splits
    // into "a" and 1.0, while "foo>=1.0" and "= 1.0" stay whole as names. Both "=<" and "=>" read
    // as plain equality, not as a range, and an unknown operator such as "<==" leaves the text
    // unsplit.
    const struct {
        std::string text;
        std::string name;
        DependencyLogical::Relation relation;
        std::string version;  // empty: no version
    } cases[] = {
        {"foo", "foo", R::kNone, ""},
        {"foo>=1.0", "foo>=1.0", R::kNone, ""},
        {"foo  >=   1.0", "foo", R::kGreaterEqual, "1.0"},
        {"foo 1.0", "foo 1.0", R::kNone, ""},
        {"foo =< 1.0", "foo", R::kEqual, "1.0"},
        {"foo => 1.0", "foo", R::kEqual, "1.0"},
        {"foo <== 1.0", "foo <== 1.0", R::kNone, ""},
        {"foo = 1.0", "foo", R::kEqual, "1.0"},
        {"foo < 1.0", "foo", R::kLess, "1.0"},
        {"foo <= 1.0", "foo", R::kLessEqual, "1.0"},
        {"foo > 1.0", "foo", R::kGreater, "1.0"},
        {"foo >= 2:1.5-3", "foo", R::kGreaterEqual, "2:1.5-3"},
        {"perl(Foo::Bar) >= 5.8", "perl(Foo::Bar)", R::kGreaterEqual, "5.8"},
        {"lib foo >= 1.0", "lib foo", R::kGreaterEqual, "1.0"},
        {"= 1.0", "= 1.0", R::kNone, ""},
        {"a>= 1.0", "a", R::kGreaterEqual, "1.0"},
    };
    for (const auto& c : cases) {
        DependencyPtr held = named(c.text);
        const DependencyLogical* dependency = asLogical(*held);
        EXPECT_EQ(dependency->getName(), c.name) << c.text;
        EXPECT_EQ(dependency->getRelation(), c.relation) << c.text;
        if (c.version.empty()) {
            EXPECT_EQ(dependency->getVersion(), nullptr) << c.text;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the version.
            ASSERT_NE(dependency->getVersion(), nullptr) << c.text;
            EXPECT_EQ(dependency->getVersion()->toFullString(), c.version) << c.text;
        }
    }
}

TEST_F(DependencyTest, PartOfALongerTextParsesAsThatTextAlone) {
    // Each text stands inside a longer one, with more words and relations after it: nothing past
    // the part may play in.
    const std::string texts[] = {
        "foo",        "foo  >=   1.0", "foo =< 1.0", "foo = 1.0",       "foo < 1.0",      "foo <= 1.0",
        "foo > 1.0",  "foo >= 2:1.5-3", "foo 1.0",   "foo <== 1.0",     "lib foo >= 1.0", "a>= 1.0",
        "foo >= 1",   "= 1.0",          "x",         "perl(Foo) >= 5.8",
    };
    for (const std::string& text : texts) {
        // For "foo" this gives "<foo >= 9.9 bar", and the view starting at 1 with length 3 covers
        // just "foo". A parser that read on to a terminating null instead of the view's end would
        // pick up the relation and 9.9.
        const std::string longer = "<" + text + " >= 9.9 bar";
        DependencyPtr fromPart = DependencyLogical::create(std::string_view(longer).substr(1, text.size()), nullptr);
        auto whole = named(text);
        EXPECT_EQ(printed(*fromPart), printed(*whole)) << text;
        EXPECT_TRUE(fromPart->equals(whole)) << text;
        EXPECT_EQ(fromPart->getName(), whole->getName()) << text;
    }
}

TEST_F(DependencyTest, EmptyPartIsTheEmptyTextError) {
    const std::string longer = "foo >= 1.0";
    // This view has length 0, yet its data pointer still points at " >= 1.0". Emptiness therefore
    // has to be judged by the length, not by the first character.
    EXPECT_THROW(DependencyLogical::create(std::string_view(longer).substr(3, 0), nullptr), error);
    std::string log = capture_->readNewLines();
    EXPECT_NE(log.find("Error: empty data for dependency of package "), std::string::npos) << log;
}

TEST_F(DependencyTest, RelationWithoutVersionTextRaisesTheVersionError) {
    try {
        // The trailing space makes ">=" a complete relation, so the text is not taken as a bare
        // name. Nothing is left for the version, and the error is the version's own, not the one
        // for empty text.
        named("foo >= ");
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("Version is not specified"), std::string::npos) << failure.text();
    }
}

TEST_F(DependencyTest, EmptyTextIsLoggedAndRaisesAnInternalError) {
    Package owner("owner", "1.0");
    try {
        named("", &owner);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 3);
        EXPECT_NE(failure.text().find("common\\DependencyLogical, line 30"), std::string::npos) << failure.text();
    }
    std::string log = capture_->readNewLines();
    EXPECT_NE(log.find("Error: empty data for dependency of package "), std::string::npos) << log;
    // The log line names the owner as name-version, which tells which package carried the empty
    // entry.
    EXPECT_NE(log.find("owner-1.0"), std::string::npos) << log;
}

TEST_F(DependencyTest, SatisfactionFollowsRelationsVersionsAndEpochs) {
    // Two versioned sides match when some version fits both. "foo >= 1.0" and "foo > 0.5" share
    // 1.0 and everything above it; "foo = 1.0" and "foo > 1.0" share nothing, as the strict bound
    // leaves out the one candidate. A side without a version matches whatever the other side asks,
    // provided the names are equal.
    const struct {
        std::string required;
        std::string provided;
        bool satisfied;
    } cases[] = {
        {"foo >= 1.0", "foo = 1.2", true},
        {"foo >= 1.0", "foo", true},
        {"foo >= 1.0", "foo > 0.5", true},
        {"foo >= 1.0", "foo = 0.9", false},
        {"foo >= 1.0", "foo < 1.0", false},
        {"foo = 1.0", "foo >= 1.0", true},
        {"foo = 1.0", "foo <= 1.0", true},
        {"foo = 1.0", "foo > 1.0", false},
        {"foo = 1.0-2", "foo = 1.0", true},  // one release empty: releases not compared
        {"foo = 1.0-2", "foo = 1.0-3", false},
        {"foo = 1.0-3", "foo = 1.0-3", true},
        {"foo >= 1:1.0", "foo = 2.0", false},   // R's positive epoch alone decides: c = 1
        {"foo <= 1:1.0", "foo = 0:2.0", true},  // both epochs: 1 > 0
        {"foo = 1:1.0", "foo = 2:1.0", false},
        {"foo = 0:1.0", "foo = 1.0", true},   // a zero epoch on one side does not decide
        {"foo = 1.0", "foo = 1:1.0", false},  // P's positive epoch alone: c = -1
        {"foo > 1.0", "foo >= 1.0", true},
        {"foo < 1.0", "foo <= 1.0", true},
        {"foo < 2.0", "foo = 1.0", true},
        {"foo < 1.0", "foo = 1.0", false},
        {"foo", "foo = 1.0", true},
        {"foo", "foo", true},
        {"foo", "bar", false},
        {"foo >= 1.0", "bar = 2.0", false},
    };
    for (const auto& c : cases) {
        auto required = named(c.required);
        DependencyPtr provided = named(c.provided);
        EXPECT_EQ(required->isSatisfiedBy(provided), c.satisfied) << c.required << " by " << c.provided;
        // The overload taking a reference must give the same answer as the one taking a pointer.
        EXPECT_EQ(required->isSatisfiedBy(*provided), c.satisfied) << c.required << " by " << c.provided;
    }
}

TEST_F(DependencyTest, FileDependencyIsSatisfiedBySamePathWhateverTheMd5) {
    const struct {
        std::string requiredPath, requiredMd5, providedPath, providedMd5;
        bool satisfied;
    } cases[] = {
        {"/usr/bin/perl", "", "/usr/bin/perl", "", true},
        {"/usr/bin/perl", "", "/usr/bin/perl", "0123456789abcdef0123456789abcdef", true},
        {"/usr/bin/perl", "aaaa", "/usr/bin/perl", "bbbb", true},
        {"/usr/bin/perl", "", "/usr/lib/perl", "", false},
        {"/usr/bin/perl", "", "/usr/bin/perl5", "", false},
    };
    for (const auto& c : cases) {
        // "aaaa" against "bbbb" on one path still matches, so the digest takes no part. The
        // "perl5" row rules out comparing by prefix.
        DependencyPtr required = file(c.requiredPath, c.requiredMd5);
        EXPECT_EQ(required->isSatisfiedBy(file(c.providedPath, c.providedMd5)), c.satisfied)
            << c.requiredPath << " by " << c.providedPath;
    }
    // The two kinds never satisfy each other, even with the same text.
    EXPECT_FALSE(file("/usr/bin/perl")->isSatisfiedBy(named("/usr/bin/perl")));
    EXPECT_FALSE(named("/usr/bin/perl")->isSatisfiedBy(file("/usr/bin/perl")));
    // A null candidate is an ordinary "no", not an error.
    EXPECT_FALSE(named("foo")->isSatisfiedBy(DependencyPtr()));
}

TEST_F(DependencyTest, FilePathSplitsAtTheLastSlash) {
    const struct {
        std::string path, directory, baseName;
    } cases[] = {
        {"/usr/bin/perl", "/usr/bin/", "perl"},
        {"/perl", "/", "perl"},
        {"perl", "", "perl"},
        {"/usr/lib/", "/usr/lib/", ""},
    };
    for (const auto& c : cases) {
        // The directory keeps its trailing slash, so joining both parts restores the path without
        // adding a separator: "/usr/bin/" and "perl" give "/usr/bin/perl". A path without a slash
        // has an empty directory, and one ending in a slash has an empty base name.
        DependencyFile dependency(c.path, 0755, "abc", nullptr);
        EXPECT_EQ(dependency.getDirectory().str(), c.directory) << c.path;
        EXPECT_EQ(dependency.getBaseName().str(), c.baseName) << c.path;
        EXPECT_EQ(dependency.getName(), c.path);
        EXPECT_EQ(printed(dependency), c.path);
        EXPECT_EQ(dependency.getMode(), 0755);
        EXPECT_EQ(dependency.getMd5(), "abc");
    }
}

TEST_F(DependencyTest, EqualsComparesNameRelationAndVersion) {
    const struct {
        std::string left, right;
        bool equal;
    } cases[] = {
        {"foo >= 1.0", "foo >= 1.0", true},
        {"foo  >=  1.0", "foo >= 1.0", true},
        {"foo = 1.0", "foo = 01.0", true},  // equal by version comparison
        {"foo >= 1.0", "foo > 1.0", false},
        {"foo >= 1.0", "foo >= 1.1", false},
        {"foo", "foo", true},
        {"foo", "foo = 1.0", false},
        {"foo", "bar", false},
    };
    // Equality is stricter than satisfaction: "foo" is satisfied by "foo = 1.0" but does not equal
    // it. Versions are compared by value, so 1.0 equals 01.0 although the texts differ.
    for (const auto& c : cases) EXPECT_EQ(named(c.left)->equals(named(c.right)), c.equal) << c.left << " / " << c.right;
    EXPECT_TRUE(file("/a/b", "x")->equals(file("/a/b", "y")));
    EXPECT_FALSE(file("/a/b")->equals(named("/a/b")));
    EXPECT_FALSE(named("foo")->equals(DependencyPtr()));
}

TEST_F(DependencyTest, SameNameIgnoresRelationButNotKind) {
    // No version is both at least 1.0 and below 0.1, so neither could satisfy the other, yet the
    // names agree.
    EXPECT_TRUE(named("foo >= 1.0")->sameName(named("foo < 0.1")));
    EXPECT_FALSE(named("foo")->sameName(named("bar")));
    EXPECT_TRUE(file("/a/b")->sameName(file("/a/b", "md5")));
    EXPECT_FALSE(file("/a/b")->sameName(named("/a/b")));
}

TEST_F(DependencyTest, HashDependsOnlyOnTheInternedNamesAndIsTheSameInEveryRun) {
    // Equal dependencies must hash alike. Since 1.0 equals 01.0, hashing the version text would
    // break that rule; leaving out relation and version keeps it. The digest of a file is left out
    // of both equality and hash in the same way.
    EXPECT_EQ(named("foo >= 1.0")->hash(), named("foo")->hash());
    EXPECT_NE(named("foo")->hash(), named("bar")->hash());
    std::uint32_t h = StringPool::hashText("foo");
    // The name's 32-bit hash is rotated left by 21 bits, so bit 0 moves to bit 21 and bit 11 to
    // bit 0, then multiplied by 5 with wrap-around. It is computed from the characters, not from a
    // pool address, which would differ between runs.
    EXPECT_EQ(named("foo")->hash(), ((h << 21) | (h >> 11)) * 5u);
    EXPECT_EQ(file("/usr/bin/perl", "x")->hash(), file("/usr/bin/perl")->hash());
    EXPECT_NE(file("/usr/bin/perl")->hash(), file("/usr/lib/perl")->hash());
}

TEST_F(DependencyTest, PrintWritesNameRelationAndFullVersion) {
    // Printing rebuilds the text from the parsed parts: runs of spaces shrink to one, and "=<"
    // comes out as "=" because that is the relation stored.
    const std::pair<std::string, std::string> cases[] = {
        {"foo  >=   1.0", "foo >= 1.0"},
        {"foo >= 2:1.5-3", "foo >= 2:1.5-3"},
        {"foo =< 1.0", "foo = 1.0"},
        {"foo < 1", "foo < 1"},
        {"foo", "foo"},
        {"foo 1.0", "foo 1.0"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(printed(*named(text)), expected) << text;
}

TEST_F(DependencyTest, CloneKeepsOwnerNameRelationAndCopiesTheVersion) {
    Package owner("owner", "1.0");
    auto original = named("foo >= 2.0-1", &owner);
    DependencyPtr copy = original->clone();
    EXPECT_NE(copy.get(), original.get());
    EXPECT_TRUE(copy->equals(original));
    EXPECT_EQ(&copy->getOwner(), &owner);
    const DependencyLogical* logical = asLogical(*copy);
    ASSERT_NE(logical, nullptr);
    // The copy has a version object of its own, so it does not depend on the original staying
    // alive.
    EXPECT_NE(logical->getVersion(), asLogical(*original)->getVersion());

    // The original is a temporary that ends with this statement, so the checks below read a copy
    // whose source is gone.
    DependencyPtr fileCopy = file("/usr/bin/perl", "abcd", &owner)->clone();
    EXPECT_EQ(printed(*fileCopy), "/usr/bin/perl");
    EXPECT_EQ(asFile(*fileCopy)->getMd5(), "abcd");
    EXPECT_EQ(&fileCopy->getOwner(), &owner);
}

TEST_F(DependencyTest, DependencyWithoutOwnerBelongsToTheMasterPackage) {
    // The dependency dies at the end of this statement. The reference stays usable because the
    // master package is shared and not owned by the dependency.
    Package& master = named("foo")->getOwner();
    EXPECT_EQ(&master, &file("/x")->getOwner());
    EXPECT_EQ(&master, &Dependency::masterPackage());
    EXPECT_EQ(master.getName(), "dummy_masterpackage_for_dependency");
    EXPECT_EQ(master.getVersion().toFullString(), "1.2.3");
    EXPECT_EQ(master.getType(), 'd');
}

TEST_F(DependencyTest, PackageSatisfiesThroughProvidesThenItsSelfProvide) {
    Package package("foo", "2.0");
    package.addProvides("bar = 1.0");
    // The first two rows are answered by the added "bar = 1.0", where the strict bound fails at
    // 1.0 itself. The "foo" rows rest on the package's own name and version 2.0, which meets 1.5
    // but not 3.
    const std::pair<std::string, bool> cases[] = {
        {"bar >= 1.0", true}, {"bar > 1.0", false}, {"foo >= 1.5", true}, {"foo >= 3", false}, {"baz", false},
    };
    for (const auto& [text, satisfied] : cases)
        EXPECT_EQ(named(text)->isSatisfiedByPackage(package), satisfied) << text;
}

TEST_F(DependencyTest, ResolversKeepTheirOrderAndAnIndexPastTheEndGivesNothing) {
    auto required = named("foo");
    DependencyPtr first = named("foo = 1");
    DependencyPtr second = named("foo = 2");
    required->addResolver(first);
    required->addResolver(second);
    EXPECT_EQ(required->getResolver(0), first);
    EXPECT_EQ(required->getResolver(1), second);
    EXPECT_EQ(required->getResolver(2), nullptr);
    required->clearResolvers();
    EXPECT_TRUE(required->getResolvers().empty());
}

TEST_F(DependencyTest, ResolversAddedPastTheRoomMadeKeepTheirOrderAndOwners) {
    auto required = named("foo");
    std::vector<DependencyPtr> added;
    // Room is requested for two while nine are added, so the list has to cope with more than was
    // reserved without losing order or reference counts.
    required->reserveResolvers(2);
    for (int version = 1; version <= 9; ++version) {
        added.push_back(named("foo = " + std::to_string(version)));
        required->addResolver(added.back());
    }
    ASSERT_EQ(required->getResolvers().size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(required->getResolvers()[i], added[i]) << i;
    // Each resolver is held once more by the requirement, moved or not.
    EXPECT_EQ(added.front().use_count(), 2);
    EXPECT_EQ(added.back().use_count(), 2);
    required->clearResolvers();
    EXPECT_EQ(added.front().use_count(), 1);
}

// Hands out the same resolvers to every list left to it; counts its builds and notes its end.
class CountingBuilder : public ResolverList::Deferred {
public:
    CountingBuilder(std::vector<DependencyPtr> resolvers, bool& gone) : resolvers_(std::move(resolvers)), gone_(gone) {}
    // The lists delete the builder, so a test cannot ask the object whether it still exists. The
    // flag belongs to the test and has to outlive the builder.
    ~CountingBuilder() override { gone_ = true; }
    // Appends without clearing, so stale entries must already be out of the list when this is
    // called.
    void resolve(const Dependency&, ResolverList& into) override {
        ++builds;
        for (const DependencyPtr& resolver : resolvers_) into.push_back(resolver);
    }
    int builds = 0;

private:
    std::vector<DependencyPtr> resolvers_;
    bool& gone_;
};

TEST_F(DependencyTest, DeferredResolversAreBuiltOnceOnFirstReadAndTheBuilderGoesWithTheLastWaitingList) {
    DependencyPtr first = named("foo = 1");
    DependencyPtr second = named("foo = 2");
    bool gone = false;
    // There is no matching delete: the waiting lists share ownership, and the builder lives while
    // at least one of them still waits.
    auto* builder = new CountingBuilder({first, second}, gone);
    auto reader = named("foo");
    auto appender = named("foo");
    auto cleared = named("foo");
    for (const auto& waiting : {reader, appender, cleared}) {
        // The stale resolver has to vanish on deferring; otherwise the reader below would count
        // three entries instead of two.
        waiting->addResolver(named("stale"));
        waiting->deferResolvers(*builder);
    }
    EXPECT_EQ(builder->builds, 0);

    ASSERT_EQ(reader->getResolvers().size(), 2u);
    EXPECT_EQ(reader->getResolvers()[1], second);
    EXPECT_EQ(reader->getResolver(0), first);
    EXPECT_EQ(builder->builds, 1);

    // Adding to a waiting list adds to the built one.
    DependencyPtr third = named("foo = 3");
    // Each waiting list is built separately, hence the second build. It happens before the
    // addition, which puts the new resolver at index 2, behind the two built ones.
    appender->addResolver(third);
    EXPECT_EQ(builder->builds, 2);
    EXPECT_EQ(appender->getResolvers().size(), 3u);
    EXPECT_EQ(appender->getResolver(2), third);

    // Deferring again to the same builder keeps it; clearing the last waiting list ends it.
    cleared->deferResolvers(*builder);
    EXPECT_FALSE(gone);
    // From here on the builder pointer dangles and must not be used.
    cleared->clearResolvers();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(cleared->getResolvers().empty());
    EXPECT_EQ(reader->getResolver(1), second);
}

TEST_F(DependencyTest, ABuilderWhoseLastListIsBuiltGoesAfterBuildingIt) {
    DependencyPtr resolver = named("foo = 1");
    bool gone = false;
    auto required = named("foo");
    required->deferResolvers(*new CountingBuilder({resolver}, gone));
    EXPECT_EQ(required->getResolver(0), resolver);
    EXPECT_TRUE(gone);
    // One count is the local variable and the other the list's entry. A third would mean that the
    // builder's own vector had survived.
    EXPECT_EQ(resolver.use_count(), 2);
}

TEST_F(DependencyTest, RpmlibRequirementsAreRecognisedByPrefix) {
    // The opening parenthesis is part of the prefix and nothing needs to follow it. The match is
    // at the very start, so a leading space defeats it.
    const std::pair<std::string, bool> cases[] = {
        {"rpmlib(PayloadFilesHavePrefix) <= 4.0-1", true},
        {"rpmlib(", true},
        {"rpmlib", false},
        {" rpmlib(x)", false},
        {"perl", false},
        {"", false},
    };
    for (const auto& [text, rpmlib] : cases) EXPECT_EQ(isRpmlibDependency(text), rpmlib) << text;
}

TEST_F(DependencyTest, FileDependenciesSurviveManyPoolBlocks) {
    std::vector<DependencyPtr> files;
    // A hundred objects more than one block holds forces the pool to open a second block.
    for (std::size_t i = 0; i < DependencyFile::kPoolBlockObjects + 100; ++i)
        files.push_back(file("/opt/pkg/file" + std::to_string(i)));
    files.erase(files.begin(), files.begin() + 1000);  // storage goes back to the pool
    for (int i = 0; i < 1000; ++i) files.push_back(file("/opt/again/file" + std::to_string(i)));
    // After the erase, index i holds file i + 1000. The survivors must keep their names although
    // new objects may have taken the freed storage. The unsigned bound needs a block of at least
    // 900 objects, or it would wrap.
    for (std::size_t i = 0; i < DependencyFile::kPoolBlockObjects + 100 - 1000; ++i)
        ASSERT_EQ(files[i]->getName(), "/opt/pkg/file" + std::to_string(i + 1000));
    EXPECT_EQ(files.back()->getName(), "/opt/again/file999");
}

TEST_F(DependencyTest, NamedDependenciesSurviveManyPoolBlocksAndReuse) {
    Package owner("owner", "1.0");
    std::vector<DependencyPtr> made;
    for (std::size_t i = 0; i < DependencyFile::kPoolBlockObjects + 100; ++i)
        made.push_back(owner.makeDependency("dep" + std::to_string(i) + " >= 1." + std::to_string(i % 7)));
    made.erase(made.begin(), made.begin() + 1000);  // storage goes back to the pool
    // The first survivor is dep1000, so the clones run from dep1000 to dep1999, given at least
    // 1000 survivors. The last one prints "dep1999 >= 1.4", as 1999 % 7 is 4.
    for (int i = 0; i < 1000; ++i) made.push_back(made[static_cast<std::size_t>(i)]->clone());
    for (std::size_t i = 0; i < DependencyFile::kPoolBlockObjects + 100 - 1000; ++i)
        ASSERT_EQ(printed(*made[i]), "dep" + std::to_string(i + 1000) + " >= 1." + std::to_string((i + 1000) % 7));
    EXPECT_EQ(printed(*made.back()), "dep1999 >= 1." + std::to_string(1999 % 7));
    EXPECT_EQ(&made.back()->getOwner(), &owner);
}

// An operator new inherited from a base class receives the size of the derived type, and the extra
// array makes that larger than a DependencyFile.
struct LargerFileDependency : DependencyFile {
    LargerFileDependency() : DependencyFile("/x", 0, "", nullptr) {}
    char extra[64] = {};
};

TEST_F(DependencyTest, PoolRefusesObjectsOfAnotherSize) {
    try {
        // The delete matters only if no error is raised: the object is then released before FAIL
        // reports.
        delete new LargerFileDependency();
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("common\\DependencyFile, line 178"), std::string::npos) << failure.text();
    }
}

}  // namespace
