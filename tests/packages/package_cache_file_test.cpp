/*
 * Checks how package records in the line-based cache text become Package objects, and how bad
 * records are reported. Most tests hand a short text to the read() helper, which runs
 * Package::createFromCache on it with a fresh line counter, and then look at the package, the
 * raised error text or the log. Others call readLine, removeNone and CharacterSource directly. The
 * last two tests also use writePackage, one to compare a file source with a memory source, the
 * other to show that a written package reads back equal.
 */
#include "packages/package_cache_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "packages/dependency.h"
#include "packages/package.h"
#include "system/translate.h"
#include "system/version.h"
#include "tests/packages/package_reading_fixture.h"

namespace {

class PackageCacheFileTest : public PackageReadingFixture {
protected:
    // The counter starts at 0 on every call, so a line number in an error counts from the first
    // line of the given text.
    std::unique_ptr<Package> read(const std::string& text) {
        int lineNumber = 0;
        return Package::createFromCache(fileWith(text), lineNumber);
    }

    static std::string printed(const DependencyPtr& dependency) {
        std::ostringstream out;
        out << *dependency;
        return out.str();
    }
};

// With no N line the name becomes "nameless", and the file name is built from name and version.
// The object behind the returned Package pointer is a WinPackage.
TEST_F(PackageCacheFileTest, PackageOfOnlyVersionAndEndGetsTheDefaults) {
    auto package = read("V:1.0\nX:\n");
    EXPECT_EQ(package->getName(), "nameless");
    EXPECT_EQ(package->getArch(), "all");
    EXPECT_EQ(package->getFileName(), "dummy_filename_nameless-1.0.rpm");
    EXPECT_EQ(package->getType(), 'n');
    EXPECT_EQ(package->getBuildTime(), 0);
    EXPECT_EQ(package->getFileTime(), 0);
    EXPECT_EQ(package->getSize(), 0);
    EXPECT_TRUE(package->getMd5().isZero());
    EXPECT_NE(dynamic_cast<WinPackage*>(package.get()), nullptr);
}

// E, V and L are joined as epoch:version-release, here 2, 1.0 and 5 to "2:1.0-5". The made-up file
// name carries the same text, colon included.
TEST_F(PackageCacheFileTest, EpochVersionAndReleaseMakeOneVersionText) {
    auto package = read("N:foo\nE:2\nV:1.0\nL:5\nX:\n");
    EXPECT_EQ(package->getVersion().toFullString(), "2:1.0-5");
    EXPECT_EQ(package->getFileName(), "dummy_filename_foo-2:1.0-5.rpm");
}

// Tags are case-sensitive: B is the build time, f the file time. The blank after "N:" is dropped,
// the file time needs more than 32 bits, and upper-case MD5 digits come back in lower case.
TEST_F(PackageCacheFileTest, SingleValueTagsFillTheRecord) {
    auto package = read(
        "N: foo\nV:1.0\nA:i386\nF:foo.msi\nB:1234\nf:99999999999\ns:42\n"
        "M:0123456789ABCDEF0123456789abcdef\nS:ignored\nX:\n");
    EXPECT_EQ(package->getName(), "foo");
    EXPECT_EQ(package->getArch(), "i386");
    EXPECT_EQ(package->getFileName(), "foo.msi");
    EXPECT_EQ(package->getBuildTime(), 1234);
    EXPECT_EQ(package->getFileTime(), 99999999999LL);
    EXPECT_EQ(package->getSize(), 42);
    EXPECT_EQ(package->getMd5().toString(), "0123456789abcdef0123456789abcdef");
}

// Three R lines leave one requirement: the rpmlib(...) one is dropped, and "(none)" leaves no name
// to require. A P line without m or 5 lines after it stays an ordinary dependency.
TEST_F(PackageCacheFileTest, MultiValueTagsFillTheDependencyLists) {
    auto package = read(
        "N:foo\nV:1.0\nR:bar >= 2.0\nR:rpmlib(CompressedFileNames) <= 3.0.4-1\nR:(none)\n"
        "C:baz < 1.0\nO:old\nP:foo-api = 3\nX:\n");
    ASSERT_EQ(package->getRequires().size(), 1u);
    EXPECT_EQ(printed(package->getRequire(0)), "bar >= 2.0");
    ASSERT_EQ(package->getConflicts().size(), 1u);
    EXPECT_EQ(printed(package->getConflict(0)), "baz < 1.0");
    ASSERT_EQ(package->getObsoletes().size(), 1u);
    EXPECT_EQ(printed(package->getObsolete(0)), "old");
    ASSERT_EQ(package->getProvides().size(), 1u);
    EXPECT_FALSE(package->getProvide(0)->isFile());
}

// The 5 lines after a P line are joined in order, "abc" and "def" to "abcdef", and the comment
// line between them does not break the run. The mode is read as a decimal number. The next P line
// starts afresh, so "plain" inherits neither value.
TEST_F(PackageCacheFileTest, ModeAndMd5LinesAfterProvideMakeAFileDependency) {
    auto package = read("V:1.0\nP:bin/tool\n5:abc\n# between\n5:def\nm:33261\nP:plain\nX:\n");
    ASSERT_EQ(package->getProvides().size(), 2u);
    const DependencyFile* file = asFile(*package->getProvide(0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getName(), "bin/tool");
    EXPECT_EQ(file->getMd5(), "abcdef");
    EXPECT_EQ(file->getMode(), 33261);
    EXPECT_FALSE(package->getProvide(1)->isFile());
}

TEST_F(PackageCacheFileTest, ProvidedPathWithoutModeOrMd5SatisfiesFileRequirements) {
    auto package = read("V:1.0\nP:/usr/bin/perl\nX:\n");
    Package requirer("perl-user", "1.0");
    requirer.addRequires("/usr/bin/perl");
    EXPECT_TRUE(requirer.getRequire(0)->isSatisfiedBy(package->getProvide(0)));
}

TEST_F(PackageCacheFileTest, LineLongerThanTheOldBufferIsReadWhole) {
    std::string name(3000, 'a');
    auto package = read("N:" + std::string(1500, 'n') + "\nV:1.0\nR:" + name + "\nX:\n");
    ASSERT_EQ(package->getRequires().size(), 1u);
    EXPECT_EQ(package->getRequire(0)->getName(), name);
}

// Lines are read in runs of a few hundred characters: every length around a run's end, a zero byte
// inside and a last line without a line end come back whole.
TEST_F(PackageCacheFileTest, LinesOfEveryLengthAroundTheReadRunAreReadWhole) {
    // The lengths sit on both sides of 256 and 512, with very short lines and a longer one
    // besides.
    for (std::size_t length : {0, 1, 2, 255, 256, 257, 511, 512, 513, 1000}) {
        SCOPED_TRACE(length);
        std::string line;
        for (std::size_t i = 0; i < length; ++i) line.push_back(static_cast<char>('a' + i % 26));
        if (length > 2) line[length / 2] = '\0';
        std::FILE* file = fileWith(line + "\n" + line);
        // The old content shows that readLine replaces the string instead of adding to it.
        std::string read = "left over";
        EXPECT_TRUE(package_cache::readLine(file, read));
        EXPECT_EQ(read, line);
        // For length 0 the text is a single line end, so nothing is left for a second line. For
        // other lengths the second line lacks its line end but still counts as read.
        EXPECT_EQ(package_cache::readLine(file, read), length > 0);
        EXPECT_EQ(read, line);
        // At the end of the file readLine returns false and also empties the string.
        EXPECT_FALSE(package_cache::readLine(file, read));
        EXPECT_EQ(read, "");
    }
}

// The unknown line does not end the single-value part of the record, so the N line after it is
// still accepted.
TEST_F(PackageCacheFileTest, UnknownTagIsLoggedAndSkipped) {
    auto package = read("V:1.0\nZ:whatever\nN:foo\nX:\n");
    EXPECT_EQ(package->getName(), "foo");
    EXPECT_NE(logged().find("Warning: unknow tag in cache, whole line is: Z:whatever'"), std::string::npos);
}

// An empty N line does not count as given, so the second one raises no repeated-tag error, unlike
// two filled V lines.
TEST_F(PackageCacheFileTest, EmptyValueMayBeGivenAgain) {
    auto package = read("N:\nV:1.0\nN:foo\nX:\n");
    EXPECT_EQ(package->getName(), "foo");
}

// Removal comes before the value is used: the emptied L adds no "-release" part, and the emptied A
// falls back to "all".
TEST_F(PackageCacheFileTest, NoneIsRemovedFromEveryLine) {
    auto package = read("N:foo\nV:1.0\nL:(none)\nA:(none)\nX:\n");
    EXPECT_EQ(package->getVersion().toFullString(), "1.0");
    EXPECT_EQ(package->getArch(), "all");
    struct Case {
        std::string in, out;
    } cases[] = {{"R:(none)", "R:"}, {"a(none)b(none)", "ab"}, {"(no(none)ne)", ""}, {"(none", "(none"}, {"", ""}};
    // Removal repeats until nothing matches: taking the inner "(none)" out of "(no(none)ne)" forms
    // a new "(none)", which goes too. An unclosed "(none" stays.
    for (const auto& c : cases) EXPECT_EQ(package_cache::removeNone(c.in), c.out) << c.in;
}

// Every syntax error: its message key and the line it names, comment lines counted.
TEST_F(PackageCacheFileTest, SyntaxErrorsNameTheirKeyAndLine) {
    struct Case {
        std::string text;
        std::string key;
        int line;
    } cases[] = {
        {"# one\nV:1.0\nX\n", "err_cache_shortline", 3},
        {"V:1.0\n\nX:\n", "err_cache_shortline", 2},
        {"# one\n# two\nV:1.0\nXY\n", "err_cache_semicolon", 4},
        {"V:1.0\nR:foo\n#\nN:bar\nX:\n", "err_cache_semicolon", 4},
        {"N:a\n# c\nV:1.0\nV:2.0\nX:\n", "err_cache_multitag", 4},
        {"V:1.0\n#\nP:foo", "err_cache_descend", 3},
        {"V:1.0\nP:foo\n5:abc", "err_cache_descend", 3},
        {"N:foo\nA:x\n#\nX:\n", "err_cache_pkgvers", 4},
        {"V:1.0\nB:12x\nX:\n", "err_non_digit", 3},
        {"V:1.0\nM:abc\nR:foo\n", "MD5 string size is not 32- 3 abc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = errorText([&] { read(c.text); });
        // Entries beginning with "err_" are message keys to translate; the MD5 entry is already
        // the literal text.
        std::string message = c.key.starts_with("err_") ? translate(c.key) : c.key;
        EXPECT_NE(text.find(message), std::string::npos) << text;
        EXPECT_NE(text.find("Error in Package::createFromCache: input line  " + std::to_string(c.line) + ": "),
                  std::string::npos)
            << text;
    }
}

// The whole error text is compared here: unlike the syntax errors, this one has no prefix with a
// line number.
TEST_F(PackageCacheFileTest, EndOfFileInsidePackageIsLoggedAndRaised) {
    std::string text = errorText([&] { read("N:foo\nV:1.0\n"); });
    EXPECT_EQ(text, translate("err_cache_unexpend") + "\n");
    EXPECT_NE(logged().find("createFromCache(): package must terminated with 'X'"), std::string::npos);
}

TEST_F(PackageCacheFileTest, MissingVersionLogsTheStoredTags) {
    errorText([&] { read("N:foo\nA:x86\nX:\n"); });
    EXPECT_NE(logged().find(" 'N=foo' 'A=x86'"), std::string::npos);
}

// The log gives the offending line itself after its number, where the raised text has the message.
TEST_F(PackageCacheFileTest, SingleValueTagAfterMultiValueTagLogsBothLines) {
    errorText([&] { read("V:1.0\nR:foo\nN:bar\nX:\n"); });
    std::string log = logged();
    EXPECT_NE(log.find("Invalid cache format: multi-occured fields mixed with single-occured fields"),
              std::string::npos);
    EXPECT_NE(log.find("Error in Package::createFromCache: input line  3:N:bar"), std::string::npos);
}

TEST_F(PackageCacheFileTest, LineCounterRunsOnOverPackages) {
    std::FILE* file = fileWith("V:1.0\nX:\nV:2.0\n# note\nX:\n");
    int lineNumber = 0;
    EXPECT_EQ(Package::createFromCache(file, lineNumber)->getVersion().toFullString(), "1.0");
    EXPECT_EQ(lineNumber, 2);
    EXPECT_EQ(Package::createFromCache(file, lineNumber)->getVersion().toFullString(), "2.0");
    EXPECT_EQ(lineNumber, 5);
}

// The packages of `source` as the cache file writes them, each with the line number after it,
// until the end or an error, whose text ends the record; then what remains of the source.
std::string readAll(package_cache::CharacterSource& source) {
    std::ostringstream record;
    int lineNumber = 0;
    try {
        // One character is taken to detect the end and put back at once, so that readPackage sees
        // its first line complete.
        for (int c; (c = source.get()) != EOF;) {
            source.unget(c);
            package_cache::writePackage(record, *package_cache::readPackage(source, lineNumber));
            record << "line " << lineNumber << "\n";
        }
    } catch (const error& failure) {
        record << "error " << failure.text();
    }
    // What is left shows where reading stopped, so two sources that fail with the same error but
    // at different places give different records.
    std::string rest;
    while (source.readLine(rest)) record << "rest [" << rest << "]\n";
    return record.str();
}

// The whole file read at once gives what reading it as it goes gives.
TEST_F(PackageCacheFileTest, ACacheReadFromMemoryReadsAsFromTheFile) {
    // The texts cover an empty source, carriage returns and padding, a last X without line end, a
    // zero byte, and errors after which more text remains. The string with the zero byte needs an
    // explicit length, as construction from the bare literal would stop at that byte; 16 also
    // takes in the literal's closing zero.
    const std::string texts[] = {
        "",
        "V:1.0\nX:\n",
        "N:a\nV:1.0\nR:b >= 2\nP:/x\n# note\nm:420\n5:abc\nP:a = 1.0\nX:\nN:b\r\n  V:2.0  \nX:",
        "N:a\nV:1.0\nX:\nN:b\nV:2.0\nR:c (none)\nC:d\nO:e\nX:\n",
        std::string("N:a\0b\nV:1.0\nX:\n", 16),
        "N:a\nV:1.0\nR:b\nN:c\nX:\nV:9\nX:\n",
        "N:a\nV:1.0\nX:\nN:b\nV:2.0\n",
        "V:1.0\nP:foo\n# last",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each source gets its own file, since reading one uses it up.
        package_cache::CharacterSource fromFile(fileWith(text));
        package_cache::CharacterSource fromMemory = package_cache::CharacterSource::restOf(fileWith(text));
        const std::string expected = readAll(fromFile);
        EXPECT_EQ(readAll(fromMemory), expected);
    }
}

// Every field is set to something other than its default, so a value lost in writing or reading
// shows up as a difference.
TEST_F(PackageCacheFileTest, WrittenPackageReadsBackTheSame) {
    WinPackage original("foo", "3:1.2-7");
    original.setArch("x86_64");
    original.setFileName("foo-1.2.msi");
    original.setBuildTime(int64_t{1400000000});
    original.setFileTime(int64_t{1500000000});
    original.setSize(int32_t{4096});
    original.setMd5("d41d8cd98f00b204e9800998ecf8427e");
    original.addRequires("bar >= 1.0");
    original.addProvides("foo-api = 2");
    // This provide carries a mode and an MD5, so it must come back as a DependencyFile, and at
    // index 1 because the order of provides is kept.
    original.addProvides(DependencyPtr(new DependencyFile("/opt/foo/bin", 493, "abcd", &original)));
    original.addConflicts("baz");
    original.addObsoletes("foo-old < 1.0");
    std::ostringstream written;
    package_cache::writePackage(written, original);

    auto copy = read(written.str());
    EXPECT_EQ(copy->toString(), original.toString());
    EXPECT_EQ(copy->getFileName(), original.getFileName());
    EXPECT_EQ(copy->getBuildTime(), original.getBuildTime());
    EXPECT_EQ(copy->getFileTime(), original.getFileTime());
    EXPECT_EQ(copy->getSize(), original.getSize());
    EXPECT_EQ(copy->getMd5(), original.getMd5());
    ASSERT_EQ(copy->getProvides().size(), 2u);
    const DependencyFile* file = asFile(*copy->getProvide(1));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getMode(), 493);
    EXPECT_EQ(file->getMd5(), "abcd");
    // The four lists are compared entry by entry through member pointers. The sizes are asserted
    // first, because the loop indexes both lists by the length of the original's. The copy is
    // reached through get(), as unique_ptr has no ->* operator.
    for (auto list : {&Package::getRequires, &Package::getProvides, &Package::getConflicts, &Package::getObsoletes}) {
        const DependencyRange a = (original.*list)();
        const DependencyRange b = (copy.get()->*list)();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i]->equals(b[i])) << printed(a[i]);
    }
}

}  // namespace
