/*
 * Exercises FileFetcher from both ends: a name goes in together with a source, a target directory
 * and an optional offset, and a path, a file on disk or an error comes out. With an HTTP source
 * the tests follow a fetch from the request through a .tmp file to the target, and count requests
 * to tell a download from a reused copy. With a directory source they expect the path of the
 * source file itself and no target directory. Names that climb out, or that Windows cannot use,
 * must fail before a request is made. The fixture supplies the server and the host directories
 * that stand for drive C, so expectations are written as Windows paths and checked on disk through
 * host().
 */
#include "installer/net/file_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/net/downloader.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/md5.h"
#include "tests/installer/net/download_test_support.h"

namespace fs = std::filesystem;

namespace {

class FileFetcherTest : public DownloadFixture {
protected:
    // The source is the root of the test server, so a name passed to fetch() is also the request
    // path after the slash: "f.msi" is counted as "/f.msi".
    FileFetcher remoteFetcher() { return FileFetcher(http().url(), "C:\\target"); }

    // Every regular file under the machine's drive C, as host paths.
    std::vector<fs::path> filesOnDriveC() const {
        // The iterator throws when its directory does not exist, so drive C must already be there;
        // an empty result then means that no file was written, not that nothing was searched.
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(host("C:\\")))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }
};

// The offset goes into both the request and the local path, but the replacement of characters is
// local only: the server is asked for "a:b.msi" while the file is stored as "a_b.msi", since a
// colon cannot be part of a Windows file name.
TEST_F(FileFetcherTest, OffsetAndNameLandUnderTargetWithUnsafeCharactersReplaced) {
    serve("5.0/dir/a:b.msi", "package bytes");
    FileFetcher fetcher = remoteFetcher();
    fetcher.setSubdirsOffset("5.0");

    std::string local = fetcher.fetch("dir/a:b.msi", md5Hex("package bytes"));

    EXPECT_EQ(local, "C:\\target\\5.0\\dir\\a_b.msi");
    EXPECT_EQ(readFile(host("C:\\target\\5.0\\dir\\a_b.msi")), "package bytes");
    // The temporary file must be gone after a successful fetch; only the final name stays.
    EXPECT_FALSE(fs::exists(host("C:\\target\\5.0\\dir\\a_b.msi.tmp")));
    EXPECT_EQ(http().requestCount("/5.0/dir/a:b.msi"), 1);
}

TEST_F(FileFetcherTest, SubdirectoryOffsetsAccumulateAndEndWithSlash) {
    struct Case {
        std::vector<std::string> offsets;
        std::string expected;
    };
    // An offset gets a closing slash only if it lacks one, and an empty offset adds nothing. So
    // "a/", "" and "b/c" grow as "a/", "a/", "a/b/c/", with no doubled slash.
    const std::vector<Case> cases = {
        {{}, ""}, {{""}, ""}, {{"a"}, "a/"}, {{"a", "b"}, "a/b/"}, {{"a/", "", "b/c"}, "a/b/c/"}};
    for (const auto& c : cases) {
        // Nothing is fetched here, so the address needs no server behind it.
        FileFetcher fetcher("http://127.0.0.1:1/dir/", "C:\\target");
        for (const auto& offset : c.offsets) fetcher.setSubdirsOffset(offset);
        EXPECT_EQ(fetcher.getSubdirsOffset(), c.expected);
    }
}

TEST_F(FileFetcherTest, SourceIsTheDirectoryOfTheLocationAndCopiesKeepEveryField) {
    // Everything after the last separator of the location is dropped, so a fetcher can be given
    // the path of the catalogue itself and will look for other files beside it.
    FileFetcher fetcher("http://127.0.0.1:1/dir/products.inf3", "C:\\target");
    fetcher.setSubdirsOffset("x");
    FileFetcher copy(fetcher);
    EXPECT_EQ(copy.getSources().front(), "http://127.0.0.1:1/dir/");
    // The target directory is closed with a forward slash even after a Windows path; paths
    // returned by fetch() have backslashes throughout.
    EXPECT_EQ(copy.getTargetDir(), "C:\\target/");
    EXPECT_EQ(copy.getSubdirsOffset(), "x/");
    EXPECT_EQ(FileFetcher("C:\\src\\products.inf3", "C:\\t").getSources().front(), "C:\\src\\");
}

// The original has downloaded before it is copied, as the run's fetcher has when the patches'
// copy is made: the copy is confined to its own directory, not to the original's.
TEST_F(FileFetcherTest, ACopyForAnotherDirectoryKeepsTheSourceAndDownloadsThere) {
    serve("5.0/f.msi", "package bytes");
    serve("5.0/first.msi", "first bytes");
    FileFetcher fetcher = remoteFetcher();
    fetcher.setSubdirsOffset("5.0");
    // This download has to come before the copy is made, because it is what would tie the original
    // to C:\target; without it the test could not notice a copy that inherits that tie.
    EXPECT_EQ(fetcher.fetch("first.msi", md5Hex("first bytes")), "C:\\target\\5.0\\first.msi");
    FileFetcher elsewhere(fetcher, "C:\\staging");
    EXPECT_EQ(elsewhere.getSources(), fetcher.getSources());
    EXPECT_EQ(elsewhere.getSubdirsOffset(), "5.0/");
    EXPECT_EQ(elsewhere.getTargetDir(), "C:\\staging/");
    EXPECT_EQ(elsewhere.fetch("f.msi", md5Hex("package bytes")), "C:\\staging\\5.0\\f.msi");
    EXPECT_EQ(fetcher.getTargetDir(), "C:\\target/");
}

// The copy made for patch downloads comes from a fetcher that has already downloaded the
// catalogue: the copy is held to its own directory, not to the one the original was held to.
TEST_F(FileFetcherTest, ACopyMadeAfterADownloadIsHeldToItsOwnDirectory) {
    serve("products.inf3", "catalogue");
    serve("5.0/patches.xml", "patches");
    FileFetcher fetcher = remoteFetcher();
    EXPECT_EQ(fetcher.fetch("products.inf3", ""), "C:\\target\\products.inf3");
    FileFetcher elsewhere(fetcher, "C:\\staging");
    EXPECT_EQ(elsewhere.fetch("5.0/patches.xml", md5Hex("patches")), "C:\\staging\\5.0\\patches.xml");
    EXPECT_EQ(readFile(host("C:\\staging\\5.0\\patches.xml")), "patches");
    // A copy still held to the original's directory would either refuse the name or write here.
    EXPECT_FALSE(fs::exists(host("C:\\target\\5.0\\patches.xml")));
}

TEST_F(FileFetcherTest, LocalSourceIsUsedInPlaceUntouchedWithChecksumChecked) {
    writeFile(host("C:\\src\\sub\\f.msi"), "local");
    FileFetcher fetcher("C:\\src\\", "C:\\target");
    fetcher.setSubdirsOffset("sub");

    // A directory source is read in place: the checksum is compared against the source file, and
    // the returned path points at the source, not at the target.
    EXPECT_EQ(fetcher.fetch("f.msi", md5Hex("local")), "C:\\src\\sub\\f.msi");
    try {
        fetcher.fetch("f.msi", md5Hex("other"));
        // FAIL() returns from the test at once, so the checks after the try block run only when
        // the expected error was thrown.
        FAIL() << "a wrong checksum was accepted";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("The MD5 checksum of the C:\\src\\sub\\f.msi file"), std::string::npos)
            << failure.text();
    }
    EXPECT_EQ(readFile(host("C:\\src\\sub\\f.msi")), "local");
    EXPECT_FALSE(fs::exists(host("C:\\target")));
}

// A source without a drive letter is a directory of the host, and the answer stays a host path
// instead of being turned into a Windows one.
TEST_F(FileFetcherTest, LocalHostDirectorySourceAnswersWithTheHostPath) {
    writeFile(served_ / "pkg" / "f.msi", "host file");
    FileFetcher fetcher(served_.string() + "/", "C:\\target");

    EXPECT_EQ(fetcher.fetch("pkg/f.msi", ""), (served_ / "pkg" / "f.msi").string());
}

// A plain name takes a shorter way to its canonical form than one with dots or doubled
// separators: both must give the same path.
TEST_F(FileFetcherTest, LocalSourceAnswersWithTheCanonicalPathWhateverTheSeparators) {
    writeFile(host("C:\\src\\sub\\f.msi"), "drive file");
    writeFile(served_ / "sub" / "f.msi", "host file");
    const std::string hostFile = (served_ / "sub" / "f.msi").string();
    // Dots, doubled separators and backslashes in the name are resolved for both kinds of source.
    // The source's own spelling is kept: "c:\SRC\" finds the file written under "C:\src\", but the
    // answer still begins with "c:\SRC\".
    const struct {
        std::string source, name, expected;
    } cases[] = {
        {"C:\\src\\", "sub/f.msi", "C:\\src\\sub\\f.msi"},
        {"C:\\src\\", "sub\\f.msi", "C:\\src\\sub\\f.msi"},
        {"C:\\src\\", "./sub//f.msi", "C:\\src\\sub\\f.msi"},
        {"c:\\SRC\\products.inf3", "sub/f.msi", "c:\\SRC\\sub\\f.msi"},
        {served_.string() + "/", "sub/f.msi", hostFile},
        {served_.string() + "/", "sub\\f.msi", hostFile},
        {served_.string() + "/", "sub/./f.msi", hostFile},
        {served_.string() + "//", "sub//f.msi", hostFile},
    };
    for (const auto& c : cases) {
        FileFetcher fetcher(c.source, "C:\\target");
        EXPECT_EQ(fetcher.fetch(c.name, ""), c.expected) << c.source << " + " << c.name;
    }
}

TEST_F(FileFetcherTest, MissingLocalSourceFileIsReported) {
    FileFetcher fetcher("C:\\src\\", "C:\\target");
    try {
        fetcher.fetch("none.msi", "");
        FAIL() << "a missing file was reported as found";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("The file C:\\src\\none.msi was not found."), std::string::npos)
            << failure.text();
    }
}

TEST_F(FileFetcherTest, MatchingLocalCopyIsReusedWithoutAnyRequest) {
    // The local and the served contents differ on purpose: the checksum fits only "kept", so a
    // fetch that went to the server could not pass.
    writeFile(host("C:\\target\\f.msi"), "kept");
    serve("f.msi", "served");
    FileFetcher fetcher = remoteFetcher();
    // The threshold is set before the fetch so that its messages reach the capture. A reused copy
    // still logs one completed line, as a download would.
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;

    EXPECT_EQ(fetcher.fetch("f.msi", md5Hex("kept")), "C:\\target\\f.msi");

    EXPECT_TRUE(http().requests().empty());
    EXPECT_EQ(capture.readNewLines(), "File downloading f.msi: completed.\n");
}

// An empty checksum gives nothing to compare the existing copy with, so it cannot be reused and is
// fetched and overwritten every time.
TEST_F(FileFetcherTest, WithoutChecksumAnExistingCopyIsDownloadedAgain) {
    writeFile(host("C:\\target\\f.msi"), "stale");
    serve("f.msi", "fresh");
    FileFetcher fetcher = remoteFetcher();

    fetcher.fetch("f.msi", "");

    EXPECT_EQ(readFile(host("C:\\target\\f.msi")), "fresh");
    EXPECT_EQ(http().requestCount("/f.msi"), 1);
}

// The old file is replaced only after the downloaded bytes have passed the checksum. On a mismatch
// the target keeps "old", and the rejected bytes remain in the .tmp file that the message names.
TEST_F(FileFetcherTest, ChecksumMismatchKeepsTheTmpFileAndTheOldFile) {
    writeFile(host("C:\\target\\f.msi"), "old");
    serve("f.msi", "new");
    FileFetcher fetcher = remoteFetcher();

    try {
        fetcher.fetch("f.msi", md5Hex("expected"));
        FAIL() << "a mismatching download was accepted";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("C:\\target\\f.msi.tmp file does not match"), std::string::npos)
            << failure.text();
    }
    EXPECT_EQ(readFile(host("C:\\target\\f.msi")), "old");
    EXPECT_EQ(readFile(host("C:\\target\\f.msi.tmp")), "new");
}

// A file longer than its declared size is not the file described: it is stopped, and neither
// its temporary file nor a target file stays. A size of 0 declares nothing.
TEST_F(FileFetcherTest, ADownloadLongerThanItsDeclaredSizeLeavesNoFile) {
    const std::string content(64 * 1024, 'g');
    serve("f.msi", content);
    FileFetcher fetcher = remoteFetcher();

    // The checksum is the right one for the full 65536 bytes, so only the declared 10752 can make
    // this fetch fail.
    EXPECT_THROW(fetcher.fetch("f.msi", md5Hex(content), 10752), error);
    EXPECT_FALSE(fs::exists(host("C:\\target\\f.msi.tmp")));
    EXPECT_FALSE(fs::exists(host("C:\\target\\f.msi")));

    EXPECT_EQ(fetcher.fetch("f.msi", md5Hex(content), 0), "C:\\target\\f.msi");
    EXPECT_EQ(readFile(host("C:\\target\\f.msi")), content);
}

TEST_F(FileFetcherTest, ChecksumOfARetriedDownloadCoversOnlyTheLastAttempt) {
    const std::string content(5000, 'r');
    serve("f.msi", content);
    FileFetcher fetcher = remoteFetcher();

    // The first answer to this path is cut short and a second request completes it. If the digest
    // ran on across attempts, it would cover the partial bytes plus all 5000 and the fetch would
    // fail despite a correct file.
    EXPECT_EQ(fetcher.fetch("_/first-truncated/f.msi", md5Hex(content)), "C:\\target\\_\\first-truncated\\f.msi");

    EXPECT_EQ(readFile(host("C:\\target\\_\\first-truncated\\f.msi")), content);
    EXPECT_EQ(http().requestCount("/_/first-truncated/f.msi"), 2);
}

// A local copy is judged by its content, not by its presence: "tampered" does not match the
// checksum, so exactly one request is made to replace it.
TEST_F(FileFetcherTest, ChangedLocalCopyIsReadAgainAndReplaced) {
    writeFile(host("C:\\target\\f.msi"), "tampered");
    serve("f.msi", "genuine");
    FileFetcher fetcher = remoteFetcher();

    EXPECT_EQ(fetcher.fetch("f.msi", md5Hex("genuine")), "C:\\target\\f.msi");

    EXPECT_EQ(readFile(host("C:\\target\\f.msi")), "genuine");
    EXPECT_EQ(http().requestCount("/f.msi"), 1);
}

TEST_F(FileFetcherTest, EmptyFileIsFetchedWithItsChecksumLikeAnyOther) {
    serve("empty.msi", "");
    FileFetcher fetcher = remoteFetcher();

    EXPECT_EQ(fetcher.fetch("empty.msi", md5Hex("")), "C:\\target\\empty.msi");
    EXPECT_TRUE(fs::is_regular_file(host("C:\\target\\empty.msi")));
    EXPECT_EQ(fs::file_size(host("C:\\target\\empty.msi")), 0u);
    // The empty copy now on disk does not match this checksum, and downloading it again yields the
    // same empty content, so the fetch must fail.
    EXPECT_THROW(fetcher.fetch("empty.msi", md5Hex("not empty")), error);
}

TEST_F(FileFetcherTest, NamesLeavingTheTargetDirectoryAreRejectedBeforeAnyRequest) {
    serve("x", "outside");
    // Windows drops trailing dots and spaces from a path component, so "dir/.. /x" has to be
    // treated like "dir/../x" and "... /x" must not pass as an ordinary directory. The explicit
    // length 7 keeps the zero byte and the "y" after it in the last name; a plain literal would
    // end at "dir/x".
    const std::vector<std::string> names = {
        "../../x", "..\\..\\x", "dir/../../x",   "dir\\..\\..\\x", "./../x",
        "... /x",  "dir/.. /x", "/etc/hostname", "\\Windows\\x",   std::string("dir/x\0y", 7)};
    FileFetcher fetcher = remoteFetcher();
    // With the offset "sub", "./../x" would resolve to C:\target\x, still under the target, and
    // yet it is refused: an offset gives a name no extra room to climb. The second fetcher repeats
    // each name without an offset.
    fetcher.setSubdirsOffset("sub");
    for (const auto& name : names) {
        FileFetcher rooted = remoteFetcher();
        for (FileFetcher* f : {&fetcher, &rooted}) {
            try {
                f->fetch(name, "");
                ADD_FAILURE() << "accepted " << quoteCString(name);
            } catch (const error& failure) {
                EXPECT_NE(failure.text().find("does not stay inside"), std::string::npos) << failure.text();
            }
        }
    }
    EXPECT_TRUE(http().requests().empty());
    // Looking through the whole drive also catches a file written outside C:\target, where a check
    // of the target alone would miss it.
    EXPECT_TRUE(filesOnDriveC().empty());
}

TEST_F(FileFetcherTest, NamesLeavingALocalSourceAreRejected) {
    writeFile(host("C:\\secret.txt"), "secret");
    writeFile(host("C:\\src\\ok.txt"), "ok");
    // "c:secret.txt" has a drive but no root, so Windows resolves it against that drive's current
    // directory; it is refused like the fully absolute forms.
    const std::vector<std::string> names = {"..\\secret.txt", "../secret.txt", "C:\\secret.txt",
                                            "c:secret.txt",   "\\secret.txt",  "sub/../../secret.txt"};
    FileFetcher fetcher("C:\\src\\", "C:\\target");
    for (const auto& name : names) {
        try {
            fetcher.fetch(name, "");
            ADD_FAILURE() << "accepted " << name;
        } catch (const error& failure) {
            EXPECT_NE(failure.text().find("does not stay inside"), std::string::npos) << failure.text();
        }
    }
    // A leading "./" is harmless and must still work, also on a fetcher that has just refused
    // other names.
    EXPECT_EQ(fetcher.fetch("./ok.txt", ""), "C:\\src\\ok.txt");
}

TEST_F(FileFetcherTest, NamesWindowsCannotUseAsFilesAreRefusedWithTheDocumentedError) {
    writeFile(host("C:\\src\\ok.txt"), "ok");
    // Device names count in any letter case, with an extension, with a space before the extension,
    // and as a directory, as in "LPT1/x.msi". The two long names differ: the first has a single
    // component of 304 characters, the second has components of 120 each and is too long only as a
    // whole path of 362.
    const struct {
        std::string name;
        const char* why;
    } cases[] = {
        {"", "names no file"},
        {".", "names no file"},
        {"dir/", "names no file"},
        {"dir/.", "names no file"},
        {"NUL", "names a Windows device"},
        {"con.txt", "names a Windows device"},
        {"dir/Aux.msi", "names a Windows device"},
        {"PRN", "names a Windows device"},
        {"COM1.log", "names a Windows device"},
        {"lpt9", "names a Windows device"},
        {"LPT1/x.msi", "names a Windows device"},
        {"nul .txt", "names a Windows device"},
        {"bad\xff\xfe.msi", "is no UTF-8 text"},
        {std::string(300, 'a') + ".msi", "makes a path longer than Windows allows"},
        {std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c'),
         "makes a path longer than Windows allows"},
    };
    FileFetcher local("C:\\src\\", "C:\\target");
    for (const auto& c : cases) {
        // The elements of the braced list are const, so the loop works on copies; "local" itself
        // is left unused for the checks after the loop.
        for (FileFetcher fetcher : {remoteFetcher(), local}) {
            try {
                fetcher.fetch(c.name, "");
                ADD_FAILURE() << "accepted " << quoteCString(c.name);
            } catch (const error& failure) {
                EXPECT_NE(failure.text().find("The file name " + quoteCString(c.name) + " of the update source " +
                                              c.why + "."),
                          std::string::npos)
                    << failure.text();
                EXPECT_EQ(failure.getClass(), kErrorRepository);
            } catch (...) {
                ADD_FAILURE() << "another exception than error for " << quoteCString(c.name);
            }
        }
    }
    EXPECT_TRUE(http().requests().empty());
    // Names that only look like devices are files.
    for (const char* name : {"console.txt", "COM10.log", "nul_x.msi", "a.nul"}) {
        writeFile(host(std::string("C:\\src\\") + name), "x");
        EXPECT_EQ(local.fetch(name, ""), std::string("C:\\src\\") + name);
    }
}

TEST_F(FileFetcherTest, DocumentIsReadFromEitherSourceAndWrittenNowhere) {
    serve("quorl/icon.png", "icon bytes");
    writeFile(host("C:\\src\\quorl\\icon.png"), "icon bytes");
    FileFetcher local("C:\\src\\", "C:\\target");
    FileFetcher remote = remoteFetcher();
    // The same document is read twice, first by its full name and then by its short name under the
    // offset. Both remote reads reach the server, which gives the count of 2 below.
    for (FileFetcher* fetcher : {&local, &remote}) {
        EXPECT_EQ(documentText(fetcher->readDocument("quorl/icon.png")), "icon bytes") << fetcher->getMainSource();
        fetcher->setSubdirsOffset("quorl");
        EXPECT_EQ(documentText(fetcher->readDocument("icon.png")), "icon bytes") << fetcher->getMainSource();
    }
    EXPECT_EQ(http().requestCount("/quorl/icon.png"), 2);
    EXPECT_FALSE(fs::exists(host("C:\\target")));
}

TEST_F(FileFetcherTest, DocumentThatCannotBeReadFails) {
    writeFile(host("C:\\secret.txt"), "secret");
    serve("secret.txt", "secret");
    // One byte over the limit, the smallest size that must be refused.
    writeFile(host("C:\\src\\big.png"), std::string(kDocumentLimit + 1, 'b'));
    FileFetcher local("C:\\src\\", "C:\\target");
    FileFetcher remote = remoteFetcher();
    // With this offset "../secret.txt" would lead to "/secret.txt", which the server does have.
    // The read can therefore fail only because the name is refused, and the request count at the
    // end confirms that it was never asked for.
    remote.setSubdirsOffset("sub");
    const struct {
        // References let the cases share the two fetchers above, including the offset already set
        // on the remote one.
        FileFetcher& fetcher;
        std::string name;
        const char* why;
    } cases[] = {
        {local, "../secret.txt", "does not stay inside"},
        {local, "C:\\secret.txt", "does not stay inside"},
        {remote, "../secret.txt", "does not stay inside"},
        {remote, "dir\\..\\..\\secret.txt", "does not stay inside"},
        {local, "NUL", "names a Windows device"},
        {local, "missing.png", "was not found"},
        {remote, "missing.png", "Failed to download the package"},  // not the server's error page
        {local, "big.png", "is longer than the 1048576 bytes"},
    };
    for (const auto& c : cases) {
        try {
            const std::vector<unsigned char> bytes = c.fetcher.readDocument(c.name);
            ADD_FAILURE() << "read " << c.name << ": " << documentText(bytes);
        } catch (const error& failure) {
            EXPECT_NE(failure.text().find(c.why), std::string::npos) << c.name << ": " << failure.text();
        }
    }
    EXPECT_EQ(http().requestCount("/secret.txt"), 0);
}

TEST_F(FileFetcherTest, DownloadFailureLeavesNoTargetFileAndCarriesTheHttpCode) {
    FileFetcher fetcher = remoteFetcher();
    try {
        fetcher.fetch("missing.msi", "");
        FAIL() << "a missing file was downloaded";
    } catch (const http_error& failure) {
        // The error carries the status code and the full address as separate fields, so a caller
        // need not parse the message.
        EXPECT_EQ(failure.code, 404);
        EXPECT_EQ(failure.url, http().url() + "missing.msi");
    }
    EXPECT_FALSE(fs::exists(host("C:\\target\\missing.msi")));
}

TEST_F(FileFetcherTest, ProgressShowsOneLineEndingWhenTheDownloadIsDone) {
    serve("big.bin", std::string(200000, 'z'));
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    FileFetcher fetcher = remoteFetcher();

    fetcher.fetch("big.bin", "");

    std::string line = capture.readNewLines();
    // rfind with position 0 tests for a prefix. Together with the single line break counted below,
    // it shows that progress stays on one line, which is ended only once 100% is reached.
    EXPECT_EQ(line.rfind("File downloading big.bin: ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("100% was finished.\n")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

TEST_F(FileFetcherTest, QuietFetchShowsNoProgress) {
    serve("big.bin", std::string(200000, 'z'));
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    FileFetcher fetcher = remoteFetcher();
    fetcher.setQuiet(true);

    fetcher.fetch("big.bin", "");

    // Reading from the start covers the whole capture, so neither progress nor a completed line
    // may have been logged.
    EXPECT_EQ(capture.readFromStart(), "");
}

}  // namespace
