/*
 * Checks package objects built directly in code: their initial state, how they print and name
 * themselves, their four dependency lists, and their digest, time, size and text properties. Most
 * tests make a package from a name and a version text, change it through setters or adders and
 * read it back. Packages are linked through their dependencies, which know their owner and the
 * dependencies that resolve them. Errors are turned into text that a test can search, and the
 * captured log is read where a message is part of the result. A fake engine shows how a repository
 * hands out engine services.
 */
#include "packages/package.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "packages/macro_expansion.h"
#include "packages/package_engine.h"
#include "packages/repository.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tinybind.h"
#include "system/version.h"
#include "tests/support/logged_machine_fixture.h"
#include "tests/support/test_macros.h"

namespace {

// Gives each test the machine root and log of the base fixture, plus a helper that turns a raised
// error into text.
class PackageTest : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        // Widens the capture after the base set-up, because one test compares a debug line.
        captureEveryLevel();
    }

    // Returns the error's text or "no error", so a test that searches for a message also fails
    // when nothing was raised. Only the error type is caught; another exception leaves the helper
    // and fails the test.
    std::string errorText(const std::function<void()>& action) {
        try {
            action();
        } catch (const error& failure) {
            return failure.text();
        }
        return "no error";
    }
};

// The arch starts as the empty text, not as "noarch", and the provides list starts empty: a new
// package does not provide itself.
TEST_F(PackageTest, NewPackageIsUnclassifiedWithEmptyArchAndNoData) {
    Package package("foo", "1:2.0-3");
    EXPECT_EQ(package.getName(), "foo");
    EXPECT_EQ(package.getPooledName(), PooledString("foo"));
    EXPECT_EQ(package.getType(), 'n');
    EXPECT_EQ(package.getArch(), "");
    EXPECT_EQ(package.getBuildTime(), 0);
    EXPECT_EQ(package.getSize(), 0);
    EXPECT_EQ(package.getFileTime(), 0);
    EXPECT_TRUE(package.getMd5().isZero());
    EXPECT_EQ(package.getSource(), nullptr);
    EXPECT_FALSE(package.hasInfoElement());
    EXPECT_TRUE(package.getRequires().empty());
    EXPECT_TRUE(package.getProvides().empty());
}

// The version text is checked during construction, so an empty one is refused before a package
// exists.
TEST_F(PackageTest, EmptyVersionTextRaisesTheVersionError) {
    EXPECT_NE(errorText([] { Package("foo", ""); }).find("Version is not specified"), std::string::npos);
}

// The arch follows a dot only when it is not empty; the epoch and release are printed as given in
// the version text.
TEST_F(PackageTest, PrintsNameFullVersionAndArch) {
    const struct {
        std::string version, arch, printed;
    } cases[] = {
        {"1:2.0-3", "i386", "foo-1:2.0-3.i386"},
        {"1:2.0-3", "", "foo-1:2.0-3"},
        {"2.0", "x86_64", "foo-2.0.x86_64"},
    };
    for (const auto& c : cases) {
        Package package("foo", c.version);
        // An empty arch must not go through setArch, which would store "noarch" and print
        // "foo-1:2.0-3.noarch".
        if (!c.arch.empty()) package.setArch(c.arch);
        std::ostringstream stream;
        stream << package;
        EXPECT_EQ(stream.str(), c.printed);
        EXPECT_EQ(package.toString(), c.printed);
    }
    // A null version pointer is allowed here: printing leaves out the dash and the version and
    // gives the bare name.
    Package versionless("bar", std::unique_ptr<Version>());
    EXPECT_EQ(versionless.toString(), "bar");
}

// setArch replaces the empty text by "noarch", while setArchExactly keeps what it is given. Which
// of them is called decides whether an empty arch shows up in the printed name.
TEST_F(PackageTest, SetArchStoresNoarchForTheEmptyText) {
    Package package("foo", "1.0");
    package.setArch("");
    EXPECT_EQ(package.getArch(), "noarch");
    EXPECT_EQ(package.toString(), "foo-1.0.noarch");
    package.setArchExactly("");
    EXPECT_EQ(package.getArch(), "");
}

// The default name takes epoch and version but not the release: "1:2.0-3" gives "foo-1:2.0". It is
// worked out at the first request, so a version set later no longer changes it. Without a version
// the words "(no version)" take its place and no error is raised.
TEST_F(PackageTest, DefaultFileNameIsNameAndVersionWithoutReleaseAndIsKept) {
    Package package("foo", "1:2.0-3");
    EXPECT_EQ(package.getFileName(), "foo-1:2.0");
    package.setVersion(std::make_unique<Version>("5.0"));
    EXPECT_EQ(package.getFileName(), "foo-1:2.0");  // stored on first request
    Package versionless("bar", std::unique_ptr<Version>());
    EXPECT_EQ(versionless.getFileName(), "bar-(no version)");
    Package named("baz", "1.0");
    named.setFileName("baz.msi");
    EXPECT_EQ(named.getFileName(), "baz.msi");
}

// Printing and the default file name cope with a null version, but getVersion and getInfoElement
// have to raise, because there is no object they could hand out.
TEST_F(PackageTest, ReadingAMissingVersionOrInfoElementIsAnInternalError) {
    Package package("foo", std::unique_ptr<Version>());
    EXPECT_NE(errorText([&] { package.getVersion(); }).find("Try of use NULL pointer"), std::string::npos);
    EXPECT_NE(errorText([&] { package.getInfoElement(); }).find("Try of use NULL pointer"), std::string::npos);
}

TEST_F(PackageTest, InfoElementIsAnOwnedCopy) {
    Package package("foo", "1.0");
    {
        // The source element is destroyed at the end of this scope, before the checks run, so a
        // package that merely remembered its address would read dead memory.
        TiXmlElement element("package");
        element.SetAttribute("name", "foo");
        package.setInfoElement(element);
    }
    ASSERT_TRUE(package.hasInfoElement());
    EXPECT_EQ(std::string(package.getInfoElement().Value()), "package");
    EXPECT_EQ(std::string(package.getInfoElement().Attribute("name")), "foo");
}

// Empty texts and a null pointer are dropped without an error, and addRequires also drops
// requirements on rpmlib. Callers therefore need no test of their own for these.
TEST_F(PackageTest, AddersIgnoreEmptyTextsAndRequiresIgnoresRpmlib) {
    Package package("foo", "1.0");
    package.addRequires("rpmlib(PayloadFilesHavePrefix) <= 4.0-1");
    package.addRequires("");
    package.addProvides("");
    package.addConflicts("");
    package.addObsoletes("");
    package.addProvides(DependencyPtr());
    EXPECT_TRUE(package.getRequires().empty());
    EXPECT_TRUE(package.getProvides().empty());
    EXPECT_TRUE(package.getConflicts().empty());
    EXPECT_TRUE(package.getObsoletes().empty());

    package.addRequires("bar >= 1.0");
    package.addProvides("foo-api = 1.0");
    package.addConflicts("baz");
    package.addObsoletes("old-foo < 1.0");
    // Stops the test before entry 0 is used, since getRequire gives a null pointer past the end.
    ASSERT_EQ(package.getRequires().size(), 1u);
    EXPECT_EQ(package.getRequire(0)->getName(), "bar");
    EXPECT_EQ(package.getProvide(0)->getName(), "foo-api");
    EXPECT_EQ(package.getConflict(0)->getName(), "baz");
    EXPECT_EQ(package.getObsolete(0)->getName(), "old-foo");
    // A dependency refers back to the package it was added to; dependsOn relies on that link.
    EXPECT_EQ(&package.getRequire(0)->getOwner(), &package);
}

// A text with a leading slash becomes a file dependency with mode 0 and an empty digest, as a bare
// path tells neither. The other text is parsed into name, relation and version. The owner is set
// by makeDependency itself.
TEST_F(PackageTest, MakeDependencyChoosesFileOrNamedByTheLeadingSlash) {
    Package package("foo", "1.0");
    DependencyPtr fileDependency = package.makeDependency("/usr/bin/perl");
    const DependencyFile* file = asFile(*fileDependency);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getMode(), 0);
    EXPECT_EQ(file->getMd5(), "");
    DependencyPtr namedDependency = package.makeDependency("perl >= 5.8");
    const DependencyLogical* named = asLogical(*namedDependency);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getRelation(), DependencyLogical::kGreaterEqual);
    EXPECT_EQ(&namedDependency->getOwner(), &package);
}

// With two entries the valid indexes are 0 and 1. Index 2, the first one past the end, and 5 both
// give a null pointer, as index 0 does on an empty list.
TEST_F(PackageTest, IndexPastTheEndGivesAnEmptyPointer) {
    Package package("foo", "1.0");
    package.addRequires("a");
    package.addRequires("b");
    EXPECT_EQ(package.getRequire(5), nullptr);
    EXPECT_EQ(package.getRequire(2), nullptr);
    EXPECT_EQ(package.getProvide(0), nullptr);
    EXPECT_EQ(package.getConflict(0), nullptr);
    EXPECT_EQ(package.getObsolete(0), nullptr);
}

// Index 7 is outside the three entries and changes nothing. Erasing index 1 then takes out b, and
// c moves from 2 to 1.
TEST_F(PackageTest, EraseRequireKeepsTheOrderAndIgnoresIndexesOutOfRange) {
    Package package("foo", "1.0");
    for (const char* name : {"a", "b", "c"}) package.addRequires(name);
    package.eraseRequire(7);
    package.eraseRequire(1);
    ASSERT_EQ(package.getRequires().size(), 2u);
    EXPECT_EQ(package.getRequire(0)->getName(), "a");
    EXPECT_EQ(package.getRequire(1)->getName(), "c");
}

TEST_F(PackageTest, EachListKeepsItsOwnEntriesInOrderWhateverOrderTheyCameIn) {
    // The four lists share one block: an entry added to an earlier list moves those of the later
    // ones, and the block grows several times on the way.
    Package package("foo", "1.0");
    std::map<char, std::vector<std::string>> expected;
    // Notes each entry in a plain vector as well, which serves as the model that the shared block
    // is compared with. The default branch stands for O.
    const auto add = [&](char list, const std::string& name) {
        switch (list) {
            case 'R': package.addRequires(name); break;
            case 'P': package.addProvides(name); break;
            case 'C': package.addConflicts(name); break;
            default: package.addObsoletes(name); break;
        }
        expected[list].push_back(name);
    };
    // Twelve rounds give each list the entries 0 to 11. Within a round the order is O, C, P, R, so
    // entries of different lists arrive mixed and not list by list.
    for (int round = 0; round < 12; ++round)
        for (char list : {'O', 'C', 'P', 'R'}) add(list, list + std::to_string(round));
    package.reserveDependencies(1, 1, 0, 0);
    add('P', "p-late");
    add('R', "r-late");
    package.eraseRequire(0);
    package.eraseRequire(11);
    package.eraseRequire(5);
    // Repeats the three erasures on the model. R0 to R11 and r-late are 13 entries: erasing 0
    // removes R0, erasing 11 then removes r-late, and erasing 5 removes R6. Each index counts in
    // the list left by the step before, so the steps must come in the same order.
    std::vector<std::string>& requirements = expected['R'];
    requirements.erase(requirements.begin());
    requirements.erase(requirements.begin() + 11);
    requirements.erase(requirements.begin() + 5);
    const auto names = [](DependencyRange list) {
        std::vector<std::string> texts;
        for (const DependencyPtr& entry : list) texts.push_back(entry->getName());
        return texts;
    };
    EXPECT_EQ(names(package.getRequires()), expected['R']);
    EXPECT_EQ(names(package.getProvides()), expected['P']);
    EXPECT_EQ(names(package.getConflicts()), expected['C']);
    EXPECT_EQ(names(package.getObsoletes()), expected['O']);
    // Bounds hold for each list by itself: the obsoletes have 12 entries, so 11 gives the last one
    // and 12 gives null.
    EXPECT_EQ(package.getObsolete(11)->getName(), "O11");
    EXPECT_EQ(package.getObsolete(12), nullptr);
}

// Shrinking must work on an empty package, twice in a row and between additions. The lists must
// still take entries afterwards: r2, added after a shrink, has to land right behind r1 although
// other lists have entries by then.
TEST_F(PackageTest, GivingBackTheListsRoomKeepsEveryEntryAndLetsThemGrowAgain) {
    Package empty("bare", "1.0");
    empty.shrinkDependencies();
    EXPECT_TRUE(empty.getRequires().empty());
    EXPECT_TRUE(empty.getObsoletes().empty());

    Package package("foo", "1.0");
    package.addRequires("r1");
    package.addProvides("p1");
    package.addObsoletes("o1");
    package.shrinkDependencies();
    package.shrinkDependencies();
    package.addConflicts("c1");
    package.addRequires("r2");
    package.shrinkDependencies();
    const auto names = [](DependencyRange list) {
        std::vector<std::string> texts;
        for (const DependencyPtr& entry : list) texts.push_back(entry->getName());
        return texts;
    };
    EXPECT_EQ(names(package.getRequires()), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(names(package.getProvides()), std::vector<std::string>{"p1"});
    EXPECT_EQ(names(package.getConflicts()), std::vector<std::string>{"c1"});
    EXPECT_EQ(names(package.getObsoletes()), std::vector<std::string>{"o1"});
    // The owner link must survive the moves of the entries as well.
    EXPECT_EQ(&package.getRequire(1)->getOwner(), &package);
}

// A requirement is compared with the provides list alone. Once "foo = 1.0" is in it, "foo >= 1.0"
// is met, while "foo > 1.0" is not, because the versions are equal. The requirements here have no
// owner, and the comparison does not need one.
TEST_F(PackageTest, SatisfiesOnlyThroughItsProvidesList) {
    Package package("foo", "1.0");
    auto required = DependencyLogical::create("foo >= 1.0", nullptr);
    EXPECT_FALSE(package.satisfies(*required));  // its own name and version do not count
    package.addProvides(package.getSelfProvide());
    EXPECT_TRUE(package.satisfies(*required));
    EXPECT_FALSE(package.satisfies(DependencyLogical("foo > 1.0", nullptr)));
}

// The self-provide is built from name and full version at the first call and then handed out
// again. A version set afterwards does not reach it: the same pointer comes back, not a new "foo =
// 9.9".
TEST_F(PackageTest, SelfProvideIsMadeOnceAndKept) {
    Package package("foo", "1:2.0-3");
    DependencyPtr self = package.getSelfProvide();
    std::ostringstream text;
    text << *self;
    EXPECT_EQ(text.str(), "foo = 1:2.0-3");
    EXPECT_EQ(&self->getOwner(), &package);
    package.setVersion(std::make_unique<Version>("9.9"));
    EXPECT_EQ(package.getSelfProvide(), self);
}

// A matching name is not enough: user requires libx and library provides it, yet user does not
// depend on library until the provision has been added as a resolver. The relation runs one way,
// so library does not depend on user.
TEST_F(PackageTest, DependsOnLooksAtTheOwnersOfTheResolvers) {
    Package user("user", "1.0");
    Package library("library", "1.0");
    Package other("other", "1.0");
    user.addRequires("libx");
    library.addProvides("libx = 1.0");
    EXPECT_FALSE(user.dependsOn(library));
    user.getRequire(0)->addResolver(library.getProvide(0));
    EXPECT_TRUE(user.dependsOn(library));
    EXPECT_FALSE(user.dependsOn(other));
    EXPECT_FALSE(library.dependsOn(user));
}

// Both conditions must hold at the same moment: the dummy type and an obsoletes entry. The answer
// follows the current state, so setting the system type makes it false although the entry is still
// there.
TEST_F(PackageTest, DummyRemoverIsADummyWithObsoletes) {
    Package package("remover", "1.0");
    EXPECT_FALSE(package.isDummyRemover());
    package.setType(Package::kTypeDummy);
    EXPECT_FALSE(package.isDummyRemover());
    package.addObsoletes("victim");
    EXPECT_TRUE(package.isDummyRemover());
    package.setType(Package::kTypeSystem);
    EXPECT_FALSE(package.isDummyRemover());
}

// Upper-case digits are accepted and printed in lower case. The empty text stores zeros, whereas
// the three characters of "abc" are refused with a message that gives the length found and the
// text.
TEST_F(PackageTest, Md5SetterParsesTheTextOrStoresZeros) {
    Package package("foo", "1.0");
    package.setMd5("D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(package.getMd5().toString(), "d41d8cd98f00b204e9800998ecf8427e");
    package.setMd5("");
    EXPECT_TRUE(package.getMd5().isZero());
    EXPECT_NE(errorText([&] { package.setMd5("abc"); }).find("MD5 string size is not 32- 3 abc"), std::string::npos);
}

// A text must be a whole decimal number, so "12x" and "1.5" are refused. A build time may go
// beyond 32 bits, but a size of 3000000000 is above the signed 32-bit limit of 2147483647 and is
// refused as a bad number instead of being cut down.
TEST_F(PackageTest, NumericSettersReadDecimalTexts) {
    Package package("foo", "1.0");
    package.setBuildTime("1438699478");
    EXPECT_EQ(package.getBuildTime(), 1438699478);
    package.setBuildTime("4102444800");  // 2100: kept in 64 bits, not wrapped negative
    EXPECT_EQ(package.getBuildTime(), 4102444800LL);
    package.setBuildTime(std::int64_t{-5});
    EXPECT_EQ(package.getBuildTime(), -5);
    package.setSize("12345");
    EXPECT_EQ(package.getSize(), 12345);
    EXPECT_NE(errorText([&] { package.setSize("12x"); }).find("Invalid number format."), std::string::npos);
    EXPECT_NE(errorText([&] { package.setBuildTime("1.5"); }).find("Invalid number format."), std::string::npos);
    EXPECT_NE(errorText([&] { package.setSize("3000000000"); }).find("Invalid number format."), std::string::npos);
    // The refused texts left the last good size in place, so a caller that catches the error keeps
    // the old value.
    EXPECT_EQ(package.getSize(), 12345);
}

// A second set under the same name replaces the first. The count of 1 also shows that asking for
// "missing" did not create an entry.
TEST_F(PackageTest, PropertiesGiveTheEmptyTextWhenUnset) {
    Package package("foo", "1.0");
    EXPECT_EQ(package.getProperty("missing"), "");
    package.setProperty("a", "1");
    package.setProperty("a", "2");
    EXPECT_EQ(package.getProperty("a"), "2");
    EXPECT_EQ(package.getProperties().size(), 1u);
}

// Expansion goes once from left to right and replaces each bracketed name that has a property. An
// unknown name, an empty pair and a lone bracket stay as written. For "[open][a]" the first name
// inserts "[", and the search goes on behind it, so that bracket does not pair with later text and
// the result is "[x".
TEST_F(PackageTest, EvaluateStringExpandsBracketedProperties) {
    const struct {
        std::string expression, expected;
    } cases[] = {
        {"[a]-[b]", "x-[b]"},
        {"[a][a]", "xx"},
        {"pre [dir]\\file [a]", "pre C:\\Quorl\\file x"},
        {"[empty][a]", "x"},  // an empty value at the start does not end the expansion
        {"[self]", "[a]"},    // an inserted value is not searched again
        {"[open][a]", "[x"},
        {"no brackets", "no brackets"},
        {"[a", "[a"},
        {"a]", "a]"},
        {"[]", "[]"},
        {"", ""},
    };
    Package package("foo", "1.0");
    package.setProperty("a", "x");
    package.setProperty("dir", "C:\\Quorl");
    package.setProperty("empty", "");
    package.setProperty("self", "[a]");
    package.setProperty("open", "[");
    for (const auto& c : cases) EXPECT_EQ(package.evaluateString(c.expression, noMacros()), c.expected) << c.expression;
}

TEST_F(PackageTest, UndefinedPropertyIsLoggedOnceWithTheUnexpandedExpression) {
    // Replaces the ten characters of "[PASSWORD]" at their first occurrence; other text passes
    // through unchanged.
    const TestMacros macros([](const std::string& text) {
        std::string expanded = text;
        std::size_t at = expanded.find("[PASSWORD]");
        if (at != std::string::npos) expanded.replace(at, 10, "s3cret");
        return expanded;
    });
    Package package("foo", "1.0");
    package.setProperty("a", "x");
    // Property a is filled in, the macro supplies the password text, and b, known to neither,
    // stays in its brackets.
    EXPECT_EQ(package.evaluateString("[a]-[b] [PASSWORD]", macros), "x-[b] s3cret");
    std::string log = capture_->readNewLines();
    // Equality with the whole log shows that there is exactly one line. It quotes the expression
    // as it was passed in, because the expanded text can carry a secret that a macro supplied.
    EXPECT_EQ(log, "debug: Package::evaluateString: undefined property b in expression [a]-[b] [PASSWORD]\n");
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// Reading is left to derived classes such as WinPackage, so the base call raises an error. Its
// text is the translated message with a line break added.
TEST_F(PackageTest, BaseReadInfoRaisesTheNoReadError) {
    Package package("foo", "1.0");
    try {
        package.readInfo();
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 0);
        EXPECT_EQ(failure.getSupport(), 3);
        EXPECT_EQ(failure.text(), Messages::translate("err_basepkg_noread") + "\n");
    }
}

TEST_F(PackageTest, ReadFileInfoTakesTimeDigestAndSizeFromTheFile) {
    std::filesystem::create_directories(host("C:\\pkg"));
    std::ofstream(host("C:\\pkg\\foo.msi"), std::ios::binary) << "abc";
    // The time is set after the write, since writing would replace it with the current time.
    boost::filesystem::last_write_time(boost::filesystem::path(host("C:\\pkg\\foo.msi").string()), 1438699478);
    Package package("foo", "1.0");
    package.setFileName("C:\\pkg\\foo.msi");
    package.readFileInfo();
    // Digest and size are those of the three bytes "abc"; binary mode and the absence of a line
    // break keep the file at exactly that.
    EXPECT_EQ(package.getMd5().toString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(package.getSize(), 3);
    EXPECT_EQ(package.getFileTime(), 1438699478);
}

// The two cases end differently. An empty file is still readable: its size of 0 puts an error line
// in the log, but the digest of no data is stored and nothing is raised. A missing file fails at
// the digest and raises an error of class 3.
TEST_F(PackageTest, ReadFileInfoOfAnEmptyFileLogsTheSizeAndOfAMissingFileRaises) {
    std::filesystem::create_directories(host("C:\\pkg"));
    // Opening and closing the stream without writing leaves a file of zero bytes.
    std::ofstream(host("C:\\pkg\\empty.msi"), std::ios::binary).close();
    Package empty("empty", "1.0");
    empty.setFileName("C:\\pkg\\empty.msi");
    empty.readFileInfo();
    EXPECT_EQ(empty.getSize(), 0);
    EXPECT_EQ(empty.getMd5().toString(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_NE(capture_->readNewLines().find("ERROR: Can't get size for C:\\pkg\\empty.msi"), std::string::npos);

    Package missing("missing", "1.0");
    missing.setFileName("C:\\pkg\\missing.msi");
    try {
        missing.readFileInfo();
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 3);
        EXPECT_EQ(failure.text(), "Unable to get MD5 checksum of C:\\pkg\\missing.msi file.\n");
    }
}

// Ordering by pointer would make the walk depend on where the packages happen to lie in memory.
// Here 64 pointers go in shuffled and have to come out in the order of creation, which the rising
// creation number reflects. The generator has a fixed seed, so a failure can be repeated.
TEST_F(PackageTest, PackageSetsWalkInCreationOrderWhateverTheAddresses) {
    std::vector<std::unique_ptr<Package>> made;
    for (int i = 0; i < 64; ++i) made.push_back(std::make_unique<Package>("p" + std::to_string(i), "1.0"));
    std::vector<Package*> shuffled;
    for (auto& package : made) shuffled.push_back(package.get());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    PackageSet set(shuffled.begin(), shuffled.end());
    PackageMap<int> map;
    for (Package* package : shuffled) map[package] = 0;
    std::vector<Package*> expected;
    for (auto& package : made) expected.push_back(package.get());
    EXPECT_EQ(std::vector<Package*>(set.begin(), set.end()), expected);
    std::vector<Package*> mapOrder;
    for (const auto& entry : map) mapOrder.push_back(entry.first);
    EXPECT_EQ(mapOrder, expected);
    EXPECT_LT(made[0]->creationNumber(), made[1]->creationNumber());
}

// The catalogue setters write into the ordinary properties, which is why evaluateString can expand
// [EXT_CODE]. The default file name leaves out the release as in the base class: "2.1-4" gives
// "ext-backup-2.1".
TEST_F(PackageTest, ExtCatalogPackageKeepsItsCatalogueDataAsProperties) {
    ExtCatalogPackage package("ext-backup", "2.1-4");
    package.setCode("backup");
    package.setDisplayName("Backup Manager");
    package.setDownloadUrl("https://example.test/backup.zip");
    EXPECT_EQ(package.getProperty("EXT_CODE"), "backup");
    EXPECT_EQ(package.getProperty("EXT_DISPLAY_NAME"), "Backup Manager");
    EXPECT_EQ(package.getProperty("EXT_DOWNLOAD_URL"), "https://example.test/backup.zip");
    EXPECT_EQ(package.getFileName(), "ext-backup-2.1");
    EXPECT_EQ(package.evaluateString("[EXT_CODE].zip", noMacros()), "backup.zip");
}

// An action that does nothing; the test needs only its type and its address.
class FakeAction : public Action {
public:
    std::int32_t Perform() override { return 0; }
};

// Ignores its arguments and answers with fixed results, so a test can tell that a call reached
// this engine.
class FakeEngine : public PackageEngine {
public:
    std::unique_ptr<Action> createAction(const tinybind::Element&, Package&, const MacroExpander&) override {
        return std::make_unique<FakeAction>();
    }
    DetectionResult detect(const tinybind::Element&, const MacroExpander&) override { return {"found", true}; }
};

// Before setEngine the repository has no engine to return, so engine() raises an internal error.
// The empty element and the owner only fill the parameters, as the fake engine reads neither.
TEST_F(PackageTest, EngineServicesAreInternalErrorsUntilTheRepositoryIsGivenAnEngine) {
    tinybind::Element none;
    Repository repository;
    Package owner("owner", "1.0");
    EXPECT_NE(errorText([&] { repository.engine(); }).find("An internal error occured"), std::string::npos);

    FakeEngine engine;
    repository.setEngine(engine);
    std::unique_ptr<Action> action = repository.engine().createAction(none, owner, noMacros());
    EXPECT_NE(dynamic_cast<FakeAction*>(action.get()), nullptr);
    EXPECT_EQ(repository.engine().detect(none, noMacros()).value, "found");

    // The package gets a bare pointer while the unique_ptr keeps ownership. Being declared after
    // action, the package is destroyed first, so the pointer in its list stays valid for as long
    // as the package lives.
    Package package("foo", "1.0");
    package.addAction(action.get());
    ASSERT_EQ(package.getActions().size(), 1u);
    EXPECT_EQ(package.getActions()[0], action.get());
}

}  // namespace

namespace {

// The release pointer is null until it is set and comes back unchanged. It is separate from the
// release in the version text: "1.0-2" has one, yet getRelease returns null at first.
TEST(WinPackage, RemembersNoReleaseUntilTheBuildLoaderSetsOne) {
    WinPackage package("foo", "1.0-2");
    EXPECT_EQ(package.getRelease(), nullptr);
    // The address must not be followed, since no Release object lives there.
    Release* release = reinterpret_cast<Release*>(&package);  // any address: only stored
    package.setRelease(release);
    EXPECT_EQ(package.getRelease(), release);
    EXPECT_EQ(package.getType(), 'n');
    EXPECT_EQ(package.getFileName(), "foo-1.0");
}

}  // namespace
